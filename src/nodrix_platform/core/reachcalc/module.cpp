// nodrix_platform.core.reachcalc: highway range and its competitiveness.
#include <pybind11/pybind11.h>

#include "range_model.hpp"
#include "reachcalc.hpp"
#include "nodrix/keywords.hpp"

namespace py = pybind11;

// Loading the module imports pxr.Usd and exposes it as Usd, so the import fails wherever pxr is
// unavailable. The model constants are published under underscore names before the read and report
// functions are registered.
NODRIX_MODULE(reachcalc, m) {
    m.doc() = "Range competitiveness: the highway range of a battery-electric product at a drag coefficient, "
              "against the benchmarked competitors its twin holds.";

    m.attr("Usd") = py::module_::import("pxr.Usd");

    m.attr("_GRAVITY") = reachcalc::GRAVITY;
    m.attr("_DEFAULT_AIR_DENSITY") = reachcalc::DEFAULT_AIR_DENSITY;
    m.attr("_DEFAULT_HIGHWAY_SPEED_MPS") = reachcalc::DEFAULT_HIGHWAY_SPEED_MPS;
    m.attr("_DEFAULT_DRIVETRAIN_EFFICIENCY") = reachcalc::DEFAULT_DRIVETRAIN_EFFICIENCY;
    m.attr("_DEFAULT_AUX_POWER_KW") = reachcalc::DEFAULT_AUX_POWER_KW;
    m.attr("_SEGMENT_CDA_MAJOR") = reachcalc::SEGMENT_CDA_MAJOR;
    m.attr("_SEGMENT_CDA_AVERAGE") = reachcalc::SEGMENT_CDA_AVERAGE;

    reachcalc::register_reads(m);
    reachcalc::register_report(m);
}
