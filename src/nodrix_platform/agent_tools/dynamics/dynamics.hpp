// Shared declarations of the vehicle-dynamics agent tools.
#pragma once

#include <pybind11/pybind11.h>

#include "nodrix/host.hpp"

namespace dynamics {
namespace py = pybind11;

// The registry functions the manoeuvre list asks, looked up at each call.
namespace host {
inline constexpr nodrix::HostName all_solver_aliases{"nodrix_platform.core.solver", "all_solver_aliases"};
inline constexpr nodrix::HostName all_enriched{"nodrix_platform.core.solver", "_all_enriched"};
inline constexpr nodrix::HostName get_solver_tests{"nodrix_platform.core.solver", "get_solver_tests"};
}  // namespace host

// _dynamics_manoeuvres: the scenario names offered to the model.
void register_manoeuvres(py::module_ &m);
// register: the dynamics tool map.
void register_tool_map(py::module_ &m);

// The simulation tool of one registration, bound to the agent context.
py::object simulation_tool(py::object ctx);

}  // namespace dynamics
