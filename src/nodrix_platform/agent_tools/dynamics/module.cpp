// nodrix_platform.agent_tools.dynamics: the agent's vehicle-dynamics tools.
#include <pybind11/pybind11.h>

#include "dynamics.hpp"
#include "nodrix/keywords.hpp"

namespace py = pybind11;

// Importing this module also imports nodrix_platform.core.agent, because AgentContext is
// re-exported from there at load time.
NODRIX_MODULE(dynamics, m) {
    m.doc() = "Vehicle-dynamics agent tools: run a dynamics simulation of the agent's product, optionally for a "
              "named manoeuvre, and assess it against the design-intent targets, with their function-tool schemas.";

    m.attr("AgentContext") = py::module_::import("nodrix_platform.core.agent").attr("AgentContext");

    // The register function looks up _dynamics_manoeuvres on this module by name, so both must be
    // defined on the same module.
    dynamics::register_manoeuvres(m);
    dynamics::register_tool_map(m);
}
