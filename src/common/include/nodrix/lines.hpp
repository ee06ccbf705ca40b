// Splitting text that programs print (tool output, logs) into lines and
// fields, as the host's str.splitlines() and str.split() would. Pure C++.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nodrix {

// The lines of a text, without their line ends. Line feed, carriage return and
// both together always end a line; with all_boundaries also the host's other
// line separators (\v, \f, \x1c-\x1e, U+0085, U+2028, U+2029), as
// str.splitlines() does. A final line end adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text, bool all_boundaries = false);

// The words of a text: the pieces between runs of the code points
// str.isspace() counts, as str.split() gives them.
std::vector<std::string_view> split_words(std::string_view text);

// The non-empty lines of a text split at line feeds, after stripping the whole
// text as str.strip() does (a listing with one name per line).
std::vector<std::string_view> listed_lines(std::string_view text);

// The last `count` lines of a text split at line feeds, joined with "\n".
std::string last_lines(std::string_view text, size_t count);

}  // namespace nodrix
