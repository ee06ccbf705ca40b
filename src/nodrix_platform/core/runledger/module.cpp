// nodrix_platform.core.runledger: the writer's local time helpers and the
// standalone per-run result record.
#include <pybind11/pybind11.h>

#include "runledger.hpp"
#include "nodrix/keywords.hpp"

namespace py = pybind11;

NODRIX_MODULE(runledger, m) {
    m.doc() = "Local time and zone helpers, and the standalone per-run result record.";

    // `localtime.cpp` and `record.cpp` read these attributes through `bound(m, ...)` at each call
    // rather than at registration. Rebinding one on the module changes what later calls use.
    py::module_ datetime = py::module_::import("datetime");
    m.attr("datetime") = datetime.attr("datetime");
    m.attr("UTC") = datetime.attr("timezone").attr("utc");
    m.attr("Path") = py::module_::import("pathlib").attr("Path");
    m.attr("Sdf") = py::module_::import("pxr.Sdf");
    m.attr("Usd") = py::module_::import("pxr.Usd");
    m.attr("UsdGeom") = py::module_::import("pxr.UsdGeom");

    runledger::register_localtime(m);
    runledger::register_record(m);
}
