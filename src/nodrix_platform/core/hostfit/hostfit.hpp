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
}  // namespace host

// Every hardware command gets the same bound, so a hung tool costs at most this.
constexpr double PROGRAM_TIMEOUT_SECONDS = 5;

}  // namespace hostfit
