// UTF-8 text in pure C++: its code points, the host's white-space classes,
// and plain edits done as the host's str methods do them. The text comes
// from host strings (hosttext.hpp makes the views), so it is UTF-8. Should a
// stray byte appear, code_point_at reads it as a code point of its own, one
// byte long; code_point_count and last_chars, which look only for lead bytes,
// fold a stray continuation byte into the code point before it.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nodrix {

inline bool is_continuation_byte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point that starts at byte `at` and the number of bytes it takes.
struct CodePoint {
    char32_t value;
    size_t size;
};
inline CodePoint code_point_at(std::string_view text, size_t at) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1};
    size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (size == 1 || at + size > text.size()) return {lead, 1};
    char32_t value = lead & (0x3F >> (size - 1));
    for (size_t i = 1; i < size; ++i) {
        unsigned char byte = static_cast<unsigned char>(text[at + i]);
        if (!is_continuation_byte(byte)) return {lead, 1};
        value = (value << 6) | (byte & 0x3F);
    }
    return {value, size};
}

// len(text): the number of code points.
inline size_t code_point_count(std::string_view text) {
    size_t count = 0;
    for (char c : text) count += !is_continuation_byte(static_cast<unsigned char>(c));
    return count;
}

// text[:count] and the last `count` code points (text[-count:], but empty for 0).
inline std::string_view first_chars(std::string_view text, size_t count) {
    size_t at = 0;
    for (size_t taken = 0; taken < count && at < text.size(); ++taken) at += code_point_at(text, at).size;
    return text.substr(0, at);
}
inline std::string_view last_chars(std::string_view text, size_t count) {
    size_t at = text.size();
    for (size_t taken = 0; taken < count && at > 0; ++taken) {
        --at;
        while (at > 0 && is_continuation_byte(static_cast<unsigned char>(text[at]))) --at;
    }
    return text.substr(at);
}

// The value of a decimal digit of any script (the host's str.isdecimal()
// characters, as int() reads them), or -1.
inline constexpr std::array<char32_t, 68> DIGIT_ZEROS = {
    0x30,    0x660,   0x6f0,   0x7c0,   0x966,   0x9e6,   0xa66,   0xae6,   0xb66,   0xbe6,   0xc66,   0xce6,
    0xd66,   0xde6,   0xe50,   0xed0,   0xf20,   0x1040,  0x1090,  0x17e0,  0x1810,  0x1946,  0x19d0,  0x1a80,
    0x1a90,  0x1b50,  0x1bb0,  0x1c40,  0x1c50,  0xa620,  0xa8d0,  0xa900,  0xa9d0,  0xa9f0,  0xaa50,  0xabf0,
    0xff10,  0x104a0, 0x10d30, 0x11066, 0x110f0, 0x11136, 0x111d0, 0x112f0, 0x11450, 0x114d0, 0x11650, 0x116c0,
    0x11730, 0x118e0, 0x11950, 0x11c50, 0x11d50, 0x11da0, 0x11f50, 0x16a60, 0x16ac0, 0x16b50, 0x1d7ce, 0x1d7d8,
    0x1d7e2, 0x1d7ec, 0x1d7f6, 0x1e140, 0x1e2f0, 0x1e4f0, 0x1e950, 0x1fbf0,
};
inline int decimal_digit_value(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9' ? static_cast<int>(c - '0') : -1;
    auto above = std::upper_bound(DIGIT_ZEROS.begin(), DIGIT_ZEROS.end(), c);
    char32_t zero = *(above - 1);
    return c - zero < 10 ? static_cast<int>(c - zero) : -1;
}

// True when every byte is ASCII; such a text is changed in case without the
// host's Unicode tables (hosttext.hpp's lower_text and upper_text take the rest).
inline bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
// One of "0".."9"; the digits of other scripts are decimal_digit_value's.
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}
// The ASCII upper case of `text`, written to `out` (text.size() bytes), for a
// writer that owns its buffer (hosttext.hpp writes into a new host str).
inline void ascii_upper_into(std::string_view text, char *out) {
    for (char c : text) *out++ = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline std::string ascii_upper(std::string_view text) {
    std::string out(text.size(), '\0');
    ascii_upper_into(text, out.data());
    return out;
}

// Two white-space rules, which differ in the four separators U+001C..U+001F.
// str.isspace() of one code point (what str.strip() and str.split() drop),
// which counts them:
inline bool is_str_space(char32_t c) {
    if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}
// and the Unicode White_Space property, which does not.
inline bool is_white_space(char32_t c) { return is_str_space(c) && !(c >= 0x1C && c <= 0x1F); }

// text.strip(): without the leading and trailing code points str.isspace() counts.
inline std::string_view stripped(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        CodePoint cp = code_point_at(text, start);
        if (!is_str_space(cp.value)) break;
        start += cp.size;
    }
    size_t end = text.size();
    while (end > start) {
        std::string_view last = last_chars(text.substr(start, end - start), 1);
        if (!is_str_space(code_point_at(last, 0).value)) break;
        end -= last.size();
    }
    return text.substr(start, end - start);
}

// A value as one line of a report shows it. A hand-made file's or a model's
// text may hold line breaks and terminal controls; shown as they stand they
// would start lines that read as the report's own, or rewrite the terminal.
// Every character that a terminal or str.splitlines() reads as a break or a
// control (C0, DEL, C1, U+2028, U+2029) shows as a blank; the rest stands.
inline std::string on_one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        CodePoint c = code_point_at(text, at);
        if (c.value < 0x20 || (c.value >= 0x7F && c.value <= 0x9F) || c.value == 0x2028 || c.value == 0x2029)
            out.push_back(' ');
        else
            out.append(text.substr(at, c.size));
        at += c.size;
    }
    return out;
}

// text.replace(what, with): every occurrence, left to right, without
// looking again inside what was put in. An empty `what` occurs before each
// code point and at the end, as in the host ("ab".replace("", "-") is "-a-b-").
inline std::string replace_all(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    out.reserve(text.size());
    if (what.empty()) {
        for (size_t at = 0; at < text.size();) {
            size_t size = code_point_at(text, at).size;
            out.append(with);
            out.append(text.substr(at, size));
            at += size;
        }
        out.append(with);
        return out;
    }
    size_t start = 0;
    for (size_t found; (found = text.find(what, start)) != std::string_view::npos; start = found + what.size()) {
        out.append(text.substr(start, found - start));
        out.append(with);
    }
    out.append(text.substr(start));
    return out;
}

// separator.join(pieces), of strings or views.
template <typename Text>
std::string joined(const std::vector<Text> &pieces, std::string_view separator) {
    size_t size = pieces.empty() ? 0 : (pieces.size() - 1) * separator.size();
    for (const Text &piece : pieces) size += std::string_view(piece).size();
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) out.append(separator);
        out.append(pieces[i]);
    }
    return out;
}

// A hash of texts that also looks up by view, so a map keyed by std::string
// is searched without making a string: std::unordered_map<std::string, V,
// TextHash, std::equal_to<>>.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace nodrix
