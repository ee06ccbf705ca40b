/*
 * Splits UTF-8 text into lines or space-separated words as views into the caller's text, so that
 * text must outlive the results.
 */
#include "nodrix/lines.hpp"

#include "nodrix/strings.hpp"

namespace nodrix {

namespace {

// Length of the line separator that starts at `at`, 0 when none does.
size_t separator_length(std::string_view text, size_t at, bool all_boundaries) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    // A carriage return followed by a line feed is one two-byte separator, so "a\r\nb" gives two
    // lines, not three.
    if (c == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    if (c == '\n') return 1;
    if (!all_boundaries) return 0;
    // With all_boundaries, vertical tab, form feed, bytes 0x1c to 0x1e and the multi-byte
    // sequences below also end a line.
    if (c == '\v' || c == '\f' || (c >= 0x1c && c <= 0x1e)) return 1;
    std::string_view rest = text.substr(at);
    if (rest.substr(0, 2) == "\xc2\x85") return 2;
    if (rest.substr(0, 3) == "\xe2\x80\xa8" || rest.substr(0, 3) == "\xe2\x80\xa9") return 3;
    return 0;
}

// The pieces of a text between line feeds, the last one included even when empty.
std::vector<std::string_view> feed_pieces(std::string_view text) {
    // Text with no line feed gives one piece: "" gives [""], while "a\n" gives ["a", ""].
    std::vector<std::string_view> pieces;
    for (;;) {
        size_t end = text.find('\n');
        pieces.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return pieces;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text, bool all_boundaries) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t at = 0; at < text.size();) {
        size_t length = separator_length(text, at, all_boundaries);
        if (length == 0) {
            ++at;
            continue;
        }
        // Each separator closes the current line, so "a\n\nb" gives "a", "", "b".
        lines.push_back(text.substr(start, at - start));
        at += length;
        start = at;
    }
    // A separator at the very end adds no empty line: "a\n" gives ["a"], and "" gives none.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t start = 0;
    for (size_t at = 0; at < text.size();) {
        CodePoint cp = code_point_at(text, at);
        if (is_str_space(cp.value)) {
            // Runs of spaces close no empty words, and leading and trailing spaces are dropped.
            if (at > start) words.push_back(text.substr(start, at - start));
            start = at + cp.size;
        }
        at += cp.size;
    }
    if (start < text.size()) words.push_back(text.substr(start));
    return words;
}

std::vector<std::string_view> listed_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::string_view trimmed = stripped(text);
    if (trimmed.empty()) return lines;
    // Only line feeds split here; a piece keeps any carriage return or inner blanks, and empty
    // pieces are dropped.
    for (std::string_view piece : feed_pieces(trimmed))
        if (!piece.empty()) lines.push_back(piece);
    return lines;
}

std::string last_lines(std::string_view text, size_t count) {
    // A text ending in a line feed has no empty line after it.
    std::vector<std::string_view> lines = text.empty() ? std::vector<std::string_view>{} : feed_pieces(text);
    // Only one trailing empty piece goes: "a\nb\n" with count 1 gives "b", but "a\n\n" keeps its
    // blank line.
    if (!lines.empty() && lines.back().empty() && !text.empty()) lines.pop_back();
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return joined(lines, "\n");
}

}  // namespace nodrix
