// Keys of a twin's flat attribute mapping tested as host texts, without a
// call back into the host: the views and the gate report test every key.
#pragma once

#include <pybind11/pybind11.h>

namespace nodrix::twin {
namespace py = pybind11;

// The range suffixes (vocabulary.hpp) as host texts, made once.
struct RangeSuffixTexts {
    py::handle min, nominal, max;
};
const RangeSuffixTexts &range_suffix_texts();

// key.endswith(("_min", "_nominal", "_max")) for a str `key`.
bool has_range_suffix(py::handle key);

}  // namespace nodrix::twin
