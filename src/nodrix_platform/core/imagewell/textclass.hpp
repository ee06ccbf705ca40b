// The host's str character classes, read over UTF-8 text: white space as
// str.isspace() and the regular-expression class \s see it, decimal digits as
// str.isdecimal() and \d see them, and lower-casing as str.lower() does it for
// the ASCII words the container tool's output is searched for. Pure C++.
#pragma once

#include <string>
#include <string_view>

namespace imagewell {

// The code point that starts at byte `at` and the number of bytes it takes.
// Text comes from host strings, so it is valid UTF-8; a stray byte reads as
// itself, one byte long.
struct CodePoint {
    char32_t value;
    size_t size;
};
CodePoint code_point_at(std::string_view text, size_t at);

// The start of the character that holds byte `at`: `at` itself unless it is
// inside a multi-byte sequence (a cut there would split the character).
size_t char_start(std::string_view text, size_t at);

// str.isspace() of one code point.
bool is_space(char32_t c);

// The digit value of a decimal digit of any script (str.isdecimal()), -1 for
// any other code point.
int decimal_value(char32_t c);

// A control character (Unicode category Cc).
bool is_control(char32_t c);

// str.strip() with no argument.
std::string_view strip(std::string_view text);

// True when `needle` (lower-case ASCII) occurs in text.lower().
bool lowered_contains(std::string_view text, std::string_view needle);

// text[:count] and text[-count:], counted in code points.
std::string_view first_chars(std::string_view text, size_t count);
std::string_view last_chars(std::string_view text, size_t count);

}  // namespace imagewell
