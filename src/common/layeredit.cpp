/*
 * Drops a layer's unsaved edits by a forced reload, ignoring any failure.
 */
#include "nodrix/layeredit.hpp"

namespace nodrix {

void discard_unsaved(py::handle layer) {
    try {
        layer.attr("Reload")(py::arg("force") = true);
    } catch (py::error_already_set &) {
    }
}

}  // namespace nodrix
