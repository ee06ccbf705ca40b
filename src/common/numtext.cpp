/*
 * Parses number text trimmed of ASCII blanks into long long or double, nullopt where refused;
 * grouped_float allows underscores between digits and decimal_float takes only digits with an
 * optional fraction.
 */
#include "nodrix/numtext.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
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
    // So "+-1" and "--1" are refused, while a lone "+" passes here and is refused by the caller's
    // emptiness check.
    return s.empty() || (s[0] != '+' && s[0] != '-');
}

}  // namespace

std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\v\f\r";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::optional<std::string_view> ascii_int_numeral(std::string_view text) {
    std::string_view numeral = trim_blanks(text);
    std::string_view s = numeral;
    bool negative = false;
    if (!take_sign(s, negative) || s.empty()) return std::nullopt;
    // Only ASCII digits may follow the sign: "1e3", "1.0" and "0x1f" are refused, while "  -42\n"
    // returns "-42".
    if (!std::all_of(s.begin(), s.end(), is_ascii_digit)) return std::nullopt;
    return numeral;
}

std::optional<long long> ascii_int(std::string_view text) {
    auto numeral = ascii_int_numeral(text);
    if (!numeral) return std::nullopt;
    std::string_view s = *numeral;
    bool negative = false;
    take_sign(s, negative);
    unsigned long long magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    // Past the unsigned long long range from_chars reports result_out_of_range, which is refused
    // here.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    constexpr unsigned long long largest = 9223372036854775807ULL;
    // A negative magnitude may be one larger, so "-9223372036854775808" is accepted and
    // "9223372036854775808" is refused.
    if (magnitude > largest + (negative ? 1 : 0)) return std::nullopt;
    // The unsigned negation wraps, so the cast gives the most negative long long for that one
    // extra magnitude.
    return negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
}

std::optional<double> ascii_float(std::string_view text) {
    std::string_view s = trim_blanks(text);
    bool negative = false;
    // from_chars also reads "nan(...)", which the host refuses.
    if (!take_sign(s, negative) || s.empty() || s.find('(') != std::string_view::npos) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (end != s.data() + s.size() || (ec != std::errc() && ec != std::errc::result_out_of_range)) return std::nullopt;
    // Out of range, from_chars leaves the value alone; strtod gives the host's inf or 0.
    if (ec == std::errc::result_out_of_range) value = std::strtod(std::string(s).c_str(), nullptr);
    // Negating after parsing keeps the sign on zero too: "-0" gives -0.0.
    return negative ? -value : value;
}

std::optional<double> grouped_float(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '_') {
            plain.push_back(text[i]);
        } else if (i == 0 || i + 1 == text.size() || !is_ascii_digit(text[i - 1]) || !is_ascii_digit(text[i + 1])) {
            return std::nullopt;
        }
    }
    return ascii_float(plain);
}

std::optional<double> decimal_float(std::string_view text) {
    size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    auto digits = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), is_ascii_digit);
    };
    // Both sides of a point need at least one digit: "1.5" and "12" pass, while "1.", ".5", "-1"
    // and "1e3" are refused.
    if (!digits(whole) || (point != std::string_view::npos && !digits(fraction))) return std::nullopt;
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Beyond the double range the host reads infinity, or zero for a vanishing fraction.
    if (ec == std::errc::result_out_of_range) {
        bool whole_part = whole.find_first_not_of('0') != std::string_view::npos;
        // When the reading falls out of range, any nonzero whole digit gives infinity, while "0."
        // followed by a long zero run gives 0.0.
        return whole_part ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
}

}  // namespace nodrix
