// Shared declarations of the solver-vetting concerns.
#pragma once

#include <pybind11/pybind11.h>

#include "nodrix/host.hpp"

namespace hostfit {
namespace py = pybind11;

void register_cores(py::module_ &m);
void register_probe(py::module_ &m);
void register_gate(py::module_ &m);
void register_overrides(py::module_ &m);

namespace host {
// Platform components looked up from their home modules at each call.
inline constexpr nodrix::HostName workspace_root{"nodrix_platform.core.workspace", "workspace_root"};

// The host's standard library and dependencies.
inline constexpr nodrix::HostName builtins_int{"builtins", "int"};
inline constexpr nodrix::HostName ctypes_byref{"ctypes", "byref"};
inline constexpr nodrix::HostName ctypes_c_uint32{"ctypes", "c_uint32"};
inline constexpr nodrix::HostName ctypes_c_uint64{"ctypes", "c_uint64"};
inline constexpr nodrix::HostName ctypes_sizeof{"ctypes", "sizeof"};
inline constexpr nodrix::HostName ctypes_structure{"ctypes", "Structure"};
inline constexpr nodrix::HostName ctypes_windll{"ctypes", "windll"};
inline constexpr nodrix::HostName os_cpu_count{"os", "cpu_count"};
inline constexpr nodrix::HostName os_sysconf{"os", "sysconf"};
inline constexpr nodrix::HostName operator_floordiv{"operator", "floordiv"};
inline constexpr nodrix::HostName os_sysconf_names{"os", "sysconf_names"};
inline constexpr nodrix::HostName pathlib_path{"pathlib", "Path"};
inline constexpr nodrix::HostName platform_machine{"platform", "machine"};
inline constexpr nodrix::HostName platform_system{"platform", "system"};
inline constexpr nodrix::HostName shutil_disk_usage{"shutil", "disk_usage"};
inline constexpr nodrix::HostName shutil_which{"shutil", "which"};
inline constexpr nodrix::HostName subprocess_subprocess_error{"subprocess", "SubprocessError"};
inline constexpr nodrix::HostName yaml_yaml_error{"yaml", "YAMLError"};
inline constexpr nodrix::HostName yaml_safe_dump{"yaml", "safe_dump"};
inline constexpr nodrix::HostName yaml_safe_load{"yaml", "safe_load"};
}  // namespace host

// Every hardware command gets the same bound, so a hung tool costs at most this.
constexpr double PROGRAM_TIMEOUT_SECONDS = 5;

}  // namespace hostfit
