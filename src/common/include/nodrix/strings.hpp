// Plain text edits on UTF-8 text, done as the host's str methods do them.
// Pure C++.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nodrix {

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

// text[:count]: the first `count` characters (code points, not bytes).
inline std::string_view first_chars(std::string_view text, size_t count) {
    size_t at = 0;
    for (size_t seen = 0; at < text.size(); ++at) {
        bool starts_char = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
        if (starts_char && seen++ == count) break;
    }
    return text.substr(0, at);
}

}  // namespace nodrix
