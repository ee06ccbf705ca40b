// Time texts as the host's datetime writes them. Pure C++.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace nodrix {

// An offset from UTC in seconds (a timedelta's total_seconds()) as
// isoformat() shows it at minute precision: "+HH:MM" or "-HH:MM". As the host
// does, the sign comes from the whole offset and the rest is cut towards
// zero, so -23:59:59.5 reads -23:59 and -00:00:00.5 reads -00:00.
inline std::string utc_offset_text(double total_seconds) {
    auto minutes = static_cast<long long>(std::trunc(std::fabs(total_seconds))) / 60;
    char text[32];
    std::snprintf(text, sizeof text, "%c%02lld:%02lld", total_seconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

}  // namespace nodrix
