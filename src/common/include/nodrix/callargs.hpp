// Binding a call's arguments to named parameters with the host's own
// misuse messages, for functions whose argument-count errors callers read:
//   "<fn>() takes exactly 1 positional argument (2 given)"
//   "<fn>() got an unexpected keyword argument 'x'"
//   "<fn>() got multiple values for keyword argument 'x'"
// pybind11's own overload error reads differently, so such functions take
// (*args, **kwargs) and bind them here.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

namespace nodrix {
namespace py = pybind11;

struct CallShape {
    const char *function;
    std::vector<const char *> names;  // every parameter, in declaration order
    size_t positional;                // the first `positional` names may come by position
    size_t required;                  // the first `required` names must be given
};

// raise TypeError("<function>() got an unexpected keyword argument 'key'"),
// the key as the host text it is, a lone surrogate included.
[[noreturn]] void raise_unexpected_keyword(const char *function, py::handle key);

// One value per name, in declaration order; a parameter not given is a null object.
std::vector<py::object> bind_call(const CallShape &shape, const py::args &args, const py::kwargs &kwargs);

}  // namespace nodrix
