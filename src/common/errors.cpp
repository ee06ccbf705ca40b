#include "nodrix/errors.hpp"

#include "nodrix/hosttext.hpp"

namespace nodrix {

py::object make_error(py::handle kind, std::string_view message) { return kind(decoded_text(message)); }

void raise(py::handle kind, std::string_view message) {
    PyErr_SetObject(kind.ptr(), decoded_text(message).ptr());
    throw py::error_already_set();
}

void raise_args(py::handle kind, const py::tuple &args) {
    PyErr_SetObject(kind.ptr(), args.ptr());
    throw py::error_already_set();
}

void raise_from(py::error_already_set &cause, py::handle kind, std::string_view message) {
    raise_object_from(make_error(kind, message), cause);
}

void raise_object_from(py::handle error, py::error_already_set &cause) {
    // The context is the error being handled, as the host's own `raise ... from` leaves it.
    py::object caught = cause.value();
    PyException_SetCause(error.ptr(), caught.inc_ref().ptr());
    PyException_SetContext(error.ptr(), caught.inc_ref().ptr());
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

}  // namespace nodrix
