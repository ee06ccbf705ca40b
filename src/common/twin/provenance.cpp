#include "nodrix/twin/provenance.hpp"

#include "nodrix/host.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/textform.hpp"

namespace nodrix::twin {

std::string provenance_image(py::handle provenance) {
    if (!truthy(provenance)) return std::string();
    py::object image = get_or(provenance, "solver_image", py::none());
    return truthy(image) ? text_form(image) : std::string();
}

}  // namespace nodrix::twin
