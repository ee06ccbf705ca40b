/*
 * Turns release values into text without touching the host. It trims Unicode white space, reduces
 * a version to a file-name-safe word, writes release times and signed deltas, and assembles the
 * lines of a rendered diff from a DiffText. render_diff_text builds a header, a COMPOSED section,
 * one LAYER section per layer and the removed/added lists. Every name and value passes through
 * shown, so each keeps its one line. It then joins the lines with line feeds and trims the white
 * space at the end.
 */
#include "text_rules.hpp"

#include "nodrix/strings.hpp"
#include "nodrix/timetext.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace releases {

namespace {

// Keys are padded to 22 code points so the values of a section line up. A longer key is kept whole
// and pushes its values right.
constexpr size_t KEY_WIDTH = 22;
// Cuts a time text of the form YYYY-MM-DDTHH:MM:SS.ffffff+HH:MM to its first 19 characters, which
// drops the microseconds and the offset.
constexpr size_t SHOWN_TIME_CHARS = 19;  // the date and the time to the second

// str.ljust(width): filled with blanks to `width` code points, never cut.
std::string left_aligned(std::string_view text, size_t width) {
    std::string out(text);
    // The width is counted in code points: "é" takes two bytes but counts one, so padding "é" to
    // 22 adds 21 blanks.
    size_t count = nodrix::code_point_count(text);
    if (count < width) out.append(width - count, ' ');
    return out;
}

bool safe_version_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// A delta of 2.5 gives "  (+2.5)"; no delta gives nothing.
std::string delta_part(const std::optional<double> &delta) { return delta ? "  (" + signed_general(*delta) + ")" : ""; }

// Each name or value keeps the one line the diff gives it: a hand-made
// release's texts must not add change lines of their own.
std::string shown(std::string_view text) { return nodrix::on_one_line(text); }

std::string shown_side(const std::optional<std::string> &side) { return side ? shown(*side) : "None"; }

std::string shown_names(const std::vector<std::string> &names) {
    std::vector<std::string> each;
    for (const std::string &name : names) each.push_back(shown(name));
    return nodrix::joined(each, ", ");
}

std::string entry_start(const EntryText &entry) { return "  " + left_aligned(shown(entry.key), KEY_WIDTH); }

std::string composed_line(const EntryText &entry) {
    // A composed entry with no layers shows "[?]".
    std::string layers = entry.layers.empty() ? "?" : shown_names(entry.layers);
    return entry_start(entry) + " " + shown_side(entry.a) + " -> " + shown_side(entry.b) + delta_part(entry.delta) +
           "   [" + layers + "]";
}

std::string layer_line(const EntryText &entry) {
    // A missing a side marks an appearance and a missing b side a removal. A delta follows only
    // when both sides are present.
    if (!entry.a) return entry_start(entry) + " (absent) -> " + shown_side(entry.b) + "   [appeared]";
    if (!entry.b) return entry_start(entry) + " " + shown_side(entry.a) + " -> (absent)   [removed]";
    return entry_start(entry) + " " + shown_side(entry.a) + " -> " + shown_side(entry.b) + delta_part(entry.delta);
}

std::string side_line(std::string_view label, const SideText &side) {
    std::string_view time = nodrix::first_chars(side.timestamp, SHOWN_TIME_CHARS);
    return std::string(label) + shown(side.version) + "  " + shown(time);
}

}  // namespace

std::string_view trim_white_end(std::string_view text) {
    while (!text.empty()) {
        // Steps back one code point at a time, so a multi-byte white space character at the end is
        // removed whole.
        std::string_view last = nodrix::last_chars(text, 1);
        if (!nodrix::is_white_space(nodrix::code_point_at(last, 0).value)) break;
        text.remove_suffix(last.size());
    }
    return text;
}

std::string_view trim_white(std::string_view text) {
    while (!text.empty()) {
        nodrix::CodePoint first = nodrix::code_point_at(text, 0);
        if (!nodrix::is_white_space(first.value)) break;
        text.remove_prefix(first.size);
    }
    return trim_white_end(text);
}

std::string sanitise_version(std::string_view version) {
    std::string safe;
    bool in_run = false;
    // Walks the bytes of the trimmed text. " v1.0 beta " becomes "v1.0_beta", and "a / b" becomes
    // "a_b", because the blank-slash-blank run turns into one "_".
    for (char c : trim_white(version)) {
        if (safe_version_char(c)) {
            safe.push_back(c);
            in_run = false;
        } else if (!in_run) {
            // Every byte of a character beyond ASCII is outside the safe set,
            // so a whole run of such characters becomes one "_".
            safe.push_back('_');
            in_run = true;
        }
    }
    return safe;
}

std::string release_time_text(const ReleaseTime &time) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    std::string text = buffer;
    // A microsecond of 5 gives ".000005"; 0 adds nothing.
    if (time.microsecond != 0) {
        std::snprintf(buffer, sizeof buffer, ".%06d", time.microsecond);
        text += buffer;
    }
    if (time.utc_offset_seconds) text += nodrix::utc_offset_text(*time.utc_offset_seconds);
    return text;
}

std::string signed_general(double delta) {
    // The host shows every NaN with a plus, whatever its sign bit.
    if (std::isnan(delta)) return "+nan";
    char buffer[64];
    // %+g keeps six significant digits and always a sign: 0.5 gives "+0.5", -3 gives "-3", and
    // 1234567 gives "+1.23457e+06".
    std::snprintf(buffer, sizeof buffer, "%+g", delta);
    return buffer;
}

std::string error_text(std::string_view message) { return "error: " + shown(message); }

std::string render_diff_text(const DiffText &diff) {
    std::vector<std::string> lines = {"release diff \xe2\x80\x94 " + shown(diff.product),
                                      side_line("  from  ", diff.from), side_line("  to    ", diff.to), ""};
    // This case is decided by the composed and layer entries alone.
    if (diff.composed.empty() && diff.layers.empty()) {
        lines.push_back("  nothing changed");
        return std::string(trim_white_end(nodrix::joined(lines, "\n")));
    }
    if (!diff.composed.empty()) {
        lines.push_back("COMPOSED");
        for (const EntryText &entry : diff.composed) lines.push_back(composed_line(entry));
        lines.push_back("");
    }
    auto layers = diff.layers;
    // The sort runs on a copy and compares name bytes. It is stable, so layers with equal names
    // keep the report's order.
    std::stable_sort(layers.begin(), layers.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    for (const auto &[name, entries] : layers) {
        lines.push_back("LAYER " + shown(name));
        for (const EntryText &entry : entries) lines.push_back(layer_line(entry));
        lines.push_back("");
    }
    if (!diff.only_in_a.empty()) lines.push_back("  removed entirely: " + shown_names(diff.only_in_a));
    if (!diff.only_in_b.empty()) lines.push_back("  added: " + shown_names(diff.only_in_b));
    std::string text = nodrix::joined(lines, "\n");
    // Each section ends with an empty line. Trimming drops the last one, so the text never ends in
    // a line feed.
    return std::string(trim_white_end(text));
}

}  // namespace releases
