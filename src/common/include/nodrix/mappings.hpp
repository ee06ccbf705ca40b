// Reading host mappings from C++, and handing them on to callers.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>
#include <vector>

namespace nodrix {
namespace py = pybind11;

// dict(value): always a new plain dict, from a mapping, a model that iterates
// as (name, value) pairs, or pairs; a caller that keeps it cannot change the
// source. The host's own error for anything else propagates.
py::dict plain_dict(py::handle value);

// mapping[key]: a missing member raises the host's own KeyError.
py::object member(py::handle mapping, const char *key);

// The (key, value) pairs of a host mapping, in its order, each held: the
// caller may call back into the host, which may change or free them. A plain
// dict is read directly; any other object through its items() (None and
// other non-mappings raise the host's AttributeError).
std::vector<std::pair<py::object, py::object>> held_items(py::handle mapping);

// mapping.get(key, fallback), without a method call for a plain dict.
py::object get_or(py::handle mapping, py::handle key, py::handle fallback);

}  // namespace nodrix
