// run_dynamics_simulation: one vehicle-dynamics run of the agent's product,
// optionally for a named manoeuvre.
#include "dynamics.hpp"

#include "nodrix/agent/agentrun.hpp"
#include "nodrix/args.hpp"
#include "nodrix/keywords.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/status.hpp"
#include "nodrix/textform.hpp"

#include <string>
#include <string_view>

namespace dynamics {

namespace {

// Used for the peak figures and the speed: 4 digits for the peaks and 1 for the final speed.
std::string fixed(py::handle result, const char *key, int digits) {
    return nodrix::fixed_form(nodrix::member(result, key), digits);
}

// Converged and wall time are optional in a result: a missing key prints "N/A" instead of failing
// the summary.
std::string text_or_na(py::handle result, std::string_view key) {
    return nodrix::text_form(nodrix::get_or(result, key, py::str("N/A")));
}

// Each append starts with the previous figure's unit and line feed (" g\n  Peak yaw rate = "), so
// the text always ends with "s\n" before the optional sample line.
std::string summary(py::handle result) {
    std::string out =
        "DYNAMICS SIMULATION COMPLETE:\n  Manoeuvre = " + nodrix::text_form(nodrix::member(result, "manoeuvre"));
    out += "\n  Peak lateral acceleration = " + fixed(result, "lateral_g", 4);
    out += " g\n  Peak yaw rate = " + fixed(result, "yaw_rate_dps", 4);
    out += " deg/s\n  Peak roll angle = " + fixed(result, "roll_angle_deg", 4);
    out += " deg\n  Final speed = " + fixed(result, "speed_kmh", 1);
    out += " km/h\n  Converged = " + text_or_na(result, nodrix::CONVERGED_KEY);
    out += "\n  Wall time = " + text_or_na(result, "wall_clock_seconds");
    out += "s\n";
    // A result with no time_series, or an empty one, gets no sample line; a series whose "time"
    // member is missing reports 0 samples.
    py::object series = nodrix::get_or(result, "time_series", py::none());
    if (nodrix::truthy(series)) {
        py::object time = nodrix::get_or(series, "time", py::none());
        out += "  Time-series: " + std::to_string(time.is_none() ? 0 : py::len(time)) + " samples\n";
    }
    return out;
}

py::str run_dynamics_simulation(py::handle ctx, py::handle manoeuvre_arg) {
    // The argument must be text; the default "" means no manoeuvre.
    py::str manoeuvre = nodrix::arg_str(manoeuvre_arg, "manoeuvre");
    py::dict options;
    options["domain"] = "dynamics";
    // An empty manoeuvre is left out of the call entirely, so the platform applies its own default
    // scenario.
    if (py::len(manoeuvre) > 0) options["manoeuvre"] = manoeuvre;
    py::object result = ctx.attr("platform").attr("simulate")(**options);
    // Kept whatever the run's status: the assessment reads failed runs too.
    ctx.attr("last_dyn_result") = result;

    // A failed run is answered as text rather than raised, so the model reads the error as the
    // tool's reply.
    if (!nodrix::agent::run_succeeded(result))
        return py::str("Dynamics simulation error: " + nodrix::agent::run_error(result));
    return py::str(summary(result));
}

}  // namespace

py::object simulation_tool(py::object ctx) {
    // The lambda holds its own reference to ctx, so the context stays alive for as long as the
    // tool function does.
    return nodrix::make_function(
        "run_dynamics_simulation", [ctx](py::object manoeuvre) { return run_dynamics_simulation(ctx, manoeuvre); },
        py::arg("manoeuvre") = "",
        "Run one vehicle-dynamics simulation of the agent's product, for `manoeuvre` when it is not empty, and "
        "answer its summary, or \"Dynamics simulation error: \" and why.");
}

}  // namespace dynamics
