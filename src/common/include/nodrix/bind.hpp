// Binding C++ functions that need their own module.
//
// Concern functions take the module handle first, so they read the module's
// load-time bindings (`nodrix::bound`) and each other through it. `on_module`
// turns such a function into a callable without that first parameter, for
// every registration form:
//
//   nodrix::def_on_module(m, "clean_history", &clean_history, py::arg("usda_path"), ..., "doc");
//   nodrix::add_property(cls, "name", nodrix::on_module(m, &name_of), "doc");
//   nodrix::add_classmethod(cls, "load", nodrix::on_module(m, &load), py::arg("cls"), ...);
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace nodrix {
namespace py = pybind11;

// `fn` with the module bound as its first argument. The module lives as long
// as the interpreter (sys.modules holds it), so a borrowed handle is enough.
template <typename R, typename... Args>
auto on_module(py::handle module, R (*fn)(py::handle, Args...)) {
    return [module, fn](Args... args) -> R { return fn(module, std::forward<Args>(args)...); };
}

// m.def(name, fn with m bound first, extra...).
template <typename R, typename... Args, typename... Extra>
void def_on_module(py::module_ &m, const char *name, R (*fn)(py::handle, Args...), const Extra &...extra) {
    m.def(name, on_module(m, fn), extra...);
}

}  // namespace nodrix
