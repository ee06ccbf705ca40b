// nodrix_platform.core.kpijudge: KPI gates against design intent.
#include <pybind11/pybind11.h>

#include "kpijudge.hpp"
#include "nodrix/keywords.hpp"

namespace py = pybind11;

NODRIX_MODULE(kpijudge, m) {
    m.doc() = "KPI assessment: solver results judged against a product's design-intent targets as gates.";

    // The judge reads both back from the module by name at each report.
    m.attr("get_kpi_display_name") = py::module_::import("nodrix_platform.core.solver").attr("get_kpi_display_name");
    m.attr("_get_kpi") = py::module_::import("nodrix_platform.schema").attr("_get_kpi");

    kpijudge::register_rows(m);
    // Creates GatesMixin, which the report and direction registrations below attach their methods
    // to, so it must run before them.
    kpijudge::register_mixin(m);
    kpijudge::register_report(m);
    kpijudge::register_views(m);
    kpijudge::register_directions(m);
}
