// Host mappings handed on to callers.
#pragma once

#include <pybind11/pybind11.h>

namespace nodrix {
namespace py = pybind11;

// dict(value): always a new plain dict, from a mapping, a model that iterates
// as (name, value) pairs, or pairs; a caller that keeps it cannot change the
// source. The host's own error for anything else propagates.
py::dict plain_dict(py::handle value);

// mapping[key]: a missing member raises the host's own KeyError.
py::object member(py::handle mapping, const char *key);

}  // namespace nodrix
