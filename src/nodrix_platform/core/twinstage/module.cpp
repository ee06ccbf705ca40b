// nodrix_platform.core.twinstage: the product twin model.
#include <pybind11/pybind11.h>

#include "twinstage.hpp"
#include "nodrix/keywords.hpp"

namespace py = pybind11;

NODRIX_MODULE(twinstage, m) {
    m.doc() = "The product twin model: reads a product's attributes from its USD twin and writes "
              "results, provenance, history lines and derived targets into the right sublayer.";

    // Host modules and objects are stored on m because the registered functions fetch them by name
    // with bound(m, ...); they must be in place before any of those functions runs.
    m.attr("logging") = py::module_::import("logging");
    m.attr("os") = py::module_::import("os");
    m.attr("re") = py::module_::import("re");
    py::module_ datetime = py::module_::import("datetime");
    // This is the datetime class, not the module, so fromisoformat is reached on it directly; UTC
    // is the timezone.utc instance.
    m.attr("datetime") = datetime.attr("datetime");
    m.attr("UTC") = datetime.attr("timezone").attr("utc");
    m.attr("Path") = py::module_::import("pathlib").attr("Path");
    m.attr("Sdf") = py::module_::import("pxr.Sdf");
    m.attr("Usd") = py::module_::import("pxr.Usd");
    // Imported at load, so if runledger fails to import, this module fails to import too.
    py::module_ runledger = py::module_::import("nodrix_platform.core.runledger");
    m.attr("local_iso") = runledger.attr("local_iso");
    m.attr("local_zone_name") = runledger.attr("local_zone_name");

    // Set after logging, since the logger is fetched through that attribute.
    m.attr("logger") = m.attr("logging").attr("getLogger")("nodrix_platform.core.twinstage");

    twinstage::register_scan(m);
    twinstage::register_layers(m);
    twinstage::register_history_line(m);
    twinstage::register_provenance(m);
    twinstage::register_targets(m);
    twinstage::register_results(m);
    twinstage::register_history_read(m);
    twinstage::register_clean(m);
    twinstage::register_baseline(m);
    twinstage::register_peers(m);
    twinstage::register_diff(m);
}
