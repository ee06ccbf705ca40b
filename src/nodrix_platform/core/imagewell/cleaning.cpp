/*
 * Turns the container tool's raw output into the text the pull reports, using only string work.
 * `strip_ansi` drops well-formed escape sequences and leaves any other escape byte in place;
 * `clean_line` adds trimming. `BoundedPiece` caps how much of one unfinished piece is held.
 * `keep_line` holds the newest lines, and `failure_text` builds the reported failure from them, so
 * both must be fed the same deque. The marker checks decide whether a failure looks like refused
 * credentials or a broken credential helper.
 */
#include "cleaning.hpp"

#include "textclass.hpp"

#include <algorithm>

namespace imagewell {

namespace {

bool is_parameter(char c) { return (c >= '0' && c <= '9') || c == ';' || c == '?'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of the escape sequence that starts at `at`, 0 when none does.
size_t sequence_length(std::string_view text, size_t at) {
    // An ESC as the last byte, or an ESC not followed by "[", starts no sequence.
    if (text[at] != '\x1b' || at + 1 >= text.size() || text[at + 1] != '[') return 0;
    size_t end = at + 2;
    while (end < text.size() && is_parameter(text[end])) ++end;
    // The run must end in a letter, so "\x1b[31mred" gives 5 (ESC, "[", "3", "1", "m"), while
    // "\x1b[1~" or a text ending in "\x1b[12" gives 0.
    return end < text.size() && is_ascii_letter(text[end]) ? end + 1 - at : 0;
}

template <size_t N>
bool holds_any(std::string_view text, const std::array<std::string_view, N> &markers) {
    // Each check lowers the text, so the lower-case markers also match "Unauthorized" or "DENIED".
    for (std::string_view marker : markers)
        if (lowered_contains(text, marker)) return true;
    return false;
}

}  // namespace

std::string strip_ansi(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        size_t escape = text.find('\x1b', at);
        if (escape == std::string_view::npos) break;
        kept.append(text.substr(at, escape - at));
        size_t length = sequence_length(text, escape);
        // An ESC that starts no sequence is copied, and the scan resumes right after it, so the
        // bytes that follow are kept as ordinary text.
        if (length == 0) {
            kept += '\x1b';
            at = escape + 1;
        } else {
            at = escape + length;
        }
    }
    // The break leaves `at` at the first byte after the last escape handled; everything from there
    // is copied unchanged.
    kept.append(text.substr(std::min(at, text.size())));
    return kept;
}

std::string clean_line(std::string_view piece) {
    // Text without an ESC skips the copy that strip_ansi would make.
    if (piece.find('\x1b') == std::string_view::npos) return std::string(nodrix::stripped(piece));
    return std::string(nodrix::stripped(strip_ansi(piece)));
}

bool shows_rejected_credentials(std::string_view text) { return holds_any(text, REJECTED_CREDENTIAL_MARKERS); }

std::optional<std::string_view> credential_helper_hint(std::string_view text) {
    if (holds_any(text, CREDENTIAL_ERROR_MARKERS)) return CREDENTIAL_HELPER_HINT;
    return std::nullopt;
}

void BoundedPiece::append(std::string_view more) {
    text_.append(more);
    // A cut happens only past 16384 + 2 × 16384 = 49152 bytes and leaves 32768. Another 16384
    // bytes must then arrive before the next cut, so the erase runs about once per PIECE_TAIL
    // bytes.
    if (text_.size() <= PIECE_HEAD + 2 * PIECE_TAIL) return;
    size_t head_end = char_start(text_, PIECE_HEAD);
    size_t tail_start = char_start(text_, text_.size() - PIECE_TAIL);
    text_.erase(head_end, tail_start - head_end);
}

std::string_view strip_line_ends(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

void keep_line(std::deque<std::string> &tail, std::string line) {
    tail.push_back(std::move(line));
    while (tail.size() > TAIL_LINES) tail.pop_front();
}

std::string failure_text(const std::deque<std::string> &tail) {
    // A full tail of 40 lines starts at index 35; a tail of 3 lines starts at 0 and keeps them
    // all.
    size_t first = tail.size() > FAILURE_LINES ? tail.size() - FAILURE_LINES : 0;
    std::vector<std::string> last(tail.begin() + static_cast<std::ptrdiff_t>(first), tail.end());
    std::string kept = nodrix::joined(last, "\n");
    // The joined lines are trimmed before the character cut, so leading and trailing white space
    // takes none of the 300 characters.
    std::string text(nodrix::last_chars(nodrix::stripped(kept), FAILURE_CHARS));
    // The hint goes in front after the cut, so it is never cut itself.
    if (auto hint = credential_helper_hint(text)) return std::string(*hint) + "\n" + text;
    return text;
}

std::string stall_text(long long seconds) { return "pull stalled (no output for " + std::to_string(seconds) + "s)"; }

}  // namespace imagewell
