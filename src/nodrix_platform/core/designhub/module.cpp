// nodrix_platform.core.designhub: the product facade.
#include <pybind11/pybind11.h>

#include "designhub.hpp"
#include "nodrix/keywords.hpp"

namespace py = pybind11;

NODRIX_MODULE(designhub, m) {
    m.doc() = "Core product mixin — identity, USD access, properties, discovery.";

    // Bound once at import; load reads it from this module on each call.
    m.attr("load_product") = py::module_::import("nodrix_platform.core.twinstage").attr("load_product");

    // The solver registry must import here, or importing this module fails.
    py::module_ registry = py::module_::import("nodrix_platform.core.solver");
    for (const char *name : {"get_solvers_for_product", "default_solver_for", "get_solver_config", "list_domains"})
        m.attr(name) = registry.attr(name);

    // The facade declares its members in this order, so the concerns interleave.
    designhub::register_identity(m);
    // register_identity must run first, because each later register call fetches DesignHub from
    // the module.
    designhub::register_views(m);
    designhub::register_dispatch(m);
    designhub::register_metadata_and_paths(m);
    designhub::register_comparisons(m);
    designhub::register_identifier(m);
}
