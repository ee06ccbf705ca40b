// run_simulation: one aerodynamic run of the agent's product, with a step
// count and a named test turned into solver input overrides.
#include "aero.hpp"

#include "nodrix/agent/agentrun.hpp"
#include "nodrix/args.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/host.hpp"
#include "nodrix/keywords.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/status.hpp"
#include "nodrix/textform.hpp"
#include "nodrix/values.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace aero {

namespace {

// The domain passed both to set_solver and to simulate.
const char *const DOMAIN = "aero";
// The declared inputs that a step count sets, in the order they are set.
const char *const STEP_INPUTS[] = {"timesteps", "iterations"};

// The product's name for the registry, "" when the product has none.
py::object product_name(py::handle platform) {
    // A missing name and a None name both become the empty string.
    py::object name = py::getattr(platform, "name", py::none());
    return name.is_none() ? py::str("") : name;
}

// Uses the host's "in" test, so it works for whatever container the registry returns.
bool declares(py::handle inputs, const char *name) { return nodrix::host_in(inputs, name); }

// `a, b = value`, with the host's errors for anything but two items.
std::pair<py::object, py::object> pair_of(py::handle value) {
    // Takes any iterable as a tuple of its items; a value that cannot be turned into a tuple
    // raises the host's error from that conversion.
    py::tuple items(py::reinterpret_borrow<py::object>(value));
    if (items.size() > 2) nodrix::raise(PyExc_ValueError, "too many values to unpack (expected 2)");
    if (items.size() < 2)
        nodrix::raise(PyExc_ValueError,
                      "not enough values to unpack (expected 2, got " + std::to_string(items.size()) + ")");
    return {items[0], items[1]};
}

// Cd and Cl always appear, written as "0.000000" when missing or zero. The other lines appear only
// when the result has a non-None value. The solver shown is the result's own, or else the alias
// that was run.
std::string summary(py::handle result, py::handle alias) {
    auto present = [&](std::string_view key) { return nodrix::get_or(result, key, py::none()); };
    std::string out =
        "SIMULATION COMPLETE (solver: " + nodrix::text_form(nodrix::get_or(result, "solver", alias)) + "):\n";
    out += "  Cd = " + nodrix::fixed_form(figure_or_zero(result, "cd"), 6) + "\n";
    out += "  Cl = " + nodrix::fixed_form(figure_or_zero(result, "cl"), 6) + "\n";
    if (py::object cm = present("cm_pitch"); !cm.is_none())
        out += "  CmPitch = " + nodrix::format_fixed(nodrix::float_value(cm), 6) + "\n";
    if (py::object converged = present(nodrix::CONVERGED_KEY); !converged.is_none())
        out += "  Converged = " + nodrix::text_form(converged) + "\n";
    if (py::object steps = present("timesteps_run"); !steps.is_none())
        out += "  Timesteps run = " + nodrix::text_form(steps) + "\n";
    if (py::object wall = present("wall_clock_seconds"); !wall.is_none())
        out += "  Wall time = " + nodrix::fixed_form(wall, 1) + "s\n";
    return out;
}

py::str failed(const std::string &why) { return py::str("Simulation error: " + why); }

// All arguments are checked before anything is changed. set_solver then runs before steps or test
// are checked, so a request that fails later still leaves the new solver selected.
py::str run_simulation(py::handle ctx, const py::list &aliases, py::handle solver_arg, py::handle steps_arg,
                       py::handle test_arg) {
    py::str solver = nodrix::arg_str(solver_arg, "solver");
    long long steps = nodrix::arg_int(steps_arg, "steps");
    py::str test = nodrix::arg_str(test_arg, "test");

    // An empty solver means the first registered alias; register_tools only builds this tool when
    // there is at least one.
    py::object alias = py::len(solver) > 0 ? py::object(solver) : py::object(aliases[0]);
    py::object platform = ctx.attr("platform");
    platform.attr("set_solver")(py::arg("domain") = DOMAIN, py::arg("backend") = alias);

    py::dict overrides;
    // A step count of 0 or below adds no override.
    if (steps > 0) {
        py::object inputs =
            nodrix::host_attr(host::get_solver_inputs)(alias, py::arg("product_name") = product_name(platform));
        // A falsy answer, such as None or an empty mapping, counts as no declared inputs, which
        // then fails below.
        if (!nodrix::truthy(inputs)) inputs = py::dict();
        bool honoured = false;
        // Every declared step input gets the count; steps=2000 with both inputs declared sets
        // timesteps and iterations to 2000 each.
        for (const char *input : STEP_INPUTS) {
            if (!declares(inputs, input)) continue;
            overrides[input] = py::int_(steps);
            honoured = true;
        }
        if (!honoured)
            return failed(
                "solver '" + nodrix::text_form(alias) +
                "' declares no timesteps/iterations input \u2014 cannot honour steps=" + std::to_string(steps) + ".");
    }
    if (py::len(test) > 0) {
        py::object resolved =
            nodrix::host_attr(host::resolve_test_preset)(alias, test, py::arg("product_name") = product_name(platform));
        auto [preset, error] = pair_of(resolved);
        // An error from the preset lookup ends the call before any run.
        if (nodrix::truthy(error)) return failed(nodrix::text_form(error));
        // A preset's own step input wins over the requested step count.
        if (nodrix::truthy(preset)) overrides.attr("update")(preset);
    }

    py::dict options;
    options["solver"] = alias;
    options["domain"] = DOMAIN;
    // Overrides are passed only when some were set, so a plain run keeps the solver's defaults.
    if (!overrides.empty()) options["overrides"] = overrides;
    py::object result = platform.attr("simulate")(**options);
    // Kept whatever the run's status: the assessment reads failed runs too.
    ctx.attr("last_aero_result") = result;

    // A failed run answers "Simulation error: " followed by the run's error text; a good run
    // answers the summary.
    if (!nodrix::agent::run_succeeded(result)) return failed(nodrix::agent::run_error(result));
    return py::str(summary(result, alias));
}

}  // namespace

// Binds ctx and the alias list into the closure. Each call of the tool runs run_simulation, using
// the defaults below for any argument left out.
py::object simulation_tool(py::object ctx, py::list aliases) {
    return nodrix::make_function(
        "run_simulation",
        [ctx, aliases](py::object solver, py::object steps, py::object test) {
            return run_simulation(ctx, aliases, solver, steps, test);
        },
        py::arg("solver") = "", py::arg("steps") = 0, py::arg("test") = "",
        "Run one CFD simulation of the agent's product and answer its summary, or \"Simulation error: \" and "
        "why. `solver` (default: the first registered) is checked with the product; `steps` above 0 sets the "
        "solver's declared timesteps and iterations inputs; `test` applies the solver's named preset.");
}

}  // namespace aero
