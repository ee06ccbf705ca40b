// The verdict vocabulary of a certification check, the counts of a report and
// the text a person reads. Pure C++ on UTF-8 text; the host glue converts a
// report to these forms once, at the edge.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace certification {

// The only verdicts a finding carries, in the order of a report's counts.
inline constexpr std::array<std::string_view, 3> VERDICTS{"met", "not_met", "uncertain"};

bool is_verdict(std::string_view word);

// How many of `verdicts` are each word of VERDICTS, in that order.
std::array<long long, 3> verdict_counts(const std::vector<std::string> &verdicts);

// One finding as the report shows it.
struct FindingText {
    std::string verdict;  // outside VERDICTS: marked as not judged
    std::string requirement;
    std::optional<std::string> evidence;  // none: no evidence line
};

// A report as it is shown. The counts line and the caveat come from the
// report's counts, the finding lines from its findings; the two are shown as
// they stand, not reconciled.
struct ReportText {
    std::string release;
    std::array<std::string, 3> counts;     // in the order of VERDICTS
    std::optional<std::string> uncertain;  // the caveat's count; none when it is zero
    std::vector<FindingText> findings;
};

// The report's lines joined by single line feeds, no line feed after the last.
std::string render_report_text(const ReportText &report);

}  // namespace certification
