// nodrix_platform.agent_tools.aero: the agent's aerodynamic tools.
#include <pybind11/pybind11.h>

#include "aero.hpp"
#include "nodrix/keywords.hpp"

namespace py = pybind11;

// Sets the module's docstring and attributes once, at import.
NODRIX_MODULE(aero, m) {
    m.doc() = "Aerodynamic agent tools: run a CFD simulation of the agent's product, assess it against the "
              "design-intent targets and read its range competitiveness, with their function-tool schemas.";

    // Re-exported here, so importing this module also imports the core agent module and fails if
    // that import fails.
    m.attr("AgentContext") = py::module_::import("nodrix_platform.core.agent").attr("AgentContext");

    aero::register_tool_map(m);
}
