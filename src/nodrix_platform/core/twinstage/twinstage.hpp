// Shared declarations of the twin model's concerns.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace twinstage {
namespace py = pybind11;

void register_scan(py::module_ &m);
void register_layers(py::module_ &m);

// The stem of a sublayer path: its file name up to the first ".".
std::string layer_stem(std::string_view path);

// The sublayer of the stage's root layer whose stem is `name`, or None.
py::object find_layer_by_name(py::handle m, py::handle stage, py::handle name);

// The flat attribute mapping of a prim (every entry but usd_file/_design_keys).
py::dict scan_prim_attributes(py::handle prim);

}  // namespace twinstage
