// register: the dynamics tool map; its manoeuvre list is fixed at registration.
#include "dynamics.hpp"

#include "nodrix/agent/agentrun.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/agent/functiontool.hpp"
#include "nodrix/host.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/strings.hpp"
#include "nodrix/textform.hpp"

#include <string>
#include <vector>

namespace dynamics {

namespace {

const char *const MANOEUVRE_DESCRIPTION =
    "Scenario test declared by the solver (see `nodrix tests list`). Omit for solver defaults.";
const char *const ASSESSMENT_DESCRIPTION =
    "Compare vehicle dynamics results (lateral_g, yaw_rate, roll_angle) against targets from the USD digital twin.";

// "last_dyn_result" must match the attribute run_dynamics_simulation stores its result under, or
// the assessment always reports that no simulation has run.
const nodrix::agent::GateAssessment ASSESSMENT{
    "assess_dynamics_targets",
    "dynamics",
    "last_dyn_result",
    true,
    "No dynamics simulation has been run yet. Call run_dynamics_simulation first.",
    "No dynamics gates to report.",
    " DYNAMICS GATE RESULTS:",
};

py::dict register_tools(py::handle m, py::handle ctx) {
    // The manoeuvre list is read once, at registration, and snapshotted, so later registry changes
    // do not reach these tools.
    py::tuple manoeuvres = nodrix::snapshot(nodrix::bound(m, "_dynamics_manoeuvres")());
    py::list choices;
    std::vector<std::string> names;
    // choices keeps the host values for the schema's allowed values; names keeps their text form
    // for the description.
    for (py::handle manoeuvre : manoeuvres) {
        choices.append(manoeuvre);
        names.push_back(nodrix::text_form(manoeuvre));
    }

    std::string description = "Run vehicle dynamics simulation in Docker. ";
    // Scenarios are listed only when there are some; for example, names "a" and "b" give
    // "Available scenarios: a, b. ".
    if (!names.empty()) description += "Available scenarios: " + nodrix::joined(names, ", ") + ". ";
    description += "Returns lateral_g, yaw_rate, roll_angle, speed, and time_series data.";

    // Borrowed into an owning object so each tool can keep its own reference to the context.
    py::object context = py::reinterpret_borrow<py::object>(ctx);
    py::dict tools;
    nodrix::agent::add_tool(
        tools, "run_dynamics_simulation", simulation_tool(context), py::str(description),
        {{"manoeuvre", "string", py::str(MANOEUVRE_DESCRIPTION), names.empty() ? py::object() : choices}});
    nodrix::agent::add_tool(tools, ASSESSMENT.tool, nodrix::agent::gate_assessment_tool(context, ASSESSMENT),
                            py::str(ASSESSMENT_DESCRIPTION));
    return tools;
}

}  // namespace

// register_tools takes the module as its first argument, so it can look up _dynamics_manoeuvres on
// it by name.
void register_tool_map(py::module_ &m) {
    nodrix::def_on_module(
        m, "register", &register_tools, py::arg("ctx"),
        "The dynamics tool map for the agent context `ctx`: run_dynamics_simulation and assess_dynamics_targets, "
        "each as {\"fn\": callable, \"schema\": function-tool schema}. The manoeuvres offered are those of "
        "_dynamics_manoeuvres() now; register again to see a changed registry.");
}

}  // namespace dynamics
