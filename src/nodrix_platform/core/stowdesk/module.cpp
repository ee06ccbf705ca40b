// nodrix_platform.core.stowdesk: the interactive result save and the
// design-intent target refresh that follows it.
#include <pybind11/pybind11.h>

#include "stowdesk.hpp"
#include "nodrix/keywords.hpp"

namespace py = pybind11;

NODRIX_MODULE(stowdesk, m) {
    m.doc() = "Saves simulation results and derived design-intent targets into the twin through the "
              "solver server, reporting each step on the console.";

    m.attr("_console") = py::module_::import("rich.console").attr("Console")(py::arg("highlight") = false);
    m.attr("STYLE_HEADER") = py::module_::import("nodrix_platform.ui").attr("STYLE_HEADER");

    stowdesk::register_save(m);
    stowdesk::register_refresh(m);
}
