// The text rules of releases: safe versions, release times, and the lines of
// a rendered release diff. Pure C++ on UTF-8 text; the host glue converts
// host values to these forms once, at the edge.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace releases {

// The text without leading and trailing white space (the Unicode White_Space
// characters), or without the trailing white space only.
std::string_view trim_white(std::string_view text);
std::string_view trim_white_end(std::string_view text);

// The file-name-safe form of a version: trimmed, and each run of characters
// other than ASCII letters, digits, ".", "_" and "-" replaced by one "_".
// Empty only for an empty or all-white-space version.
std::string sanitise_version(std::string_view version);

// A release time as its fields say it.
struct ReleaseTime {
    int year, month, day, hour, minute, second, microsecond;
    std::optional<double> utc_offset_seconds;  // none for a time without zone
};

// YYYY-MM-DDTHH:MM:SS, ".ffffff" only when the microseconds are not zero, and
// "+HH:MM"/"-HH:MM" for a time with a zone (the offset cut to whole minutes).
std::string release_time_text(const ReleaseTime &time);

// A difference as the renderer shows it: format(delta, "+g").
std::string signed_general(double delta);

// One difference of a rendered diff. A side that is none is "absent" in a
// layer section; a composed entry always carries the text of both sides.
struct EntryText {
    std::string key;
    std::optional<std::string> a, b;
    std::optional<double> delta;
    std::vector<std::string> layers;
};

// What a release's header line shows: its version ("?" when the report has
// none) and its time text ("" when it has none).
struct SideText {
    std::string version;
    std::string timestamp;
};

struct DiffText {
    std::string product;
    SideText from, to;
    std::vector<EntryText> composed;
    std::vector<std::pair<std::string, std::vector<EntryText>>> layers;  // shown in name order
    std::vector<std::string> only_in_a, only_in_b;
};

// The rendered release diff: its lines joined by line feeds, no white space
// at the end. Each value stands on its one line (nodrix::on_one_line).
std::string render_diff_text(const DiffText &diff);

// The rendered text of a failed diff: "error: " and the message on one line.
std::string error_text(std::string_view message);

}  // namespace releases
