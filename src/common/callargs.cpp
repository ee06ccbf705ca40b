#include "nodrix/callargs.hpp"

#include <cstring>

namespace nodrix {

namespace {

[[noreturn]] void raise_count(const CallShape &shape, size_t given) {
    size_t expected = given < shape.required ? shape.required : shape.positional;
    const char *bound = shape.required == shape.positional ? "exactly"
                        : given < shape.required          ? "at least"
                                                          : "at most";
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", shape.function,
                 bound, static_cast<Py_ssize_t>(expected), expected == 1 ? "" : "s",
                 static_cast<Py_ssize_t>(given));
    throw py::error_already_set();
}

}  // namespace

std::vector<py::object> bind_call(const CallShape &shape, const py::args &args, const py::kwargs &kwargs) {
    size_t given = py::len(args);
    if (given > shape.positional) raise_count(shape, given);

    std::vector<py::object> values(shape.names.size());
    for (size_t i = 0; i < given; ++i) values[i] = args[i];

    for (auto item : kwargs) {
        size_t index = shape.names.size();
        if (PyUnicode_Check(item.first.ptr())) {
            const char *key = PyUnicode_AsUTF8(item.first.ptr());
            if (!key) throw py::error_already_set();
            for (size_t i = 0; i < shape.names.size(); ++i) {
                if (std::strcmp(shape.names[i], key) == 0) index = i;
            }
        }
        if (index == shape.names.size()) {
            PyErr_Format(PyExc_TypeError, "%.200s() got an unexpected keyword argument '%S'", shape.function,
                         item.first.ptr());
            throw py::error_already_set();
        }
        if (values[index]) {
            PyErr_Format(PyExc_TypeError, "%.200s() got multiple values for keyword argument '%S'",
                         shape.function, item.first.ptr());
            throw py::error_already_set();
        }
        values[index] = py::reinterpret_borrow<py::object>(item.second);
    }

    for (size_t i = 0; i < shape.required; ++i) {
        if (!values[i]) raise_count(shape, given);
    }
    return values;
}

}  // namespace nodrix
