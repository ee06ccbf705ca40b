/*
 * Converts between host str objects and UTF-8 bytes, and wraps a few host string operations with
 * error checks. Utf8View reads a str's UTF-8 without copying when it encodes cleanly, and
 * otherwise copies an encoding whose lone surrogates are kept, escaped or refused by policy.
 * decoded_text and host_text go the other way, with replacement or surrogatepass. The case
 * functions take an ASCII fast path and otherwise defer to the host's lower() and upper().
 */
#include "nodrix/hosttext.hpp"

#include "nodrix/strings.hpp"

namespace nodrix {

Utf8View::Utf8View(py::handle text, LoneSurrogates policy) : held_(py::reinterpret_borrow<py::object>(text)) {
    Py_ssize_t size = 0;
    // PyUnicode_AsUTF8AndSize caches the encoding inside the str, so the pointer stays valid while
    // held_ keeps the str alive.
    if (const char *data = PyUnicode_AsUTF8AndSize(text.ptr(), &size)) {
        data_ = data;
        size_ = static_cast<size_t>(size);
        return;
    }
    if (policy == LoneSurrogates::refuse) throw py::error_already_set();
    PyErr_Clear();
    const char *errors = policy == LoneSurrogates::keep ? "surrogatepass" : "backslashreplace";
    py::object bytes = py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(text.ptr(), "utf-8", errors));
    if (!bytes) throw py::error_already_set();
    copy_.assign(PyBytes_AS_STRING(bytes.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.ptr())));
    copied_ = true;
}

std::string utf8(py::handle text) { return std::string(Utf8View(text, LoneSurrogates::escape).text()); }

py::str decoded_text(std::string_view bytes) {
    // "replace" turns each invalid byte sequence into U+FFFD, so bad input does not fail the
    // decode.
    PyObject *text = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "replace");
    if (!text) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

py::str host_text(std::string_view text) {
    // surrogatepass reverses the keep policy: the three bytes of a lone surrogate decode back into
    // it.
    PyObject *made = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass");
    if (!made) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(made);
}

PyObject *interned(std::string_view text) {
    PyObject *made = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (!made) throw py::error_already_set();
    // The caller owns the returned reference; interning may swap made for an existing equal
    // string.
    PyUnicode_InternInPlace(&made);
    return made;
}

std::string lower_text(std::string_view text) {
    if (is_ascii(text)) return ascii_lower(text);
    return std::string(Utf8View(host_text(text).attr("lower")(), LoneSurrogates::keep).text());
}

std::string upper_text(std::string_view text) {
    if (is_ascii(text)) return ascii_upper(text);
    // Non-ASCII text goes through the host so full Unicode case rules apply; 'ß' upper-cases to
    // 'SS', changing the length.
    return std::string(Utf8View(host_text(text).attr("upper")(), LoneSurrogates::keep).text());
}

py::str upper_text(py::handle text, std::string_view prefix) {
    PyObject *given = text.ptr();
    // Only an ASCII str with an ASCII prefix takes the direct path; anything else concatenates the
    // prefix with text.upper().
    if (!PyUnicode_Check(given) || !PyUnicode_IS_ASCII(given) || !is_ascii(prefix))
        return py::reinterpret_steal<py::str>(text_concat(py::str(prefix), text.attr("upper")()).release());
    Py_ssize_t length = PyUnicode_GET_LENGTH(given);
    // A maximum character of 127 makes a compact ASCII string holding one byte per character,
    // which is what lets the bytes be written straight into its data.
    PyObject *made = PyUnicode_New(static_cast<Py_ssize_t>(prefix.size()) + length, 127);
    if (!made) throw py::error_already_set();
    auto *out = static_cast<char *>(PyUnicode_DATA(made));
    prefix.copy(out, prefix.size());
    ascii_upper_into({static_cast<const char *>(PyUnicode_DATA(given)), static_cast<size_t>(length)},
                     out + prefix.size());
    return py::reinterpret_steal<py::str>(made);
}

bool starts_with(py::handle text, py::handle prefix) {
    // Direction -1 matches at the start of the text, +1 at its end.
    return PyUnicode_Tailmatch(text.ptr(), prefix.ptr(), 0, PY_SSIZE_T_MAX, -1) == 1;
}

bool ends_with(py::handle text, py::handle suffix) {
    return PyUnicode_Tailmatch(text.ptr(), suffix.ptr(), 0, PY_SSIZE_T_MAX, +1) == 1;
}

py::object text_slice(py::handle text, Py_ssize_t start, Py_ssize_t end) {
    PyObject *part = PyUnicode_Substring(text.ptr(), start, end);
    if (!part) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(part);
}

py::object text_slice(py::handle text, Py_ssize_t start) {
    return text_slice(text, start, PyUnicode_GET_LENGTH(text.ptr()));
}

py::object text_concat(py::handle text, py::handle tail) {
    PyObject *both = PyUnicode_Concat(text.ptr(), tail.ptr());
    if (!both) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(both);
}

Py_ssize_t last_index_of(py::handle text, Py_UCS4 ch) {
    // Direction -1 searches from the end, so the last occurrence is found; -1 means absent and -2
    // an error.
    Py_ssize_t at = PyUnicode_FindChar(text.ptr(), ch, 0, PyUnicode_GET_LENGTH(text.ptr()), -1);
    if (at == -2) throw py::error_already_set();
    return at;
}

}  // namespace nodrix
