// Tests and slices of host texts in code points, without a call back into
// the host (attribute keys are matched by prefix and suffix on hot paths).
// Prefixes and suffixes are host texts the caller makes once.
#pragma once

#include <pybind11/pybind11.h>

namespace nodrix {
namespace py = pybind11;

// A host text made once, interned, for the words and keys a hot path
// compares or writes; callers keep it in a function-local static. It lives
// as long as the process and is never released: the interpreter may finalise
// before static destructors run.
PyObject *interned(const char *text);

// text.startswith(prefix) and text.endswith(suffix) for a str `text`.
bool starts_with(py::handle text, py::handle prefix);
bool ends_with(py::handle text, py::handle suffix);

// text[start:end] for a str `text`, with indexes inside it.
py::object text_slice(py::handle text, Py_ssize_t start, Py_ssize_t end);
py::object text_slice(py::handle text, Py_ssize_t start);

// text + tail for two strs.
py::object text_concat(py::handle text, py::handle tail);

// text.rfind(ch): the code-point index of the last `ch`, or -1.
Py_ssize_t last_index_of(py::handle text, Py_UCS4 ch);

}  // namespace nodrix
