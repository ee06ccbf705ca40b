// nodrix_platform._common: the shared C++ helpers exposed for the test suite,
// so they can be held against the host's own behaviour.
#include <pybind11/pybind11.h>

#include "nodrix/args.hpp"
#include "nodrix/textform.hpp"

namespace py = pybind11;

PYBIND11_MODULE(_common, m) {
    m.doc() = "Internal: the shared C++ helpers, exposed for tests.";
    m.def("float_repr", [](double v) { return nodrix::float_repr(v); }, py::arg("value"));
    m.def(
        "format_fixed", [](double v, int precision, bool plus) { return nodrix::format_fixed(v, precision, plus); },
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
}
