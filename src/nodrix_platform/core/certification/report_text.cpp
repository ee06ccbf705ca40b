/*
 * Maps each verdict word to a six-character mark and tallies verdicts in VERDICTS order. It then
 * renders a ReportText as plain lines: a release header, a counts line, one mark-and-requirement
 * line per finding with an optional evidence line, and a caveat when an uncertain count is given.
 * The counts and the findings are each printed as passed in.
 */
#include "report_text.hpp"

#include "nodrix/strings.hpp"

#include <algorithm>

namespace certification {

using nodrix::on_one_line;

namespace {

constexpr std::string_view NOT_JUDGED_MARK = "  ??  ";

// Six characters each, so the requirements line up.
std::string_view mark(std::string_view verdict) {
    if (verdict == "met") return "  ok  ";
    if (verdict == "not_met") return " FAIL ";
    // Any word other than met and not_met gets the not-judged mark, including uncertain and words
    // outside VERDICTS.
    return NOT_JUDGED_MARK;
}

}  // namespace

bool is_verdict(std::string_view word) { return std::find(VERDICTS.begin(), VERDICTS.end(), word) != VERDICTS.end(); }

std::array<long long, 3> verdict_counts(const std::vector<std::string> &verdicts) {
    std::array<long long, 3> counts{};
    // std::count compares each string with the string_view by value, and a word outside VERDICTS
    // is counted nowhere; for {"met", "met", "maybe"} the result is {2, 0, 0}, summing to less
    // than the input size.
    for (size_t i = 0; i < VERDICTS.size(); ++i) counts[i] = std::count(verdicts.begin(), verdicts.end(), VERDICTS[i]);
    return counts;
}

std::string render_report_text(const ReportText &report) {
    std::vector<std::string> lines;
    lines.push_back("assessment \u2014 release " + on_one_line(report.release));

    std::vector<std::string> counted;
    for (size_t i = 0; i < VERDICTS.size(); ++i)
        counted.push_back(on_one_line(report.counts[i]) + " " + std::string(VERDICTS[i]));
    // The finding number comes from findings.size() while the per-verdict numbers are
    // report.counts as given, e.g. "  3 finding(s): 2 met, 1 not_met, 0 uncertain".
    lines.push_back("  " + std::to_string(report.findings.size()) + " finding(s): " + nodrix::joined(counted, ", "));
    lines.emplace_back();

    for (const FindingText &finding : report.findings) {
        lines.push_back("  [" + std::string(mark(finding.verdict)) + "] " + on_one_line(finding.requirement));
        if (finding.evidence) lines.push_back(std::string(10, ' ') + on_one_line(*finding.evidence));
    }
    // An empty findings list still yields the header, counts line and blank line before this one.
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
