// The validation summary of a release: how the latest history line of each
// domain fares against the product's hand-set target ranges. Pure C++; the
// bounds come from a lookup that the host glue answers from the twin.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace releases {

inline constexpr std::string_view NO_GATE_RESULTS = "(no gate results recorded)";

// The domain of a history line: the run of [a-z0-9_+-] after the first
// "domain=" that starts the line or follows a "|"; none when no such field has one.
std::optional<std::string> history_domain(std::string_view line);

// A key lower-cased as the host's str.lower() does (full case mapping: "İ"
// becomes two code points); the caller hands the host's rule in.
using KeyLower = std::function<std::string(std::string_view key)>;

// The key=value fields of a history line, keys trimmed and lower-cased, values
// trimmed; a repeated key keeps its first place and takes the later value.
std::vector<std::pair<std::string, std::string>> history_pairs(std::string_view line, const KeyLower &lower);

// A KPI's hand-set bounds; none where the twin holds no such bound.
struct TargetRange {
    std::optional<double> min, max;
};
using TargetLookup = std::function<TargetRange(const std::string &kpi)>;

// "<domain> <ok>/<gates> pass[ (<failed keys> FAIL)]" per gated domain in
// name order, joined by " · "; NO_GATE_RESULTS when no domain has a gate. A
// value counts when it reads as a number by the grouped rule (numtext.hpp).
std::string validation_summary(const std::vector<std::string> &history, const TargetLookup &target_range,
                               const KeyLower &lower);

}  // namespace releases
