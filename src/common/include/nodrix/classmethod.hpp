// Class-level factories on host classes (records included).
#pragma once

#include <pybind11/pybind11.h>

#include "nodrix/keywords.hpp"

#include <utility>

namespace nodrix {
namespace py = pybind11;

// A classmethod: `fn` receives the class it was called on first, so a factory
// called on a subclass can build an instance of that subclass.
template <typename Func, typename... Extra>
void add_classmethod(py::object cls, const char *name, Func &&fn, const Extra &...extra) {
    py::handle classmethod(reinterpret_cast<PyObject *>(&PyClassMethod_Type));
    py::setattr(cls, name, classmethod(make_function(name, std::forward<Func>(fn), py::scope(cls), extra...)));
}

}  // namespace nodrix
