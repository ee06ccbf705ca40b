// Shared declarations of the product facade's concerns.
#pragma once

#include <pybind11/pybind11.h>

namespace designhub {
namespace py = pybind11;

// Makes the class DesignHub with its identity members: construction,
// loading, name, specs, paths, product identifier, metadata and text form.
void register_identity(py::module_ &m);

}  // namespace designhub
