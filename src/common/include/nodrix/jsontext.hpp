// JSON text written through the host's own encoder (json.dumps), with object
// keys sorted at every level and every character outside ASCII escaped, so a
// value has exactly one text. What differs between callers is a choice each
// of them must keep, because the bytes are stored or signed:
//   - spacing: no blanks between tokens, or the encoder's default ", "/": ";
//   - values JSON cannot hold (NaN, the infinities, objects it does not know):
//     refused, or written as the encoder writes NaN and as their str() text.
#pragma once

#include <pybind11/pybind11.h>

namespace nodrix {
namespace py = pybind11;

enum class JsonSpacing {
    compact,  // "," and ":"
    spaced,   // ", " and ": "
};

enum class JsonValues {
    strict,   // NaN, the infinities and unknown objects raise the encoder's error
    as_text,  // NaN and the infinities as NaN/Infinity, unknown objects as their str()
};

py::str sorted_json(py::handle value, JsonSpacing spacing, JsonValues values);

}  // namespace nodrix
