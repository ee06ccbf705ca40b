// Reaching host components.
//
// Modules bind host components inside the operation that needs them, so the
// host (and tests) can put stand-ins in place; load-time bindings are kept as
// module attributes and looked up again at each call for the same reason.
#pragma once

#include <pybind11/pybind11.h>

#include <string_view>

namespace nodrix {
namespace py = pybind11;

// A name an operation looks up from its home module at each call: a platform
// component, a sibling deliverable, or a facility of the host's standard
// library or a dependency. Each module declares the ones it uses in one place
// (its header's `host` namespace; a shared helper at the top of its source),
// so what it reaches reads from one list:
//   inline constexpr nodrix::HostName get_solver_config{"nodrix_platform.core.solver", "get_solver_config"};
//   nodrix::host_attr(host::get_solver_config)(alias);
struct HostName {
    const char *module;
    const char *name;
};

// `from <module> import <name>`, done at call time.
py::object host_attr(const HostName &name);

// Whether the host has that name at all (a facility only some platforms offer).
bool host_has(const HostName &name);

// A host module that an operation uses whole (many of its members, or handed
// on to a helper that takes the module), declared like a HostName:
//   inline constexpr nodrix::HostModule os{"os"};
struct HostModule {
    const char *module;
};

// `import <module>`, done at call time.
py::module_ host_module(const HostModule &module);

// A module attribute bound when the module loaded (looked up now, so a
// replaced attribute takes effect).
py::object bound(py::handle module, const char *name);

// The host's truth value of `value` (errors of __bool__/__len__ propagate).
bool truthy(py::handle value);

// `value == text` as the host compares them (errors of __eq__ propagate).
bool equals_text(py::handle value, std::string_view text);

// `base / part` of a host path object.
py::object path_join(py::handle base, py::handle part);
py::object path_join(py::handle base, const char *part);

// Sleep without holding the GIL, so a server in the same process can answer.
void sleep_released(double seconds);

}  // namespace nodrix
