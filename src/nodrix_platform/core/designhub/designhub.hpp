// The product facade's concerns as the module wires them, and what they look up.
#pragma once

#include <pybind11/pybind11.h>

#include "nodrix/host.hpp"

namespace designhub {
namespace py = pybind11;

// What the facade looks up from its home module at each call. `load_product`
// is bound when the module loads (module.cpp) and read through the module.
namespace host {
inline constexpr nodrix::HostName find_product_usd{"nodrix_platform.core.api", "_find_product_usd"};
inline constexpr nodrix::HostName resolve_product_geometry{"nodrix_platform.core.geometry_cache",
                                                           "resolve_product_geometry"};
inline constexpr nodrix::HostName Path{"pathlib", "Path"};
inline constexpr nodrix::HostName get_kpi_domains{"nodrix_platform.core.solver", "get_kpi_domains"};
}  // namespace host

// Makes the class DesignHub with its identity members: construction,
// loading, name, specs, paths, product identifier, metadata and text form.
void register_identity(py::module_ &m);

// Adds the views of the product's attributes: _kpi_in_domains (module
// function), available_domains, has_range_competitiveness, targets,
// benchmarks and current.
void register_views(py::module_ &m);

}  // namespace designhub
