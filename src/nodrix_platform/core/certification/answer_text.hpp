// Reading a model's answer: where JSON wrapped in a fenced block lies, and
// what a finding says when its verdict is outside the vocabulary. Pure C++.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace certification {

// A stretch of a text, in code points: [begin, end).
struct Span {
    size_t begin, end;
};

// The stretch inside the first fenced block of `text`: after three backticks
// and an optional lower-case "json", up to the next three backticks. Prose
// around the block is ignored; none when the text holds no closed block.
std::optional<Span> fenced_block(std::u32string_view text);

// The evidence of a finding whose verdict, quoted as a text literal, is not a verdict.
std::string not_a_verdict(std::string_view quoted_verdict);

}  // namespace certification
