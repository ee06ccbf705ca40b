// Raising host exceptions from C++: every new exception a module raises is
// raised here, with a complete message.
//
// Misuse and unrecoverable conditions raise the host's own exception kind
// (ValueError, RuntimeError, TypeError, or a host class such as
// LLMUnavailableError). The message is UTF-8 built in C++; bytes that are not
// UTF-8 are replaced rather than turning the error into another one. An error
// the host has already set (a host call that failed) is not raised again but
// passed on, as py::error_already_set.
#pragma once

#include <pybind11/pybind11.h>

#include <string_view>

namespace nodrix {
namespace py = pybind11;

// kind(message), built and not raised: for a routine that hands an error
// back to the operation that raises it.
py::object make_error(py::handle kind, std::string_view message);

// raise kind(message)
[[noreturn]] void raise(py::handle kind, std::string_view message);

// raise kind(*args), for an error whose arguments are not one UTF-8 message:
// the host's errno errors, (code, text), or a message holding host text as it
// is, lone surrogates included.
[[noreturn]] void raise_args(py::handle kind, const py::tuple &args);

// raise kind(message) from cause, where cause is the error being handled.
[[noreturn]] void raise_from(py::error_already_set &cause, py::handle kind, std::string_view message);

// raise error from cause, for an exception object built elsewhere.
[[noreturn]] void raise_object_from(py::handle error, py::error_already_set &cause);

}  // namespace nodrix
