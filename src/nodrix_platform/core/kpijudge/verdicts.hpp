// Gate verdicts, gate lines and report counts: pure C++, no host objects.
//
// The module's concern files read host values, call these, and convert the
// answers once at the edge.
#pragma once

#include "nodrix/gate/words.hpp"
#include "nodrix/kpi_direction.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kpijudge {

// Row statuses.
enum class Status : unsigned char { pass, warn, fail, no_target, not_run, inconclusive, skipped, unknown };
inline constexpr int STATUS_COUNT = 8;

// The words the rows carry, by Status.
inline constexpr std::array<std::string_view, STATUS_COUNT> STATUS_WORDS = {
    nodrix::gate::PASS,    nodrix::gate::WARN,         nodrix::gate::FAIL,    nodrix::gate::NO_TARGET,
    nodrix::gate::NOT_RUN, nodrix::gate::INCONCLUSIVE, nodrix::gate::SKIPPED, nodrix::gate::UNKNOWN};

inline std::string_view word(Status status) { return STATUS_WORDS[static_cast<size_t>(status)]; }

// The Status a row's word names; none for any other text.
inline std::optional<Status> status_named(std::string_view text) {
    for (size_t i = 0; i < STATUS_WORDS.size(); ++i)
        if (STATUS_WORDS[i] == text) return static_cast<Status>(i);
    return std::nullopt;
}

inline constexpr std::string_view BASELINE_SUMMARY =
    "Baseline \u2014 no targets yet. Results will populate design intent.";
inline constexpr std::string_view NOMINAL_ONLY_REASON = "nominal-only target \u2014 no range bounds";
inline constexpr std::string_view NEUTRAL_REASON = "neutral KPI \u2014 reported, not gated";

// A KPI's direction, as the twin model's derived targets read it too.
using nodrix::Direction;
using nodrix::direction_named;

struct Verdict {
    bool passed;
    Status status;
};

struct Thresholds {
    std::optional<double> min, nominal, max;
};

inline bool is_nan(const std::optional<double> &threshold) { return threshold && std::isnan(*threshold); }

// The range check. Comparisons are strict, so a value on a bound or on the
// nominal is inside it. Nothing is inside a comparison with NaN: a value that
// is no number fails every gate that has a bound, as it fails single-value
// gates, and so does a bound that is no number, even one the direction reads
// no further (a broken target, as the release summary also judges it). A
// nominal that is no number is never known to be on the right side.
inline Verdict range_verdict(double value, const Thresholds &t, Direction direction) {
    constexpr Verdict passed{true, Status::pass}, warned{true, Status::warn}, failed{false, Status::fail};
    if (!t.min && !t.max) return {false, Status::no_target};
    if (std::isnan(value) || is_nan(t.min) || is_nan(t.max)) return failed;
    auto above = [value](const std::optional<double> &limit) { return limit && !(value <= *limit); };
    auto below = [value](const std::optional<double> &limit) { return limit && !(value >= *limit); };
    switch (direction) {
    case Direction::minimize:
        if (above(t.max)) return failed;
        if (above(t.nominal)) return t.max ? warned : failed;
        return passed;
    case Direction::maximize:
        if (below(t.min)) return failed;
        if (below(t.nominal)) return t.min ? warned : failed;
        return passed;
    default:
        if (below(t.min) || above(t.max)) return failed;
        return passed;
    }
}

// A single target value: a ceiling for a minimized KPI, a floor for every
// other gated one (neutral KPIs are not gated at all).
inline bool single_passed(double value, double target, Direction direction) {
    return direction == Direction::minimize ? value <= target : value >= target;
}

inline Thresholds single_thresholds(double target, Direction direction) {
    if (direction == Direction::minimize) return {std::nullopt, target, target};
    return {target, target, std::nullopt};
}

// A result's "converged" written as text: these words in any letter case, as
// written (no trimming). Non-ASCII text never lower-cases to one of them.
inline bool converged_word(std::string_view text) {
    std::string lower;
    lower.reserve(text.size());
    for (char c : text) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return lower == "yes" || lower == "true" || lower == "1" || lower == "converged";
}

// The one-line gate message of a row that has a value; numbers come in
// already formatted with four decimals.
inline std::string gate_line(std::string_view kpi, std::string_view value, const std::optional<std::string> &lower,
                             const std::optional<std::string> &nominal, const std::optional<std::string> &upper,
                             std::string_view status) {
    std::string line;
    line.append(kpi).append("=").append(value);
    if (lower && upper)
        line.append(" range [").append(*lower).append(", ").append(*upper).append("]");
    else if (upper)
        line.append(" \u2264 ").append(*upper);
    else if (lower)
        line.append(" \u2265 ").append(*lower);
    if (nominal) line.append(" (nominal ").append(*nominal).append(")");
    line.append(" \u2192 ").append(status);
    return line;
}

inline std::string not_run_line(std::string_view kpi) { return std::string(kpi) + ": not run"; }

// Why a row carries its status; empty for the gated ones. A skipped row's own
// message, when it has one, is the reason instead (the caller's choice).
inline std::string_view coverage_reason(Status status) {
    switch (status) {
    case Status::skipped: return "skipped";
    case Status::not_run: return "no matching KPI in solver results";
    case Status::inconclusive: return "run not converged \u2014 results not gateable";
    default: return "";
    }
}

// The report's counts over its rows.
struct Tally {
    std::size_t declared = 0, passed = 0, failed = 0, inconclusive = 0, not_run = 0, skipped = 0;

    void count(std::optional<bool> row_passed, Status status) {
        ++declared;
        if (row_passed) ++(*row_passed ? passed : failed);
        if (status == Status::inconclusive)
            ++inconclusive;
        else if (status == Status::not_run)
            ++not_run;
        else if (status == Status::skipped)
            ++skipped;
    }
    // Inconclusive rows were evaluated; only rows never judged are left out.
    std::size_t evaluated() const { return declared - not_run - skipped; }
    // At least one gate passed and none failed.
    bool all_passed() const { return passed > 0 && failed == 0; }
};

inline std::string summary_line(const Tally &t) {
    return std::to_string(t.passed) + " passed, " + std::to_string(t.failed) + " failed, " +
           std::to_string(t.inconclusive) + " inconclusive, " + std::to_string(t.not_run) + " not run, " +
           std::to_string(t.skipped) + " skipped (" + std::to_string(t.declared) + " declared)";
}

}  // namespace kpijudge
