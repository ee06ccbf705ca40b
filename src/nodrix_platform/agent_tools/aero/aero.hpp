// Shared declarations of the aerodynamic agent tools.
#pragma once

#include <pybind11/pybind11.h>

#include "nodrix/host.hpp"

namespace aero {
namespace py = pybind11;

// The registry functions the simulation tool calls, looked up at each call.
namespace host {
inline constexpr nodrix::HostName get_solver_inputs{"nodrix_platform.core.solver", "get_solver_inputs"};
inline constexpr nodrix::HostName resolve_test_preset{"nodrix_platform.core.solver", "resolve_test_preset"};
}  // namespace host

// register: the tool map of the aerodynamic solvers found.
void register_tool_map(py::module_ &m);

// The tools of one registration, bound to the agent context (and, for the
// simulation, to the registered aliases, the first of them the default).
py::object simulation_tool(py::object ctx, py::list aliases);
py::object range_tool(py::object ctx);

// A figure of a result: its member `key`, or the integer 0 when the member is
// absent, None or zero.
py::object figure_or_zero(py::handle result, const char *key);

}  // namespace aero
