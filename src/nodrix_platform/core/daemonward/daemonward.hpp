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

// The host's standard library and dependencies.
inline constexpr nodrix::HostName builtins_int{"builtins", "int"};
inline constexpr nodrix::HostName builtins_open{"builtins", "open"};
inline constexpr nodrix::HostName httpx_get{"httpx", "get"};
inline constexpr nodrix::HostName os_environ{"os", "environ"};
inline constexpr nodrix::HostName os_getuid{"os", "getuid"};
inline constexpr nodrix::HostName os_kill{"os", "kill"};
inline constexpr nodrix::HostName os_makedirs{"os", "makedirs"};
inline constexpr nodrix::HostName os_remove{"os", "remove"};
inline constexpr nodrix::HostName os_rename{"os", "rename"};
inline constexpr nodrix::HostName os_waitpid{"os", "waitpid"};
inline constexpr nodrix::HostName os_wnohang{"os", "WNOHANG"};
inline constexpr nodrix::HostName os_path_exists{"os.path", "exists"};
inline constexpr nodrix::HostName os_path_getsize{"os.path", "getsize"};
inline constexpr nodrix::HostName os_path_realpath{"os.path", "realpath"};
inline constexpr nodrix::HostName signal_sigkill{"signal", "SIGKILL"};
inline constexpr nodrix::HostName signal_sigterm{"signal", "SIGTERM"};
inline constexpr nodrix::HostName subprocess_devnull{"subprocess", "DEVNULL"};
inline constexpr nodrix::HostName subprocess_popen{"subprocess", "Popen"};
inline constexpr nodrix::HostName subprocess_run{"subprocess", "run"};
inline constexpr nodrix::HostName sys_executable{"sys", "executable"};
}  // namespace host

// A module function called through its module attribute, so the host (and
// tests) can put a stand-in in its place.
py::object call(py::handle m, const char *name);

}  // namespace daemonward
