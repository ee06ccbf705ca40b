#include "report_text.hpp"

#include "nodrix/strings.hpp"

#include <algorithm>

namespace certification {

namespace {

constexpr std::string_view NOT_JUDGED_MARK = "  ??  ";

// Six characters each, so the requirements line up.
std::string_view mark(std::string_view verdict) {
    if (verdict == "met") return "  ok  ";
    if (verdict == "not_met") return " FAIL ";
    return NOT_JUDGED_MARK;
}

// A value keeps the one line the report gives it. A model's requirement or
// evidence (or a hand-made release's version) may hold line breaks; shown as
// they stand they would start lines that read as findings of their own.
// Control characters (C0, DEL, C1) and the Unicode line and paragraph
// separators are each shown as a blank.
std::string on_one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = [&](size_t at) { return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u; };
        unsigned char c = byte(i);
        if (c < 0x20 || c == 0x7F) {
            out.push_back(' ');
        } else if (c == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) {
            out.push_back(' ');
            i += 1;
        } else if (c == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) {
            out.push_back(' ');
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

bool is_verdict(std::string_view word) { return std::find(VERDICTS.begin(), VERDICTS.end(), word) != VERDICTS.end(); }

std::array<long long, 3> verdict_counts(const std::vector<std::string> &verdicts) {
    std::array<long long, 3> counts{};
    for (size_t i = 0; i < VERDICTS.size(); ++i)
        counts[i] = std::count(verdicts.begin(), verdicts.end(), VERDICTS[i]);
    return counts;
}

std::string render_report_text(const ReportText &report) {
    std::vector<std::string> lines;
    lines.push_back("assessment \u2014 release " + on_one_line(report.release));

    std::vector<std::string> counted;
    for (size_t i = 0; i < VERDICTS.size(); ++i)
        counted.push_back(on_one_line(report.counts[i]) + " " + std::string(VERDICTS[i]));
    lines.push_back("  " + std::to_string(report.findings.size()) + " finding(s): " + nodrix::joined(counted, ", "));
    lines.emplace_back();

    for (const FindingText &finding : report.findings) {
        lines.push_back("  [" + std::string(mark(finding.verdict)) + "] " + on_one_line(finding.requirement));
        if (finding.evidence) lines.push_back(std::string(10, ' ') + on_one_line(*finding.evidence));
    }
    if (report.findings.empty()) lines.emplace_back("  the model returned no findings - nothing was checked");

    // A report never shows passing marks without saying what was not judged.
    if (report.uncertain) {
        lines.emplace_back();
        lines.push_back("  " + on_one_line(*report.uncertain) +
                        " requirement(s) could NOT be judged from this release. An assessment does not turn "
                        "those into compliance.");
    }
    return nodrix::joined(lines, "\n");
}

}  // namespace certification
