// Shared declarations of the range model's concerns.
#pragma once

#include <pybind11/pybind11.h>

namespace reachcalc {
namespace py = pybind11;

// _read_double, and the competitor reads the report is built from.
void register_reads(py::module_ &m);
// range_competitiveness and _segment_verdict.
void register_report(py::module_ &m);

// The value of the prim's attribute `name` as the host's float() reads it,
// when the attribute is valid and holds a value other than None; else `fallback`.
double read_double(py::handle prim, py::handle name, double fallback);

// The value of the prim's attribute `name`, or the integer 0 when the
// attribute is missing or its value is None, zero or empty.
py::object value_or_zero(py::handle prim, py::handle name);

// What a competitor is called: the value of its valid name attribute,
// whatever that holds, else the prim's own name.
py::object competitor_name(py::handle prim);

// A module constant as it stands now, so a replaced one takes effect.
double constant(py::handle m, const char *name);

}  // namespace reachcalc
