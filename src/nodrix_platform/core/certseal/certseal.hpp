// Shared declarations of the solver-certificate concerns.
#pragma once

#include <pybind11/pybind11.h>

namespace certseal {
namespace py = pybind11;

void register_secret(py::module_ &m);
void register_certificates(py::module_ &m);

}  // namespace certseal
