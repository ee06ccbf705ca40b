// Shared declarations of the server lifecycle's concerns.
#pragma once

#include <pybind11/pybind11.h>

#include "nodrix/host.hpp"

namespace daemonward {
namespace py = pybind11;

void register_probes(py::module_ &m);
void register_start(py::module_ &m);
void register_stop(py::module_ &m);

namespace host {
// Platform components looked up from their home modules at each call.
inline constexpr nodrix::HostName installed_version{"nodrix_platform.core.paths", "installed_version"};
inline constexpr nodrix::HostName workspace_root{"nodrix_platform.core.workspace", "workspace_root"};
}  // namespace host

// A module function called through its module attribute, so the host (and
// tests) can put a stand-in in its place.
py::object call(py::handle m, const char *name);

}  // namespace daemonward
