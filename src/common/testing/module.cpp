// nodrix_platform._common: the shared C++ helpers exposed for the test suite,
// so they can be held against the host's own behaviour.
#include <pybind11/pybind11.h>

#include "nodrix/args.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/filewrite.hpp"
#include "nodrix/twin/layeredit.hpp"
#include "nodrix/lines.hpp"
#include "nodrix/status.hpp"
#include "nodrix/textform.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace py = pybind11;

namespace {

py::list texts(const std::vector<std::string_view> &pieces) {
    py::list out;
    for (std::string_view piece : pieces) out.append(py::str(piece.data(), piece.size()));
    return out;
}

}  // namespace

PYBIND11_MODULE(_common, m) {
    m.doc() = "Internal: the shared C++ helpers, exposed for tests.";
    m.def("float_repr", [](double v) { return nodrix::float_repr(v); }, py::arg("value"));
    m.def(
        "format_fixed", [](double v, int precision, bool plus) { return nodrix::format_fixed(v, precision, plus); },
        py::arg("value"), py::arg("precision"), py::arg("plus") = false);
    m.def(
        "fixed_form",
        [](py::handle v, int precision, bool plus) { return nodrix::fixed_form(v, precision, plus); },
        py::arg("value"), py::arg("precision"), py::arg("plus") = false);
    m.def("format_exp", [](double v, int precision) { return nodrix::format_exp(v, precision); }, py::arg("value"),
          py::arg("precision"));
    m.def("quoted", [](py::handle text) { return nodrix::quoted(nodrix::arg_str(text, "text")); }, py::arg("text"));
    m.def("text_form", [](py::handle v) { return nodrix::text_form(v); }, py::arg("value"));
    m.def("arg_str", [](py::handle v) { return nodrix::arg_str(v, "value"); }, py::arg("value"));
    m.def("arg_dict", [](py::handle v) { return nodrix::arg_dict(v, "value"); }, py::arg("value"));
    m.def("arg_list", [](py::handle v) { return nodrix::arg_list(v, "value"); }, py::arg("value"));
    m.def("arg_str_or_none", [](py::handle v) { return nodrix::arg_str_or_none(v, "value"); }, py::arg("value"));
    m.def("arg_int", [](py::handle v) { return nodrix::arg_int(v, "value"); }, py::arg("value"));
    m.def("arg_float", [](py::handle v) { return nodrix::arg_float(v, "value"); }, py::arg("value"));
    m.def("split_lines", [](const std::string &text, bool all) { return texts(nodrix::split_lines(text, all)); },
          py::arg("text"), py::arg("all_boundaries") = false);
    m.def("split_words", [](const std::string &text) { return texts(nodrix::split_words(text)); }, py::arg("text"));
    m.def("listed_lines", [](const std::string &text) { return texts(nodrix::listed_lines(text)); }, py::arg("text"));
    m.def("last_lines", [](const std::string &text, size_t count) { return nodrix::last_lines(text, count); },
          py::arg("text"), py::arg("count"));
    m.def("error_status", [](const std::string &message) { return nodrix::error_status(message); },
          py::arg("message"));
    m.def(
        "raise_from",
        [](py::handle kind, const std::string &message, py::handle cause) {
            PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(cause.ptr())), cause.ptr());
            py::error_already_set caught;
            nodrix::raise_from(caught, kind, message);
        },
        py::arg("kind"), py::arg("message"), py::arg("cause"));
    m.def("save_layer", [](py::handle layer) { nodrix::twin::save_layer(layer); }, py::arg("layer"));
    m.def("replace_file", [](py::handle path, const py::bytes &data) { nodrix::replace_file(path, data); },
          py::arg("path"), py::arg("data"));
}
