// Walking and reading host mappings from C++ that calls back into the host.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>
#include <vector>

namespace nodrix {
namespace py = pybind11;

// The (key, value) pairs of a host mapping, in its order, each held: the
// caller may call back into the host, which may change or free them. A plain
// dict is read directly; any other object through its items() (None and
// other non-mappings raise the host's AttributeError).
std::vector<std::pair<py::object, py::object>> held_items(py::handle mapping);

// mapping.get(key, fallback), without a method call for a plain dict.
py::object get_or(py::handle mapping, py::handle key, py::handle fallback);

}  // namespace nodrix
