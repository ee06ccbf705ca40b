// A KPI's direction, as the registry's KPI definitions name it: which way
// the KPI gets better. The twin model derives a target's bounds from it, the
// gates judge a value by it. Pure C++.
#pragma once

#include <string_view>

namespace nodrix {

// A KPI definition's key for its direction, and the direction words.
inline constexpr std::string_view DIRECTION_KEY = "direction";
inline constexpr std::string_view MINIMIZE_WORD = "minimize";
inline constexpr std::string_view MAXIMIZE_WORD = "maximize";
inline constexpr std::string_view NEUTRAL_WORD = "neutral";

enum class Direction { minimize, maximize, neutral, unrecognised };

// Direction words are compared exactly: "Minimize" is not "minimize".
constexpr Direction direction_named(std::string_view word) {
    if (word == MINIMIZE_WORD) return Direction::minimize;
    if (word == MAXIMIZE_WORD) return Direction::maximize;
    if (word == NEUTRAL_WORD) return Direction::neutral;
    return Direction::unrecognised;
}

}  // namespace nodrix
