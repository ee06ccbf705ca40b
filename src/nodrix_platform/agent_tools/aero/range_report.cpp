// get_range_competitiveness: the product's range report at the Cd of the last
// aerodynamic run, in a fixed layout for the model.
#include "aero.hpp"

#include "nodrix/keywords.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/textform.hpp"

#include <string>

namespace aero {

namespace {

// The 60-character rule of "=" that opens the report, closes its heading and ends it.
const std::string RULE(60, '=');

// Reads a report member and gives it in the host's text form.
std::string text(py::handle report, const char *key) { return nodrix::text_form(nodrix::member(report, key)); }

// Reads a report member and gives it in fixed point with the given digits. plus adds a sign, as
// for the competitor deltas.
std::string fixed(py::handle report, const char *key, int digits, bool plus = false) {
    return nodrix::fixed_form(nodrix::member(report, key), digits, plus);
}

// Builds one indented line per competitor, for example "   X: Cd=0.25, CdA=0.600 m², range=500 km
// (Δ +12 km vs Y)".
std::string competitor_line(py::handle entry, const std::string &vname) {
    return "   " + text(entry, "name") + ": Cd=" + text(entry, "cd") + ", CdA=" + fixed(entry, "cda", 3) +
           " m\u00b2, range=" + fixed(entry, "range_km", 0) + " km (\u0394 " + fixed(entry, "delta_km", 0, true) +
           " km vs " + vname + ")";
}

// Built anew at each call from the context's current last run, so it always follows the latest
// run_simulation.
py::str range_report(py::handle ctx) {
    py::object last = ctx.attr("last_aero_result");
    if (last.is_none()) return py::str("No aero simulation has been run yet. Call run_simulation first.");
    // The run's status is not looked at: a failed run without "cd" is assessed at Cd 0.
    py::object r = ctx.attr("platform").attr("range_competitiveness")(figure_or_zero(last, "cd"));
    std::string vname = nodrix::text_form(ctx.attr("vname"));

    // The sections follow in a fixed order: heading, assumptions, product figures, competitors,
    // sensitivity and the segment verdict.
    std::string out = RULE + "\n" + vname + " RANGE COMPETITIVENESS ANALYSIS\n" + RULE + "\n";
    out += "Assumptions: " + fixed(r, "battery_kwh", 1) + " kWh battery, " + fixed(r, "highway_speed_kmh", 0) +
           " km/h highway cruise, Crr=" + text(r, "crr") + ", aux=" + text(r, "aux_power_kw") + " kW\n";
    out += "\n" + vname + ":\n";
    out += "   Cd = " + fixed(r, "cd", 4) + " | Aref = " + text(r, "frontal_area") +
           " m\u00b2 | CdA = " + fixed(r, "cda", 3) + " m\u00b2\n";
    out += "   Mass = " + fixed(r, "mass_kg", 0) + " kg\n";
    out += "   Est. highway range = " + fixed(r, "range_km", 0) + " km\n";
    out += "\nCOMPETITOR COMPARISON:\n";
    // A snapshot of the entries: their text forms call back into the host.
    py::tuple competitors = nodrix::snapshot(nodrix::member(r, "competitors"));
    for (py::handle entry : competitors) out += competitor_line(entry, vname) + "\n";
    out += "\nRANGE IMPACT SENSITIVITY:\n";
    out += "   Every 0.01 Cd reduction = ~" + fixed(r, "sensitivity_per_0_01_cd", 1) + " km extra range\n";
    out +=
        "   Target Cd (" + text(r, "target_cd") + ") would give: " + fixed(r, "range_at_target_cd", 0) + " km range\n";
    out += "\n   CdA segment position: " + text(r, "segment_verdict") + "\n";
    out += "\n" + RULE;
    return py::str(out);
}

}  // namespace

// ctx is captured by the closure, which keeps the context alive as long as the tool.
py::object range_tool(py::object ctx) {
    return nodrix::make_function(
        "get_range_competitiveness", [ctx]() { return range_report(ctx); },
        "The product's highway range and its standing against the benchmarked "
        "competitors, at the Cd of the last aerodynamic run.");
}

}  // namespace aero
