// Numbers written as text, read without the host by the rule each caller
// needs; each reader is named for its rule. Pure C++.
//
// The ASCII rule (`ascii_int`, `ascii_float`), for settings values and the
// process IDs in a tool's output: surrounding ASCII white space and one sign,
// then ASCII digits (for a float also a point, an exponent, "inf", "infinity"
// or "nan" in any case). Stricter than the host's int() and float(), which
// also take digit-group underscores ("1_000") and the digits and spaces of
// other scripts, and int() any number of digits (ascii_int stops at 64 bits).
//
// The grouped rule (`grouped_float`), for the history values a release's
// summary judges: the ASCII rule, with "_" allowed between two digits as the
// host's float() allows it.
//
// The host's own float() (`float_text_kind`): which texts the plain C++ read
// of `plain_float` answers as the host would, which only the host can read,
// and which it refuses.
//
// The decimal rule (`decimal_float`), for the figures of pull progress: ASCII
// digits with an optional point and fraction ("12", "0.5"), nothing around
// them, read as the host's float() reads them, however many digits.
#pragma once

#include "nodrix/strings.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

namespace nodrix {

// The text without its leading and trailing ASCII white space, as int() and
// float() skip it: str.isspace() also counts \x1c-\x1f, which they refuse.
std::string_view trim_blanks(std::string_view text);

// The numeral of a decimal integer by the ASCII rule, of any length: the text
// without its surrounding white space, one sign and the digits; nullopt for any other text.
std::optional<std::string_view> ascii_int_numeral(std::string_view text);

// A decimal integer by the ASCII rule; nullopt for any other text or one beyond 64 bits.
std::optional<long long> ascii_int(std::string_view text);

// A float by the ASCII rule; nullopt for any other text.
std::optional<double> ascii_float(std::string_view text);

// A float by the grouped rule; nullopt for any other text.
std::optional<double> grouped_float(std::string_view text);

// A float by the decimal rule; nullopt for any other text.
std::optional<double> decimal_float(std::string_view text);

// The two readers of the host's own float() are inline: the history reader
// asks them of every field it reads.
namespace numtext_detail {

// Whether the host's float() may read a text that begins with `c`: a sign, a
// digit, a point, inf or nan, white space, or any non-ASCII character (the
// digits and spaces of other scripts).
inline bool may_start_number(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80 || is_ascii_digit(c)) return true;
    switch (c) {
    case '+':
    case '-':
    case '.':
    case 'i':
    case 'I':
    case 'n':
    case 'N': return true;
    default: return is_str_space(u);
    }
}

// Characters that only the host's float() can judge: white space (it skips
// most, and refuses \x1c-\x1f), digit-group underscores and anything
// non-ASCII (other scripts' digits and spaces).
inline bool host_only(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || c == '_' || is_str_space(u);
}

}  // namespace numtext_detail

// How the host's float() takes a text: a plain numeral ([+-] digits [.
// digits] [e [+-] digits], with a mantissa digit and nothing around it), one
// only the host can tell (white space, underscores, other scripts' digits,
// inf, nan), or a refusal.
enum class FloatText { plain, host_only, refused };

inline FloatText float_text_kind(std::string_view text) {
    if (text.empty() || !numtext_detail::may_start_number(text[0])) return FloatText::refused;
    size_t i = 0, n = text.size(), digits = 0;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t word = i;
    for (; i < n && is_ascii_digit(text[i]); ++i) ++digits;
    if (i < n && text[i] == '.')
        for (++i; i < n && is_ascii_digit(text[i]); ++i) ++digits;
    bool plain = digits > 0;
    if (plain && i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponent = 0;
        for (; i < n && is_ascii_digit(text[i]); ++i) ++exponent;
        plain = exponent > 0;
    }
    if (plain && i == n) return FloatText::plain;
    // Everything before `i` is ASCII numeral text; what follows decides.
    if (std::any_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), numtext_detail::host_only))
        return FloatText::host_only;
    std::string_view rest = text.substr(word);
    auto spells = [rest](std::string_view lower) {
        return rest.size() == lower.size() && std::equal(rest.begin(), rest.end(), lower.begin(), [](char c, char l) {
                   return std::tolower(static_cast<unsigned char>(c)) == l;
               });
    };
    return spells("inf") || spells("infinity") || spells("nan") ? FloatText::host_only : FloatText::refused;
}

// The value of a text float_text_kind calls plain; nullopt in the rare case
// the C++ read cannot place it (the host must then read it).
inline std::optional<double> plain_float(std::string_view text) {
    std::string_view digits = !text.empty() && text[0] == '+' ? text.substr(1) : text;
    double value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc() && end == digits.data() + digits.size()) return value;
    return std::nullopt;
}

}  // namespace nodrix
