// Finding a product's layers: the composed stage of its root file, the
// sublayer of a concern by stem, and the product prim's PrimSpec in a layer.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace twinstage {
namespace py = pybind11;

// The composed stage of a root file: Usd.Stage.Open of the path's text. The
// USD library raises when the file cannot be opened, and that error is the
// caller's; None comes back only from a stand-in for the library, and the
// operations that answer "no stage" with a value of their own test for it.
py::object open_stage(py::handle m, py::handle usda_path);

// The stem of a sublayer path: its file name up to the first ".".
std::string layer_stem(std::string_view path);

// Where peer layers are imported to, as the root's sublayer list names them.
inline constexpr std::string_view IMPORTED_LAYER_DIR = "layers/imported/";

// The sublayer of the stage's root layer whose stem is `name`, or None.
py::object find_layer_by_name(py::handle m, py::handle stage, py::handle name);

// The sublayer of the stage's root layer whose stem is `name`, else the root layer.
py::object layer_or_root(py::handle m, py::handle stage, py::handle name);

// The layer that results and history are written to: the prototype sublayer,
// else the stage's root layer.
py::object result_layer(py::handle m, py::handle stage);

// The result layer and its PrimSpec for the stage's default prim; both null when
// the default prim is not valid or the layer holds no PrimSpec for it.
struct ResultSpec {
    py::object layer;
    py::object prim_spec;
};
ResultSpec result_prim_spec(py::handle m, py::handle stage);

// A copy of the lines a PrimSpec's string-array attribute holds in this
// layer; empty when the attribute or its value is absent.
py::list layer_lines(py::handle prim_spec, const char *name);

// The PrimSpec's string-array AttributeSpec `name`, created when absent.
py::object string_array_spec(py::handle m, py::handle prim_spec, const char *name);

}  // namespace twinstage
