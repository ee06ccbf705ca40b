// The status words of a gate row: the gate report writes them, and the agent
// tools' reports of its rows read them. Pure C++.
#pragma once

#include <string_view>

namespace nodrix::gate {

inline constexpr std::string_view PASS = "PASS";
inline constexpr std::string_view WARN = "WARN";
inline constexpr std::string_view FAIL = "FAIL";
inline constexpr std::string_view NO_TARGET = "NO_TARGET";
inline constexpr std::string_view NOT_RUN = "NOT RUN";
inline constexpr std::string_view INCONCLUSIVE = "INCONCLUSIVE";
inline constexpr std::string_view SKIPPED = "SKIPPED";
inline constexpr std::string_view UNKNOWN = "UNKNOWN";

}  // namespace nodrix::gate
