// A gate row's keys and status words: the gate report writes them, and the
// product views and the agent tools' reports read them. Pure C++.
#pragma once

#include <string_view>

namespace nodrix::gate {

// The keys of a gate row, and the report's key for its rows.
inline constexpr std::string_view REQ_ID_KEY = "req_id";
inline constexpr std::string_view DOMAIN_KEY = "domain";
inline constexpr std::string_view KPI_KEY = "kpi";
inline constexpr std::string_view PASSED_KEY = "passed";
inline constexpr std::string_view VALUE_KEY = "value";
inline constexpr std::string_view TARGET_MIN_KEY = "target_min";
inline constexpr std::string_view TARGET_NOMINAL_KEY = "target_nominal";
inline constexpr std::string_view TARGET_MAX_KEY = "target_max";
inline constexpr std::string_view DESCRIPTION_KEY = "description";
inline constexpr std::string_view STATUS_KEY = "status";
inline constexpr std::string_view MESSAGE_KEY = "message";
inline constexpr std::string_view GATES_KEY = "gates";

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
