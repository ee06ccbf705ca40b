#include "text_rules.hpp"

#include "nodrix/timetext.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace releases {

namespace {

constexpr size_t KEY_WIDTH = 22;
constexpr size_t SHOWN_TIME_CHARS = 19;  // the date and the time to the second

bool continuation_byte(unsigned char c) { return (c & 0xC0) == 0x80; }

// The code point that starts at `at` and its length in bytes (the text is valid UTF-8).
std::pair<char32_t, size_t> code_point_at(std::string_view text, size_t at) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    length = std::min(length, text.size() - at);
    char32_t point = length == 1 ? c : c & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return {point, length};
}

bool white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

size_t start_of_last_code_point(std::string_view text) {
    size_t at = text.size() - 1;
    while (at > 0 && continuation_byte(static_cast<unsigned char>(text[at]))) --at;
    return at;
}

size_t code_points(std::string_view text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !continuation_byte(static_cast<unsigned char>(c)); }));
}

// The first `count` code points of a text.
std::string_view first_code_points(std::string_view text, size_t count) {
    size_t at = 0;
    for (size_t seen = 0; at < text.size() && seen < count; ++seen) at += code_point_at(text, at).second;
    return text.substr(0, at);
}

// str.ljust(width): filled with blanks to `width` code points, never cut.
std::string left_aligned(std::string_view text, size_t width) {
    std::string out(text);
    size_t shown = code_points(text);
    if (shown < width) out.append(width - shown, ' ');
    return out;
}

bool safe_version_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

std::string joined(const std::vector<std::string> &parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::string delta_part(const std::optional<double> &delta) {
    return delta ? "  (" + signed_general(*delta) + ")" : "";
}

std::string entry_start(const EntryText &entry) { return "  " + left_aligned(entry.key, KEY_WIDTH); }

std::string composed_line(const EntryText &entry) {
    std::string layers = entry.layers.empty() ? "?" : joined(entry.layers, ", ");
    return entry_start(entry) + " " + entry.a.value_or("None") + " -> " + entry.b.value_or("None") +
           delta_part(entry.delta) + "   [" + layers + "]";
}

std::string layer_line(const EntryText &entry) {
    if (!entry.a) return entry_start(entry) + " (absent) -> " + entry.b.value_or("None") + "   [appeared]";
    if (!entry.b) return entry_start(entry) + " " + *entry.a + " -> (absent)   [removed]";
    return entry_start(entry) + " " + *entry.a + " -> " + *entry.b + delta_part(entry.delta);
}

std::string side_line(std::string_view label, const SideText &side) {
    return std::string(label) + side.version + "  " + std::string(first_code_points(side.timestamp, SHOWN_TIME_CHARS));
}

}  // namespace

std::string_view trim_white_end(std::string_view text) {
    while (!text.empty()) {
        size_t last = start_of_last_code_point(text);
        if (!white_space(code_point_at(text, last).first)) break;
        text = text.substr(0, last);
    }
    return text;
}

std::string_view trim_white(std::string_view text) {
    while (!text.empty()) {
        auto [point, length] = code_point_at(text, 0);
        if (!white_space(point)) break;
        text.remove_prefix(length);
    }
    return trim_white_end(text);
}

std::string sanitise_version(std::string_view version) {
    std::string safe;
    bool in_run = false;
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
    std::snprintf(buffer, sizeof buffer, "%+g", delta);
    return buffer;
}

std::string render_diff_text(const DiffText &diff) {
    std::vector<std::string> lines = {"release diff \xe2\x80\x94 " + diff.product, side_line("  from  ", diff.from),
                                      side_line("  to    ", diff.to), ""};
    if (diff.composed.empty() && diff.layers.empty()) {
        lines.push_back("  nothing changed");
        return std::string(trim_white_end(joined(lines, "\n")));
    }
    if (!diff.composed.empty()) {
        lines.push_back("COMPOSED");
        for (const EntryText &entry : diff.composed) lines.push_back(composed_line(entry));
        lines.push_back("");
    }
    auto layers = diff.layers;
    std::stable_sort(layers.begin(), layers.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    for (const auto &[name, entries] : layers) {
        lines.push_back("LAYER " + name);
        for (const EntryText &entry : entries) lines.push_back(layer_line(entry));
        lines.push_back("");
    }
    if (!diff.only_in_a.empty()) lines.push_back("  removed entirely: " + joined(diff.only_in_a, ", "));
    if (!diff.only_in_b.empty()) lines.push_back("  added: " + joined(diff.only_in_b, ", "));
    std::string text = joined(lines, "\n");
    return std::string(trim_white_end(text));
}

}  // namespace releases
