/*
 * Turns host values into the text the host itself would print. float_repr rebuilds a float's repr
 * from its shortest round-trip digits. The fixed and exponent formatters go through printf.
 * text_form and text_value take a fast path chosen by exact type before falling back to the host's
 * str(). fixed_form and text_form send values of other types back into the host, so they can raise
 * host errors.
 */
#include "nodrix/textform.hpp"

#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace nodrix {

namespace {

namespace host {
inline constexpr HostName builtins_format{"builtins", "format"};
}  // namespace host

}  // namespace

// Reads the shortest round-trip digits and the exponent, then lays them out plainly for exponents
// -4 to 15 and in exponent form otherwise. For example, 123.0 gives digits "123" and exponent 2,
// so "123.0"; 0.1 gives "0.1"; -0.0 gives "-0.0".
std::string float_repr(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";

    // Shortest round-trip digits, in scientific form: [-]d[.ddd]e[+-]xx
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, res.ptr);

    std::string sign;
    size_t pos = 0;
    if (sci[0] == '-') {
        sign = "-";
        pos = 1;
    }
    size_t epos = sci.find('e');
    std::string digits;
    for (size_t i = pos; i < epos; ++i)
        if (sci[i] != '.') digits.push_back(sci[i]);
    int exp = std::atoi(sci.c_str() + epos + 1);

    // An exponent of 16 and up, or below -4, keeps exponent form with at least two exponent
    // digits: 1e-05 gives "1e-05" and 1e100 gives "1e+100".
    if (exp < -4 || exp >= 16) {
        std::string out = sign + digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        char ebuf[16];
        std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
        return out + ebuf;
    }
    std::string out = sign;
    if (exp < 0) {
        // A negative exponent e puts -e-1 zeros after the point: 0.00012 has exponent -4, so "0."
        // then "000" then "12".
        out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
    } else {
        size_t int_len = static_cast<size_t>(exp) + 1;
        // Digits shorter than the integer part are padded with zeros and given ".0", so 1.5e3
        // (digits "15", integer length 4) becomes "1500.0".
        if (digits.size() <= int_len) {
            out += digits + std::string(int_len - digits.size(), '0') + ".0";
        } else {
            out += digits.substr(0, int_len) + "." + digits.substr(int_len);
        }
    }
    return out;
}

namespace {

// The first call only measures. The second writes into a buffer one char longer for the
// terminator, which is then dropped. fmt takes the precision through "*".
std::string printf_double(const char *fmt, int precision, double v) {
    int n = std::snprintf(nullptr, 0, fmt, precision, v);
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::snprintf(buf.data(), buf.size(), fmt, precision, v);
    return std::string(buf.data(), static_cast<size_t>(n));
}

}  // namespace

std::string format_fixed(double v, int precision, bool plus) {
    // The host writes every NaN without its sign bit.
    if (std::isnan(v)) return plus ? "+nan" : "nan";
    return printf_double(plus ? "%+.*f" : "%.*f", precision, v);
}

std::string fixed_form(py::handle value, int precision, bool plus) {
    PyObject *v = value.ptr();
    if (PyFloat_Check(v)) return format_fixed(PyFloat_AS_DOUBLE(v), precision, plus);
    if (PyLong_Check(v)) {
        // The host writes an int in "f" format through its float, with that conversion's OverflowError.
        double d = PyLong_AsDouble(v);
        if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        return format_fixed(d, precision, plus);
    }
    // Any other type goes to the host's format(); for example, precision 2 with plus gives the
    // spec "+.2f".
    std::string format_text = (plus ? "+." : ".") + std::to_string(precision) + "f";
    return utf8(host_attr(host::builtins_format)(value, format_text));
}

std::string format_exp(double v, int precision) {
    if (std::isnan(v)) return "nan";
    return printf_double("%.*e", precision, v);
}

std::string quoted(py::handle text) { return utf8(py::repr(text)); }

std::string quoted(std::string_view text) {
    py::str s(text.data(), text.size());
    return quoted(static_cast<py::handle>(s));
}

// Only exact types take the fast paths. Subclasses, and ints outside long long, go through the
// host's str().
std::string text_form(py::handle value) {
    PyObject *v = value.ptr();
    if (PyUnicode_CheckExact(v)) return utf8(value);
    if (v == Py_None) return "None";
    if (PyBool_Check(v)) return v == Py_True ? "True" : "False";
    if (PyFloat_CheckExact(v)) return float_repr(PyFloat_AS_DOUBLE(v));
    if (PyLong_CheckExact(v)) {
        int overflow = 0;
        long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
        if (!overflow) return std::to_string(n);
    }
    return utf8(py::str(value));
}

// Unlike text_form, str subclasses also come back as their raw text.
std::string text_value(py::handle value) {
    if (py::isinstance<py::str>(value)) return utf8(value);
    return text_form(value);
}

}  // namespace nodrix
