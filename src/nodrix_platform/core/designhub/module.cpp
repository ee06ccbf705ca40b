// nodrix_platform.core.designhub: the product facade.
#include <pybind11/pybind11.h>

#include "designhub.hpp"

namespace py = pybind11;

PYBIND11_MODULE(designhub, m) {
    m.doc() = "Core product mixin — identity, USD access, properties, discovery.";

    m.attr("load_product") = py::module_::import("nodrix_platform.core.twinstage").attr("load_product");

    designhub::register_identity(m);
}
