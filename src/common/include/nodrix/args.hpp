// Strict argument checks shared by every module.
//
// Text, mapping and list arguments accept exactly `str`, `dict` and `list`
// (subclasses are refused); a refused value raises the host's TypeError
//   "Argument '<name>' has incorrect type (expected <type>, got <type>)"
// before the operation does any work. Number arguments take what the host's
// int() or float() takes (see arg_int and arg_float); int() truncates toward zero.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace nodrix {
namespace py = pybind11;

[[noreturn]] void raise_arg_type(const char *name, const char *expected, py::handle got);

// The host's TypeError for a value an operation hands back (or keeps) that is
// not of the kind it answers: "Expected <type>, got <type>".
[[noreturn]] void raise_result_type(const char *expected, py::handle got);

py::str arg_str(py::handle value, const char *name);
py::dict arg_dict(py::handle value, const char *name);
py::list arg_list(py::handle value, const char *name);

// The same checks for arguments declared "or None": None passes through unchanged.
py::object arg_str_or_none(py::handle value, const char *name);
py::object arg_dict_or_none(py::handle value, const char *name);
py::object arg_list_or_none(py::handle value, const char *name);

// int(value), truncated toward zero: a bool, int or float, or an object with
// __int__ or __index__. A value that is no number (text, bytes, a complex
// number, None, ...) raises the TypeError naming "int". An object with only
// __float__ passes that check, and int() itself refuses it with its own
// TypeError; a value past long long's range (or nan) fails with the host's
// own error too.
long long arg_int(py::handle value, const char *name);

// float(value): a bool, int or float, or an object with __float__ or
// __index__. A value that is no number raises the TypeError naming "float";
// an object with only __int__ passes that check, and the host's conversion
// refuses it with its own TypeError.
double arg_float(py::handle value, const char *name);

// An exception instance (BaseException or below), as an error to translate.
py::object arg_exception(py::handle value, const char *name);

// What arg_int and arg_float take: anything the number protocol converts, less
// texts and byte strings (which spell numbers but are not numbers) and complex
// numbers (which have no order).
bool is_real_convertible(py::handle value);

bool is_exact_str(py::handle value);
bool is_exact_dict(py::handle value);
bool is_exact_list(py::handle value);

}  // namespace nodrix
