#include "answer_text.hpp"

namespace certification {

namespace {

constexpr std::u32string_view FENCE = U"```";
constexpr std::u32string_view LANGUAGE = U"json";

}  // namespace

std::optional<Span> fenced_block(std::u32string_view text) {
    // Only the first fence can open the block: a later one finds fewer
    // closing fences after it. White space after the language word needs no
    // skipping, as the caller trims the stretch.
    size_t open = text.find(FENCE);
    if (open == std::u32string_view::npos) return std::nullopt;
    size_t begin = open + FENCE.size();
    if (text.substr(begin).starts_with(LANGUAGE)) begin += LANGUAGE.size();
    size_t close = text.find(FENCE, begin);
    if (close == std::u32string_view::npos) return std::nullopt;
    return Span{begin, close};
}

std::string not_a_verdict(std::string_view quoted_verdict) {
    return "the model answered " + std::string(quoted_verdict) + ", which is not a verdict";
}

}  // namespace certification
