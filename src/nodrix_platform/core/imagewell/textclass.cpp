#include "textclass.hpp"

#include <algorithm>
#include <array>

namespace imagewell {

namespace {

// The zero of every run of ten decimal digits in the host's Unicode database.
constexpr std::array<char32_t, 68> DIGIT_ZEROS = {
    0x30,    0x660,   0x6f0,   0x7c0,   0x966,   0x9e6,   0xa66,   0xae6,   0xb66,   0xbe6,   0xc66,   0xce6,
    0xd66,   0xde6,   0xe50,   0xed0,   0xf20,   0x1040,  0x1090,  0x17e0,  0x1810,  0x1946,  0x19d0,  0x1a80,
    0x1a90,  0x1b50,  0x1bb0,  0x1c40,  0x1c50,  0xa620,  0xa8d0,  0xa900,  0xa9d0,  0xa9f0,  0xaa50,  0xabf0,
    0xff10,  0x104a0, 0x10d30, 0x11066, 0x110f0, 0x11136, 0x111d0, 0x112f0, 0x11450, 0x114d0, 0x11650, 0x116c0,
    0x11730, 0x118e0, 0x11950, 0x11c50, 0x11d50, 0x11da0, 0x11f50, 0x16a60, 0x16ac0, 0x16b50, 0x1d7ce, 0x1d7d8,
    0x1d7e2, 0x1d7ec, 0x1d7f6, 0x1e140, 0x1e2f0, 0x1e4f0, 0x1e950, 0x1fbf0,
};

}  // namespace

size_t char_start(std::string_view text, size_t at) {
    // A character takes at most four bytes: stray continuation bytes stop the walk.
    for (size_t back = 0; back < 3 && at > 0 && at < text.size() && nodrix::is_continuation_byte(static_cast<unsigned char>(text[at]));
         ++back)
        --at;
    return at;
}

int decimal_value(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9' ? static_cast<int>(c - '0') : -1;
    auto above = std::upper_bound(DIGIT_ZEROS.begin(), DIGIT_ZEROS.end(), c);
    char32_t zero = *(above - 1);
    return c - zero < 10 ? static_cast<int>(c - zero) : -1;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

std::string_view strip(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        nodrix::CodePoint cp = nodrix::code_point_at(text, start);
        if (!nodrix::is_str_space(cp.value)) break;
        start += cp.size;
    }
    size_t end = start;
    for (size_t at = start; at < text.size();) {
        nodrix::CodePoint cp = nodrix::code_point_at(text, at);
        at += cp.size;
        if (!nodrix::is_str_space(cp.value)) end = at;
    }
    return text.substr(start, end - start);
}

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
