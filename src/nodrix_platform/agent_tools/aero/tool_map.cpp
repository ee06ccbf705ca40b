// register: the aerodynamic tool map, its schemas worded from the solver summaries.
#include "aero.hpp"
#include "wording.hpp"

#include "nodrix/agent/agentrun.hpp"
#include "nodrix/args.hpp"
#include "nodrix/agent/functiontool.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/strings.hpp"
#include "nodrix/textform.hpp"

#include <string>
#include <vector>

namespace aero {

namespace {

// Parameter and tool descriptions shown to the model in the schemas.
const char *const STEPS_DESCRIPTION =
    "Total simulation steps/iterations. Lower = faster, less converged. Default (0) uses the solver default. "
    "Use when the brief asks for fewer steps (e.g. '2000 steps', '100 iterations', 'quick run').";
const char *const TEST_DESCRIPTION =
    "Named scenario test declared by the solver (see `nodrix tests list`). Omit for solver defaults.";
const char *const ASSESSMENT_DESCRIPTION =
    "Evaluate the last simulation against design_intent targets. No parameters \u2014 reads from platform result "
    "store.";
const char *const RANGE_DESCRIPTION =
    "Analyse range competitiveness vs benchmarked competitors. No parameters \u2014 reads Cd from most recent "
    "simulation.";

// Names the assessment tool and its domain, and the context attribute it reads: the same one
// run_simulation writes and range_report reads. After a flag come its messages for no run and no
// gates, and its results heading.
const nodrix::agent::GateAssessment ASSESSMENT{
    "assess_aerodynamic_targets",
    "aero",
    "last_aero_result",
    false,
    "No simulation has been run yet. Call run_simulation first.",
    "No gates to report.",
    " GATE RESULTS:",
};

// Gathers the wording inputs of one solver. "kind" is kept only when it is a str, and "gpu" is
// false when absent or None.
SolverWording wording_of(py::handle alias, py::handle summary) {
    SolverWording s;
    s.alias = nodrix::text_form(alias);
    s.name = nodrix::text_form(nodrix::member(summary, "name"));
    s.gpu = nodrix::truthy(nodrix::get_or(summary, "gpu", py::none()));
    py::object kind = nodrix::get_or(summary, "kind", py::none());
    if (py::isinstance<py::str>(kind)) s.kind = nodrix::utf8(kind);
    return s;
}

// Gathers each solver's alias with its brief and parameter phrases, then words the run_simulation
// description and its solver parameter from them. The other two tools have fixed descriptions.
py::dict register_tools(py::handle ctx, py::handle aero_solvers) {
    py::object given = nodrix::arg_list_or_none(aero_solvers, "aero_solvers");
    py::dict tools;
    // Without an aerodynamic solver the agent gets no aerodynamic tool at all.
    if (given.is_none() || py::len(given) == 0) return tools;

    // A tuple copy, so host calls made while wording the solvers cannot change what is iterated.
    py::tuple summaries = nodrix::snapshot(given);
    py::list aliases, choices;
    std::vector<std::string> brief, parameter;
    for (py::handle summary : summaries) {
        py::object alias = nodrix::member(summary, "alias");
        SolverWording wording = wording_of(alias, summary);
        // aliases and choices hold the same items but are separate lists: aliases is bound into
        // the tool, and choices goes into the schema.
        aliases.append(alias);
        choices.append(alias);
        brief.push_back(brief_phrase(wording));
        parameter.push_back(parameter_phrase(wording));
    }

    py::object context = py::reinterpret_borrow<py::object>(ctx);
    std::string description = "Run CFD simulation. Choose solver based on the brief: " + nodrix::joined(brief, "; ") +
                              ". Returns Cd, Cl, CmPitch, convergence, and timing.";
    std::string solver_description =
        "Solver backend: " + nodrix::joined(parameter, "; ") + ". Default is '" + nodrix::text_form(aliases[0]) + "'.";
    nodrix::agent::add_tool(tools, "run_simulation", simulation_tool(context, aliases), py::str(description),
                            {{"solver", "string", py::str(solver_description), choices},
                             {"steps", "integer", py::str(STEPS_DESCRIPTION)},
                             {"test", "string", py::str(TEST_DESCRIPTION)}},
                            {"solver"});
    nodrix::agent::add_tool(tools, ASSESSMENT.tool, nodrix::agent::gate_assessment_tool(context, ASSESSMENT),
                            py::str(ASSESSMENT_DESCRIPTION));
    nodrix::agent::add_tool(tools, "get_range_competitiveness", range_tool(context), py::str(RANGE_DESCRIPTION));
    return tools;
}

}  // namespace

// A missing value, None, 0, 0.0 or any other falsy value becomes the int 0; a value such as a cd
// of 0.31 comes back as it is.
py::object figure_or_zero(py::handle result, const char *key) {
    py::object value = nodrix::get_or(result, key, py::none());
    return nodrix::truthy(value) ? value : py::int_(0);
}

void register_tool_map(py::module_ &m) {
    m.def("register", &register_tools, py::arg("ctx"), py::arg("aero_solvers") = py::none(),
          "The aerodynamic tool map for the agent context `ctx`: run_simulation, assess_aerodynamic_targets and "
          "get_range_competitiveness, each as {\"fn\": callable, \"schema\": function-tool schema}. "
          "`aero_solvers` lists the aerodynamic solvers found (mappings with \"alias\" and \"name\", optionally "
          "\"kind\" and \"gpu\"); None or an empty list gives an empty map. Each call makes new tools, bound to "
          "this context and these solvers.");
}

}  // namespace aero
