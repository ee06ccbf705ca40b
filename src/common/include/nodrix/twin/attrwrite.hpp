// Writing attributes onto USD prims: a layer's PrimSpec edited directly, or a
// live prim of an open stage. Nothing here saves; the caller does (see
// layeredit.hpp).
#pragma once

#include <pybind11/pybind11.h>

#include <string_view>

namespace nodrix::twin {
namespace py = pybind11;

// Set attribute `name` of a layer PrimSpec to `value`; an existing
// AttributeSpec keeps its value type, a new one gets `value_type`.
void write_spec_attr(py::handle sdf, py::handle prim_spec, py::handle name, py::handle value, py::handle value_type);

// Each pair of `kv` as a String attribute "<ns>:<key>" holding the value's
// text form, on a layer PrimSpec (as its default) or a live prim (as its
// value). `sdf` is the caller's binding of pxr.Sdf.
void write_provenance_attrs(py::handle sdf, py::handle prim, const py::dict &kv, std::string_view ns);

}  // namespace nodrix::twin
