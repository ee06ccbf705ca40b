#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace runledger {
namespace py = pybind11;

void register_localtime(py::module_ &m);
void register_record(py::module_ &m);

// "+HH:MM" / "-HH:MM" of an offset in whole seconds (seconds of the offset dropped).
std::string format_utc_offset(long long total_seconds);

}  // namespace runledger
