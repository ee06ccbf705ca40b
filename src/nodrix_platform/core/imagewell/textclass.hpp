// The host's str character classes that only the container tool's output
// needs, read over UTF-8 text (code points and white space: strings.hpp):
// control characters, and lower-casing as str.lower() does it for the ASCII
// words the output is searched for. Pure C++.
#pragma once

#include "nodrix/strings.hpp"

#include <string>
#include <string_view>

namespace imagewell {

// The start of the character that holds byte `at`: `at` itself unless it is
// inside a multi-byte sequence (a cut there would split the character).
size_t char_start(std::string_view text, size_t at);

// A control character (Unicode category Cc).
bool is_control(char32_t c);

// True when `needle` (lower-case ASCII) occurs in text.lower().
bool lowered_contains(std::string_view text, std::string_view needle);

}  // namespace imagewell
