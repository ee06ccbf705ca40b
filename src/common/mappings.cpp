#include "nodrix/mappings.hpp"

namespace nodrix {

py::dict plain_dict(py::handle value) {
    // py::dict(value) would hand a dict back as it is, not a copy.
    PyObject *copy = PyObject_CallOneArg(reinterpret_cast<PyObject *>(&PyDict_Type), value.ptr());
    if (!copy) throw py::error_already_set();
    return py::reinterpret_steal<py::dict>(copy);
}

py::object member(py::handle mapping, const char *key) {
    py::object value = py::reinterpret_steal<py::object>(PyObject_GetItem(mapping.ptr(), py::str(key).ptr()));
    if (!value) throw py::error_already_set();
    return value;
}

}  // namespace nodrix
