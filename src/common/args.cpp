/*
 * Checks and converts arguments that come from the host, raising the host's TypeError with a fixed
 * message when a value is of the wrong kind. The str, dict and list checks accept only the exact
 * types and hand back a new reference under the checked type; the _or_none forms let None through
 * first. Number arguments are screened by is_real_convertible, then converted through the host's
 * own int() and float() paths, whose errors propagate unchanged.
 */
#include "nodrix/args.hpp"

#include "nodrix/errors.hpp"
#include "nodrix/hosttext.hpp"

#include <string>

namespace nodrix {

namespace {

// The type's name as the host's own type errors show it: its first 200 bytes.
std::string type_name(py::handle value) {
    std::string name = utf8(py::type::handle_of(value).attr("__name__"));
    if (name.size() > 200) name.resize(200);
    return name;
}

}  // namespace

void raise_arg_type(const char *name, const char *expected, py::handle got) {
    raise(PyExc_TypeError, "Argument '" + std::string(name) + "' has incorrect type (expected " + expected + ", got " +
                               type_name(got) + ")");
}

void raise_result_type(const char *expected, py::handle got) {
    raise(PyExc_TypeError, "Expected " + std::string(expected) + ", got " + type_name(got));
}

bool is_real_convertible(py::handle value) {
    PyObject *v = value.ptr();
    // bool passes, being an int; a complex instance is refused even though PyNumber_Check accepts
    // it.
    return PyNumber_Check(v) && !PyUnicode_Check(v) && !PyBytes_Check(v) && !PyByteArray_Check(v) &&
           !PyComplex_Check(v);
}

bool is_exact_str(py::handle value) { return PyUnicode_CheckExact(value.ptr()); }
bool is_exact_dict(py::handle value) { return PyDict_CheckExact(value.ptr()); }
bool is_exact_list(py::handle value) { return PyList_CheckExact(value.ptr()); }

py::str arg_str(py::handle value, const char *name) {
    if (!is_exact_str(value)) raise_arg_type(name, "str", value);
    // The borrow adds a reference of its own, so the returned wrapper stays valid after the
    // caller's handle goes.
    return py::reinterpret_borrow<py::str>(value);
}

py::dict arg_dict(py::handle value, const char *name) {
    if (!is_exact_dict(value)) raise_arg_type(name, "dict", value);
    return py::reinterpret_borrow<py::dict>(value);
}

py::list arg_list(py::handle value, const char *name) {
    if (!is_exact_list(value)) raise_arg_type(name, "list", value);
    return py::reinterpret_borrow<py::list>(value);
}

py::object arg_str_or_none(py::handle value, const char *name) {
    if (value.is_none()) return py::none();
    return arg_str(value, name);
}

py::object arg_dict_or_none(py::handle value, const char *name) {
    if (value.is_none()) return py::none();
    return arg_dict(value, name);
}

py::object arg_list_or_none(py::handle value, const char *name) {
    if (value.is_none()) return py::none();
    return arg_list(value, name);
}

long long arg_int(py::handle value, const char *name) {
    PyObject *v = value.ptr();
    if (!is_real_convertible(value)) raise_arg_type(name, "int", value);
    // PyNumber_Long applies int(): 3.9 gives 3, -3.9 gives -3, True gives 1. It returns a new
    // reference, hence the steal.
    py::object as_int = py::reinterpret_steal<py::object>(PyNumber_Long(v));
    if (!as_int) throw py::error_already_set();
    long long out = PyLong_AsLongLong(as_int.ptr());
    // -1 is also a valid result, so only a set error marks failure; 2**63, for example, overflows
    // long long and raises the host's OverflowError here.
    if (out == -1 && PyErr_Occurred()) throw py::error_already_set();
    return out;
}

double arg_float(py::handle value, const char *name) {
    PyObject *v = value.ptr();
    if (!is_real_convertible(value)) raise_arg_type(name, "float", value);
    // PyFloat_AsDouble does the __float__ or __index__ call itself; -1.0 can be a real value, so
    // PyErr_Occurred decides.
    double out = PyFloat_AsDouble(v);
    if (out == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return out;
}

py::object arg_exception(py::handle value, const char *name) {
    // Only instances pass; an exception class such as ValueError itself is refused.
    if (!PyExceptionInstance_Check(value.ptr())) raise_arg_type(name, "BaseException", value);
    return py::reinterpret_borrow<py::object>(value);
}

}  // namespace nodrix
