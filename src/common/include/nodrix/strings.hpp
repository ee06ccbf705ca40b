// UTF-8 text in pure C++: its code points, the host's white-space classes,
// and plain edits done as the host's str methods do them. The text comes
// from host strings (hosttext.hpp makes the views), so it is UTF-8; a stray
// byte reads as a code point of its own, one byte long.
#pragma once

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

// text[:count] and text[-count:], counted in code points.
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
// looking again inside what was put in. An empty `what` changes nothing.
inline std::string replace_all(std::string_view text, std::string_view what, std::string_view with) {
    if (what.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    for (size_t found; (found = text.find(what, start)) != std::string_view::npos; start = found + what.size()) {
        out.append(text.substr(start, found - start));
        out.append(with);
    }
    out.append(text.substr(start));
    return out;
}

// separator.join(pieces).
inline std::string joined(const std::vector<std::string> &pieces, std::string_view separator) {
    std::string out;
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
