/*
 * Gives a provenance mapping's "solver_image" as text, or an empty string when the provenance or
 * the image found is falsy.
 */
#include "nodrix/twin/provenance.hpp"

#include "nodrix/host.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/textform.hpp"

namespace nodrix::twin {

std::string provenance_image(py::handle provenance) {
    if (!truthy(provenance)) return std::string();
    py::object image = lookup(provenance, "solver_image");
    return truthy(image) ? text_form(image) : std::string();
}

}  // namespace nodrix::twin
