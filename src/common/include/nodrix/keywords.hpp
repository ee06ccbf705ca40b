// Keyword names a call brings, answered before pybind11 reads them.
//
// Keyword names come from a caller, and through the agent tools' maps from a
// model's tool call, whose JSON "\udc80" escape decodes to a name no UTF-8
// text can hold. When no overload of a pybind11 function takes a call,
// pybind11 words its TypeError with each keyword name encoded to UTF-8
// outside any handler: such a name throws out of its dispatcher and ends the
// interpreter. Every function a module exposes therefore sits behind a guard
// that answers a keyword name no parameter takes, or one that is no UTF-8
// text, with the host's own TypeError, as Python's functions word it:
//   "<fn>() got an unexpected keyword argument 'x'"
// and passes every other call on unchanged; a call without keywords pays one
// test. A module made with NODRIX_MODULE guards what it defines when it
// loads (`m.def`, a `py::class_`'s methods); every other function the
// project makes, at load or while a call runs (a host class's method, a
// tool's callable, a model's default factory, a thread's target, a callback
// handed to the host), is made by `make_function`, which guards it. The one
// function pybind11 makes for itself that a caller can bring about, the
// callback of its type cache entry for a host subclass of a `py::class_`, is
// made and guarded as the subclass is made (`__init_subclass__`).
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace nodrix {
namespace py = pybind11;

// Puts the guard in front of `callable`: a pybind11 function made by this
// module, or a method, static method, class method, property or functools
// wrapper around one. Anything else, a function of another module included,
// is left as it is.
void guard_keywords(py::handle callable);

// Guards the functions of `module` and the methods and properties of the
// classes it defines.
void guard_module_keywords(py::module_ &module);

// The one way to make a pybind11 function outside `m.def`: named, as the host
// shows it in its `__name__` and its errors, and guarded.
template <typename Func, typename... Extra>
py::cpp_function make_function(const char *name, Func &&fn, const Extra &...extra) {
    py::cpp_function made(std::forward<Func>(fn), py::name(name), extra...);
    guard_keywords(made);
    return made;
}

// Gives a function `make_function` made the name `name`: for a host class's
// `__init__`, which pybind11 would take for a constructor of its own classes
// (and then call without an instance) were it made under that name.
void rename_function(py::handle function, const char *name);

}  // namespace nodrix

// PYBIND11_MODULE for a module of this package: the body runs as there, then
// everything the module defined is guarded.
#define NODRIX_MODULE(name, variable)                             \
    static void nodrix_module_body_##name(::pybind11::module_ &); \
    PYBIND11_MODULE(name, module_being_made) {                    \
        nodrix_module_body_##name(module_being_made);             \
        ::nodrix::guard_module_keywords(module_being_made);       \
    }                                                             \
    void nodrix_module_body_##name(::pybind11::module_ &(variable))
