/*
 * Small conversions between host values and doubles. float_object applies the host's float
 * conversion and raises its error on failure, float_value reads the result's double, and
 * is_scalar_value rejects None, dicts and lists, subclasses included.
 */
#include "nodrix/values.hpp"

namespace nodrix {

py::object float_object(py::handle value) {
    py::object converted = py::reinterpret_steal<py::object>(PyNumber_Float(value.ptr()));
    if (!converted) throw py::error_already_set();
    return converted;
}

double float_value(py::handle value) { return PyFloat_AS_DOUBLE(float_object(value).ptr()); }

bool is_scalar_value(py::handle value) {
    return !value.is_none() && !py::isinstance<py::dict>(value) && !py::isinstance<py::list>(value);
}

py::object float_or_none(const std::optional<double> &value) {
    if (!value) return py::none();
    return py::float_(*value);
}

}  // namespace nodrix
