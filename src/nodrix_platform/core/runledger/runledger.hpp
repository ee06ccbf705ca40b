#pragma once

#include <pybind11/pybind11.h>

namespace runledger {
namespace py = pybind11;

void register_localtime(py::module_ &m);
void register_record(py::module_ &m);

}  // namespace runledger
