// Shared declarations of the product facade's concerns.
#pragma once

#include <pybind11/pybind11.h>

#include "nodrix/host.hpp"

namespace designhub {
namespace py = pybind11;

// Makes the class DesignHub with its identity members: construction,
// loading, name, specs, paths, product identifier, metadata and text form.
void register_identity(py::module_ &m);

// Adds the views of the product's attributes: _kpi_in_domains (module
// function), available_domains, has_range_competitiveness, targets,
// benchmarks and current.
void register_views(py::module_ &m);

// Registry functions looked up at each call.
inline constexpr nodrix::HostName get_kpi_domains{"nodrix_platform.core.solver", "get_kpi_domains"};

}  // namespace designhub
