#include "textclass.hpp"

namespace imagewell {

size_t char_start(std::string_view text, size_t at) {
    // A character takes at most four bytes: stray continuation bytes stop the walk.
    for (size_t back = 0;
         back < 3 && at > 0 && at < text.size() && nodrix::is_continuation_byte(static_cast<unsigned char>(text[at]));
         ++back)
        --at;
    return at;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

bool lowered_contains(std::string_view text, std::string_view needle) {
    // Only two code points lower to ASCII letters outside ASCII itself: the
    // Kelvin sign (to "k") and the dotted capital I (to "i" and a combining dot).
    std::string lowered;
    lowered.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        unsigned char byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            lowered += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
            ++at;
            continue;
        }
        nodrix::CodePoint cp = nodrix::code_point_at(text, at);
        if (cp.value == 0x212a)
            lowered += 'k';
        else if (cp.value == 0x130)
            lowered += "i\xcc\x87";
        else
            lowered.append(text.substr(at, cp.size));
        at += cp.size;
    }
    return lowered.find(needle) != std::string::npos;
}

}  // namespace imagewell
