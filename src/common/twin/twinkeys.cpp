/*
 * Checks whether a key ends with the minimum, nominal or maximum range suffix. The three interned
 * suffix texts are built once, on the first call, and shared after that.
 */
#include "nodrix/twin/twinkeys.hpp"

#include "nodrix/hosttext.hpp"
#include "nodrix/twin/vocabulary.hpp"

namespace nodrix::twin {

const RangeSuffixTexts &range_suffix_texts() {
    static const RangeSuffixTexts texts{interned(MIN_SUFFIX), interned(NOMINAL_SUFFIX), interned(MAX_SUFFIX)};
    return texts;
}

bool has_range_suffix(py::handle key) {
    const RangeSuffixTexts &s = range_suffix_texts();
    return ends_with(key, s.min) || ends_with(key, s.nominal) || ends_with(key, s.max);
}

}  // namespace nodrix::twin
