/*
 * Raises host exceptions from C++ by setting the host's error indicator and throwing
 * error_already_set. Messages are decoded from UTF-8, and raise_from chains the caught error as
 * both cause and context.
 */
#include "nodrix/errors.hpp"

#include "nodrix/hosttext.hpp"

namespace nodrix {

py::object make_error(py::handle kind, std::string_view message) { return kind(decoded_text(message)); }

void raise(py::handle kind, std::string_view message) {
    // Invalid UTF-8 in the message becomes U+FFFD instead of failing the raise.
    py::set_error(kind, decoded_text(message));
    throw py::error_already_set();
}

void raise_args(py::handle kind, const py::tuple &args) {
    py::set_error(kind, args);
    throw py::error_already_set();
}

void raise_from(py::error_already_set &cause, py::handle kind, std::string_view message) {
    raise_object_from(make_error(kind, message), cause);
}

void raise_object_from(py::handle error, py::error_already_set &cause) {
    // The context is the error being handled, as the host's own `raise ... from` leaves it.
    const py::object &caught = cause.value();
    error.attr("__cause__") = caught;
    error.attr("__context__") = caught;
    py::set_error(py::type::handle_of(error), error);
    throw py::error_already_set();
}

}  // namespace nodrix
