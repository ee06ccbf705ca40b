#include "nodrix/numtext.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string>

namespace nodrix {

namespace {

// Splits off one leading sign; false when a second sign follows it.
bool take_sign(std::string_view &s, bool &negative) {
    negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    return s.empty() || (s[0] != '+' && s[0] != '-');
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the host's float() may read a text that begins with `c`: a sign, a
// digit, a point, inf or nan, white space, or any non-ASCII character (the
// digits and spaces of other scripts).
bool may_start_number(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80 || is_digit(c)) return true;
    switch (c) {
    case '+': case '-': case '.': case 'i': case 'I': case 'n': case 'N': return true;
    default: return (u >= 0x09 && u <= 0x0d) || (u >= 0x1c && u <= 0x20);
    }
}

// Characters that only the host's float() reads: blanks, digit-group
// underscores and anything non-ASCII (other scripts' digits and spaces).
bool host_only(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || c == '_' || (u >= 0x09 && u <= 0x0d) || (u >= 0x1c && u <= 0x20);
}

}  // namespace

std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\v\f\r";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::optional<long long> ascii_int(std::string_view text) {
    std::string_view s = trim_blanks(text);
    bool negative = false;
    if (!take_sign(s, negative) || s.empty()) return std::nullopt;
    unsigned long long magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    constexpr unsigned long long largest = 9223372036854775807ULL;
    if (magnitude > largest + (negative ? 1 : 0)) return std::nullopt;
    return negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
}

std::optional<double> ascii_float(std::string_view text) {
    std::string_view s = trim_blanks(text);
    bool negative = false;
    // from_chars also reads "nan(...)", which the host refuses.
    if (!take_sign(s, negative) || s.empty() || s.find('(') != std::string_view::npos) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (end != s.data() + s.size() || (ec != std::errc() && ec != std::errc::result_out_of_range))
        return std::nullopt;
    // Out of range, from_chars leaves the value alone; strtod gives the host's inf or 0.
    if (ec == std::errc::result_out_of_range) value = std::strtod(std::string(s).c_str(), nullptr);
    return negative ? -value : value;
}

std::optional<double> grouped_float(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '_') {
            plain.push_back(text[i]);
        } else if (i == 0 || i + 1 == text.size() || !is_digit(text[i - 1]) || !is_digit(text[i + 1])) {
            return std::nullopt;
        }
    }
    return ascii_float(plain);
}

FloatText float_text_kind(std::string_view text) {
    if (text.empty() || !may_start_number(text[0])) return FloatText::refused;
    size_t i = 0, n = text.size(), digits = 0;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t word = i;
    for (; i < n && is_digit(text[i]); ++i) ++digits;
    if (i < n && text[i] == '.')
        for (++i; i < n && is_digit(text[i]); ++i) ++digits;
    bool plain = digits > 0;
    if (plain && i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponent = 0;
        for (; i < n && is_digit(text[i]); ++i) ++exponent;
        plain = exponent > 0;
    }
    if (plain && i == n) return FloatText::plain;
    // Everything before `i` is ASCII numeral text; what follows decides.
    if (std::any_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), host_only)) return FloatText::host_only;
    std::string_view rest = text.substr(word);
    auto spells = [rest](std::string_view lower) {
        return rest.size() == lower.size() &&
               std::equal(rest.begin(), rest.end(), lower.begin(),
                          [](char c, char l) { return std::tolower(static_cast<unsigned char>(c)) == l; });
    };
    return spells("inf") || spells("infinity") || spells("nan") ? FloatText::host_only : FloatText::refused;
}

std::optional<double> plain_float(std::string_view text) {
    std::string_view digits = !text.empty() && text[0] == '+' ? text.substr(1) : text;
    double value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc() && end == digits.data() + digits.size()) return value;
    return std::nullopt;
}

}  // namespace nodrix
