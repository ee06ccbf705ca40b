// Host numbers: read as the writers of USD attributes take them, and made
// from C++ results.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

namespace nodrix {
namespace py = pybind11;

// float(value): numbers, truth values and texts that spell a number; anything
// else raises the host's own conversion error. As a C++ double, and as the
// host float itself.
double float_value(py::handle value);
py::object float_object(py::handle value);

// A host number: an int (truth values included) or a float, subclasses too.
// Inline: the gate report asks it of every flat attribute.
inline bool is_host_number(py::handle value) { return PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr()); }

// A value that is written as one scalar: not None, not a mapping and not a
// list (subclasses included).
bool is_scalar_value(py::handle value);

// A host float, or None for a result that has no value.
py::object float_or_none(const std::optional<double> &value);

}  // namespace nodrix
