// The host's text forms of values, shared by every message and rendered line.
//
// Numbers are formatted in C++ (they sit on hot paths such as history lines)
// and match the host's repr()/format() exactly; tests hold them against the
// host over a table of values.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace nodrix {
namespace py = pybind11;

// repr(float): the shortest text that reads back; ".0" after a whole number;
// exponent form below 1e-4 and from 1e16; "nan", "inf", "-inf".
std::string float_repr(double v);

// format(v, ".<precision>f") and, with plus, format(v, "+.<precision>f").
std::string format_fixed(double v, int precision, bool plus = false);

// format(value, ".<precision>f") and format(value, "+.<precision>f") of a
// host value: an int or float (truth values included) is written here; any
// other kind goes to the host's format(), which writes it or raises its own
// error (a text: ValueError "Unknown format code 'f' ...").
std::string fixed_form(py::handle value, int precision, bool plus = false);

// format(v, ".<precision>e").
std::string format_exp(double v, int precision);

// repr(str): the quoted form of a text.
std::string quoted(std::string_view text);
std::string quoted(py::handle text);

// An object's str(): a (str, Enum) member gives "Word.AERO" (text_value: "aero").
// The text form of a host value: a str unchanged, an int in decimal, a float
// as float_repr, True/False, None; anything else as str() gives it, a str
// subclass included (its own __str__ decides, as in an f-string).
std::string text_form(py::handle value);

// A str's own value: a (str, Enum) member gives "aero" (text_form: "Word.AERO").
// The text of a value read as text (a key, a name, an address): a str by its
// value, a str subclass's too (an enum's word is its value, whatever its
// __str__ says, as comparisons and parsers read it); anything else as str()
// gives it. Lone surrogates are escaped, as in text_form.
std::string text_value(py::handle value);

}  // namespace nodrix
