// The API key as the HTTP layer takes it and as texts that echo it spell it.
// Pure C++ on UTF-8 text.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cloudchat {

// Why `key` cannot go into a header as it is (the HTTP layer would refuse it
// and quote the key in its error), or nothing when it can.
inline std::optional<std::string_view> key_flaw(std::string_view key) {
    if (key.find_first_of("\r\n") != std::string_view::npos) return "holds a line end";
    for (unsigned char c : key) {
        if (c < 0x20 || c == 0x7f) return "holds a control character";
        if (c >= 0x80) return "holds a character outside ASCII";
    }
    if (!key.empty() && key.back() == ' ') return "ends with a space";
    return std::nullopt;
}

// How a text may be written where a message shows it.
enum class Spelling {
    literal_single,  // inside the host's literal of a text in single quotes
    literal_double,  // ... in double quotes
    bytes_single,    // inside the host's literal of its UTF-8 bytes, single quotes
    json,            // inside a JSON string
    json_slashes,    // ... by an encoder that also escapes "/"
};

inline std::string spelled(std::string_view text, Spelling how) {
    static constexpr char HEX[] = "0123456789abcdef";
    bool json = how == Spelling::json || how == Spelling::json_slashes;
    char quote = how == Spelling::literal_single || how == Spelling::bytes_single ? '\'' : '"';
    std::string out;
    for (unsigned char c : text) {
        if (c == '\\' || c == static_cast<unsigned char>(quote)) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '/' && how == Spelling::json_slashes) {
            out += "\\/";
        } else if (c == '\n' || c == '\r' || c == '\t') {
            out += '\\';
            out += c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
        } else if (json && (c == '\b' || c == '\f')) {
            out += c == '\b' ? "\\b" : "\\f";
        } else if (c < 0x20 || (c == 0x7f && !json) || (c >= 0x80 && how == Spelling::bytes_single)) {
            out += json ? "\\u00" : "\\x";
            out += HEX[c >> 4];
            out += HEX[c & 0xf];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Every spelling of `key` to blank out of a text, the longest first.
inline std::vector<std::string> key_spellings(std::string_view key) {
    std::vector<std::string> out{std::string(key)};
    for (Spelling how : {Spelling::literal_single, Spelling::literal_double, Spelling::bytes_single, Spelling::json,
                         Spelling::json_slashes})
        out.push_back(spelled(key, how));
    std::sort(out.begin(), out.end(), [](const std::string &a, const std::string &b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace cloudchat
