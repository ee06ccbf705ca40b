// Shared declarations of the server settings' concerns.
#pragma once

#include <pybind11/pybind11.h>

#include "nodrix/host.hpp"

namespace hostprefs {
namespace py = pybind11;

void register_resolve(py::module_ &m);
void register_model(py::module_ &m);

namespace host {
// Platform components looked up from their home modules at each call: the
// configuration reader only when the environment leaves the target refresh open.
inline constexpr nodrix::HostName get_config_value{"nodrix_platform.core.config", "get_config_value"};

// The host's standard library: the environment at each call; the settings
// class's annotations, properties and cached accessor when the module loads.
inline constexpr nodrix::HostName builtins_float{"builtins", "float"};
inline constexpr nodrix::HostName builtins_int{"builtins", "int"};
inline constexpr nodrix::HostName builtins_property{"builtins", "property"};
inline constexpr nodrix::HostName builtins_str{"builtins", "str"};
inline constexpr nodrix::HostName functools_lru_cache{"functools", "lru_cache"};
inline constexpr nodrix::HostName os_environ{"os", "environ"};
}  // namespace host

// A setting's text as a number, raising the host's ValueError in its own
// wording on text that is not one. An integer may have any number of digits.
py::int_ to_int(py::handle text);
double to_float(py::handle text);

// The value of `name`, else of `legacy`, else `fallback`; empty counts as unset.
py::str env(py::handle name, py::handle legacy, py::handle fallback);

// A variable's value whenever it is present (empty included), else `fallback`.
py::object env_present(const char *name, py::handle fallback);

py::object resolve_products_dir(py::handle m);
py::str resolve_target_refresh();

}  // namespace hostprefs
