// The range-competitiveness report: the product's highway range at a Cd,
// its sensitivity and its standing against the twin's benchmarked competitors.
#include "reachcalc.hpp"
#include "range_model.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/strings.hpp"
#include "nodrix/twin/vocabulary.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace reachcalc {

using nodrix::bound;

namespace {

namespace twin = nodrix::twin;

// The KPI the model turns into range.
constexpr char CD_KPI[] = "cd";

// Prepends the twin vocabulary's product parameter prefix. Every namespaced attribute name below
// is built this way, once, at load.
std::string product_param(const char *name) { return twin::PRODUCT_PARAM_PREFIX + std::string(name); }

// The flat keys the model cannot do without.
const char *const MASS_KEY = "mass";
const char *const AREA_KEY = "frontal_area";
const std::string TARGET_CD_KEY = twin::TARGET_KEY_PREFIX + std::string(CD_KPI);
// require_parameters checks these in this order, so its error lists missing keys as mass,
// frontal_area, then the target Cd key.
const std::string REQUIRED[] = {MASS_KEY, AREA_KEY, TARGET_CD_KEY};

// Where the report reads the product's own parameters: the namespaced
// attribute, then (for two of them) a bare legacy name, then a last resort.
const std::string CRR_ATTRIBUTE = product_param("rolling_resistance");
const char *const CRR_BARE = "rollingResistance";
const std::string BATTERY_ATTRIBUTE = product_param("battery_capacity_kwh");
const char *const BATTERY_BARE = "batteryCapacity";
const std::string AIR_DENSITY_ATTRIBUTE = product_param("air_density_kgm3");
const std::string SPEED_ATTRIBUTE = product_param("highway_speed_mps");
const std::string EFFICIENCY_ATTRIBUTE = product_param("drivetrain_efficiency");
const std::string AUX_POWER_ATTRIBUTE = product_param("auxiliary_power_kw");

// Competitors are read through their current Cd KPI and their own reference area and mass
// attributes, not through the product's flat keys.
const std::string COMPETITOR_CD = twin::CURRENT_PREFIX + std::string(CD_KPI);
const std::string COMPETITOR_AREA = product_param("reference_area_m2");
const std::string COMPETITOR_MASS = product_param("mass");

// The path is opened as text; anything but text or a path is the caller's mistake.
py::str path_text(py::handle usd_path) {
    // A str passes, and so does any object whose type defines __fspath__, such as a pathlib path.
    // The check is made on the type, not the instance.
    if (!py::isinstance<py::str>(usd_path) && !py::hasattr(py::type::handle_of(usd_path), "__fspath__"))
        nodrix::raise_arg_type("usd_path", "str", usd_path);
    // str() of a path object gives its text, and Stage.Open later receives that text.
    return py::str(usd_path);
}

// A number the caller's mapping or the twin holds, as the estimator takes it,
// with the host's own error for what is no real number; read per competitor
// (bench/bench_reachcalc_range.py).
double number(py::handle value) {
    // PyFloat_AsDouble converts non-float numbers too. Because -1.0 is also a legitimate result,
    // only a pending host error marks a failure.
    double out = PyFloat_AsDouble(value.ptr());
    if (out == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return out;
}

// A figure of the report: the exact zero of the model stays the integer 0.
py::object rounded(const Estimate &estimate, int digits) {
    // When the model flags an exact zero, the report shows the integer 0 rather than 0.0.
    if (estimate.exact_zero) return py::int_(0);
    return py::float_(round_half_even(estimate.km, digits));
}

// Plain values always come back as a host float, so a zero here stays 0.0.
py::float_ rounded(double value, int digits) { return py::float_(round_half_even(value, digits)); }

// A value that tests false, such as 0 or empty text, counts as missing. Every missing key is
// collected before the single ValueError is raised.
void require_parameters(const py::dict &vehicle) {
    std::vector<std::string_view> missing;
    for (const std::string &key : REQUIRED) {
        py::object value = nodrix::lookup(vehicle, key);
        if (!nodrix::truthy(value)) missing.push_back(key);
    }
    if (missing.empty()) return;
    nodrix::raise(PyExc_ValueError,
                  "Product missing required parameters for the range model: " + nodrix::joined(missing, ", ") +
                      " \u2014 set them with set-param (e.g. set-param mass=1800 frontal_area=2.2)");
}

// The product's own rolling resistance and battery size. They are settled once in report and used
// for every estimate of the product.
struct OwnParameters {
    double crr;
    double battery_kwh;
};

// The competitors under the default prim's "Competitors" prim, in prim order;
// one without a Cd or a reference area has no entry.
py::list competitor_entries(py::handle stage, py::handle prim, const Conditions &conditions, const Estimate &own) {
    py::list entries;
    py::object path = prim.attr("GetPath")().attr("AppendChild")(twin::COMPETITORS_PRIM);
    py::object holder = stage.attr("GetPrimAtPath")(path);
    // An empty list when the default prim has no valid Competitors child.
    if (!nodrix::truthy(holder.attr("IsValid")())) return entries;

    py::str cd_name(COMPETITOR_CD), area_name(COMPETITOR_AREA), mass_name(COMPETITOR_MASS);
    py::str crr_name(CRR_ATTRIBUTE), battery_name(BATTERY_ATTRIBUTE);
    py::list children = holder.attr("GetChildren")();
    for (py::handle child : children) {
        py::object name = competitor_name(child);
        py::object cd = value_or_zero(child, cd_name);
        py::object area = value_or_zero(child, area_name);
        py::object mass = value_or_zero(child, mass_name);
        // Crr and battery are read before the skip check, so the reads happen even for a
        // competitor that is then left out. When absent, they fall back to COMPETITOR_CRR_FALLBACK
        // and BATTERY_FALLBACK_KWH, never to the product's own values.
        double crr = read_double(child, crr_name, COMPETITOR_CRR_FALLBACK);
        double battery = read_double(child, battery_name, BATTERY_FALLBACK_KWH);
        // A zero or absent Cd or area skips the competitor. Mass is not checked, so a missing mass
        // enters the estimate as 0.
        if (!nodrix::truthy(cd) || !nodrix::truthy(area)) continue;

        // For example, a Cd of 0.28 and an area of 2.3 give a CdA of 0.644, which the entry shows
        // rounded to three places.
        double cda = number(cd) * number(area);
        Estimate range = estimate_range_km(conditions, cda, number(mass), crr, battery);
        py::dict entry;
        entry["name"] = name;
        entry["cd"] = cd;
        entry["cda"] = rounded(cda, 3);
        entry["range_km"] = rounded(range, 1);
        // Positive when the product reaches farther than this competitor under the same
        // conditions.
        entry["delta_km"] = rounded(own - range, 1);
        entries.append(entry);
    }
    return entries;
}

py::dict report(py::handle m, const py::dict &vehicle, const py::str &path, double cd) {
    // Runs before the stage is opened, so a vehicle missing a key fails without touching the file.
    require_parameters(vehicle);
    py::object area_value = vehicle[AREA_KEY];
    py::object mass_value = vehicle[MASS_KEY];
    // The vehicle's objects are kept as given for the output. Only their numbers feed the model.
    double area = number(area_value);
    double own_cda = cd * area;

    py::object stage = bound(m, "Usd").attr("Stage").attr("Open")(path);
    py::object prim = stage.attr("GetDefaultPrim")();

    // The namespaced attribute wins. The bare legacy name is its fallback, and the module constant
    // is the last resort. The inner read is an argument, so it always runs first.
    OwnParameters own_parameters{
        read_double(prim, py::str(CRR_ATTRIBUTE), read_double(prim, py::str(CRR_BARE), OWN_CRR_FALLBACK)),
        read_double(prim, py::str(BATTERY_ATTRIBUTE), read_double(prim, py::str(BATTERY_BARE), BATTERY_FALLBACK_KWH)),
    };
    Conditions conditions{};
    // The product prim may set each driving condition. Otherwise the module's current default
    // applies.
    conditions.air_density = read_double(prim, py::str(AIR_DENSITY_ATTRIBUTE), constant(m, "_DEFAULT_AIR_DENSITY"));
    conditions.speed_mps = read_double(prim, py::str(SPEED_ATTRIBUTE), constant(m, "_DEFAULT_HIGHWAY_SPEED_MPS"));
    conditions.drivetrain_efficiency =
        read_double(prim, py::str(EFFICIENCY_ATTRIBUTE), constant(m, "_DEFAULT_DRIVETRAIN_EFFICIENCY"));
    conditions.aux_power_kw = read_double(prim, py::str(AUX_POWER_ATTRIBUTE), constant(m, "_DEFAULT_AUX_POWER_KW"));
    // Gravity has no per-product attribute and comes from the module only.
    conditions.gravity = constant(m, "_GRAVITY");

    double mass = number(mass_value);
    auto estimate = [&](double cda) {
        return estimate_range_km(conditions, cda, mass, own_parameters.crr, own_parameters.battery_kwh);
    };
    Estimate own = estimate(own_cda);
    // Competitors are estimated under the product's own conditions, so only their CdA, mass, Crr
    // and battery differ from the product's.
    py::list competitors = competitor_entries(stage, prim, conditions, own);

    // Same frontal area with the Cd lowered by SENSITIVITY_CD_STEP. The difference reported below
    // is positive when the lower Cd extends range.
    Estimate lower_cd = estimate(own_cda - SENSITIVITY_CD_STEP * area);
    py::object target_cd = vehicle[py::str(TARGET_CD_KEY)];
    // Indexing is safe here because require_parameters has already rejected a vehicle without this
    // key.
    Estimate at_target = estimate(number(target_cd) * area);

    py::object product = nodrix::lookup(vehicle, "name");
    // A falsy vehicle name falls back to the default prim's name.
    if (!nodrix::truthy(product)) product = prim.attr("GetName")();
    std::string_view verdict =
        segment_verdict(own_cda, constant(m, "_SEGMENT_CDA_MAJOR"), constant(m, "_SEGMENT_CDA_AVERAGE"));

    py::dict out;
    out["product"] = product;
    out["cd"] = py::float_(cd);
    out["cda"] = rounded(own_cda, 3);
    out["range_km"] = rounded(own, 1);
    // Battery, Crr and auxiliary power are reported unrounded, as resolved from the twin or the
    // defaults.
    out["battery_kwh"] = py::float_(own_parameters.battery_kwh);
    out["crr"] = py::float_(own_parameters.crr);
    out["aux_power_kw"] = py::float_(conditions.aux_power_kw);
    // Converted from the m/s the model works in, then rounded to one place.
    out["highway_speed_kmh"] = rounded(conditions.speed_mps * KMH_PER_MPS, 1);
    out["segment_verdict"] = nodrix::host_text(verdict);
    // Mass and area go back exactly as the caller gave them.
    out["mass_kg"] = mass_value;
    out["frontal_area"] = area_value;
    out["competitors"] = competitors;
    // The sensitivity is lower_cd minus own, so a lower Cd that gains range gives a positive
    // figure.
    out["sensitivity_per_0_01_cd"] = rounded(lower_cd - own, 1);
    out["range_at_target_cd"] = rounded(at_target, 1);
    out["target_cd"] = target_cd;
    return out;
}

py::dict range_competitiveness(py::handle m, py::handle vehicle, py::handle usd_path, py::handle cd) {
    // All three arguments are checked before any file is read. vehicle must be a dict and cd a
    // float.
    py::dict checked = nodrix::arg_dict(vehicle, "vehicle");
    py::str path = path_text(usd_path);
    double cd_value = nodrix::arg_float(cd, "cd");
    try {
        return report(m, checked, path, cd_value);
    } catch (const ArithmeticFault &fault) {
        // The host's own errors for a zero speed or efficiency, and for a speed whose square overflows.
        if (fault.kind == ArithmeticFault::zero_division)
            nodrix::raise(PyExc_ZeroDivisionError, "float division by zero");
        // Every other fault is the overflow case. It is raised as OverflowError with the ERANGE
        // errno and its strerror text as the two arguments.
        nodrix::raise_args(PyExc_OverflowError, py::make_tuple(ERANGE, nodrix::decoded_text(std::strerror(ERANGE))));
    }
}

// Applies the same thresholds as the report to a CdA given directly, reading them at each call.
py::str segment_verdict_entry(py::handle m, py::handle cda) {
    double value = nodrix::arg_float(cda, "cda");
    return nodrix::host_text(
        segment_verdict(value, constant(m, "_SEGMENT_CDA_MAJOR"), constant(m, "_SEGMENT_CDA_AVERAGE")));
}

}  // namespace

void register_report(py::module_ &m) {
    nodrix::def_on_module(
        m, "range_competitiveness", &range_competitiveness, py::arg("vehicle"), py::arg("usd_path"), py::arg("cd"),
        "The highway range of the product at drag coefficient `cd` and its standing against the competitors "
        "under the twin's Competitors prim (RangeReport). `vehicle` is the product's flat attribute mapping and "
        "must hold mass, frontal_area and target_cd; the other parameters are read from the composed twin at "
        "`usd_path`, with the module's defaults.");
    nodrix::def_on_module(m, "_segment_verdict", &segment_verdict_entry, py::arg("cda"),
                          "The segment verdict for a CdA in m\u00b2 (strictly above 0.9: major penalty; strictly "
                          "above 0.85: moderate disadvantage; else competitive).");
}

}  // namespace reachcalc
