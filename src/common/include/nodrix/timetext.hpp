// Time texts as the host's datetime writes them. Pure C++.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace nodrix {

// An offset from UTC in whole seconds as isoformat() shows it at minute
// precision: "+HH:MM" or "-HH:MM", seconds of the offset dropped.
inline std::string utc_offset_text(long long total_seconds) {
    long long minutes = std::llabs(total_seconds) / 60;
    char text[32];
    std::snprintf(text, sizeof text, "%c%02lld:%02lld", total_seconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

}  // namespace nodrix
