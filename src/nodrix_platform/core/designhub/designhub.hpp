// The product facade's concerns as the module wires them, and what they look up.
#pragma once

#include <pybind11/pybind11.h>

#include "nodrix/host.hpp"

namespace designhub {
namespace py = pybind11;

// What the facade looks up from its home module at each call. `load_product`
// and four registry functions (get_solvers_for_product, default_solver_for,
// get_solver_config, list_domains) are bound when the module loads
// (module.cpp) and read through the module.
namespace host {
inline constexpr nodrix::HostName find_product_usd{"nodrix_platform.core.api", "_find_product_usd"};
inline constexpr nodrix::HostName resolve_product_geometry{"nodrix_platform.core.geometry_cache",
                                                           "resolve_product_geometry"};
inline constexpr nodrix::HostName pathlib_path{"pathlib", "Path"};
inline constexpr nodrix::HostName get_kpi_domains{"nodrix_platform.core.solver", "get_kpi_domains"};
inline constexpr nodrix::HostName get_domain_schemas{"nodrix_platform.core.solver", "get_domain_schemas"};
inline constexpr nodrix::HostName all_enriched{"nodrix_platform.core.solver", "_all_enriched"};
inline constexpr nodrix::HostName all_solvers{"nodrix_platform.core.solver", "_all_solvers"};
inline constexpr nodrix::HostName image_available_locally{"nodrix_platform.core.solver", "_image_available_locally"};
inline constexpr nodrix::HostName merge_solver_inputs{"nodrix_platform.core.solver", "merge_solver_inputs"};
inline constexpr nodrix::HostName collect_file_inputs{"nodrix_platform.core.solver", "collect_file_inputs"};
inline constexpr nodrix::HostName ensure_server{"nodrix_platform.core.daemonward", "ensure_server"};
inline constexpr nodrix::HostName SolverMCPClient{"nodrix_platform.mcp.mcp_client", "SolverMCPClient"};
inline constexpr nodrix::HostName yaml_safe_dump{"yaml", "safe_dump"};
inline constexpr nodrix::HostName diff_products{"nodrix_platform.core.twinstage", "diff_products"};
inline constexpr nodrix::HostName range_competitiveness{"nodrix_platform.core.reachcalc", "range_competitiveness"};
}  // namespace host

// The facade's members are added in their declaration order, so the concerns
// below interleave (module.cpp calls them in this order).

// Makes the class DesignHub with its constructor, load, name and specs.
void register_identity(py::module_ &m);

// Adds the views of the product's attributes: _kpi_in_domains (module
// function), available_domains, has_range_competitiveness, targets,
// benchmarks and current.
void register_views(py::module_ &m);

// Adds solver selection and dispatch: _known_domains, _normalise_domain,
// _valid_backends_for_domain, set_solver, resolve_dispatch_backend and
// simulate.
void register_dispatch(py::module_ &m);

// Adds metadata, usd_path and product_dir.
void register_metadata_and_paths(py::module_ &m);

// Adds the registry's solver records and the comparisons: solvers, diff and
// range_competitiveness.
void register_comparisons(py::module_ &m);

// Adds _product_identifier and the text form.
void register_identifier(py::module_ &m);

}  // namespace designhub
