// A gate row's keys and status words, and the gate report's keys: the gate
// report writes them, and the product views and the agent tools' reports read
// them. Pure C++.
#pragma once

#include <string_view>

namespace nodrix::gate {

// The keys of a gate row. A row's status sits under the status mappings' own
// key, nodrix::STATUS_KEY (status.hpp).
inline constexpr std::string_view REQ_ID_KEY = "req_id";
inline constexpr std::string_view DOMAIN_KEY = "domain";
inline constexpr std::string_view KPI_KEY = "kpi";
inline constexpr std::string_view PASSED_KEY = "passed";
inline constexpr std::string_view VALUE_KEY = "value";
inline constexpr std::string_view TARGET_MIN_KEY = "target_min";
inline constexpr std::string_view TARGET_NOMINAL_KEY = "target_nominal";
inline constexpr std::string_view TARGET_MAX_KEY = "target_max";
inline constexpr std::string_view DESCRIPTION_KEY = "description";
inline constexpr std::string_view MESSAGE_KEY = "message";

// The keys of the gate report: its rows, its verdict, summary line, counts and
// coverage; a coverage entry holds a row's KPI and status, and why.
inline constexpr std::string_view GATES_KEY = "gates";
inline constexpr std::string_view ALL_PASSED_KEY = "all_passed";
inline constexpr std::string_view SUMMARY_KEY = "summary";
inline constexpr std::string_view ATTESTATION_KEY = "attestation";
inline constexpr std::string_view COVERAGE_KEY = "coverage";
inline constexpr std::string_view REASON_KEY = "reason";

// The status words.
inline constexpr std::string_view PASS = "PASS";
inline constexpr std::string_view WARN = "WARN";
inline constexpr std::string_view FAIL = "FAIL";
inline constexpr std::string_view NO_TARGET = "NO_TARGET";
inline constexpr std::string_view NOT_RUN = "NOT RUN";
inline constexpr std::string_view INCONCLUSIVE = "INCONCLUSIVE";
inline constexpr std::string_view SKIPPED = "SKIPPED";
inline constexpr std::string_view UNKNOWN = "UNKNOWN";

// The domain of a row that no result gave a value.
inline constexpr std::string_view UNKNOWN_DOMAIN = "unknown";

}  // namespace nodrix::gate
