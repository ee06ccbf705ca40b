// The time stamps that lead history lines, and the calendar arithmetic behind
// them. Pure C++: no host objects.
#pragma once

#include <string>
#include <string_view>

namespace twinstage {

// A wall-clock time without zone, packed so that ordering the numbers orders
// the times; EARLIEST is the host's minimum date-time.
using WallClock = long long;
constexpr WallClock wall_clock(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    return ((((((static_cast<long long>(year) * 13 + month) * 32 + day) * 24 + hour) * 60 + minute) * 60 + second) *
            1000000) +
           microsecond;
}
constexpr WallClock EARLIEST = wall_clock(1, 1, 1, 0, 0, 0, 0);
bool valid_date(int year, int month, int day);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
long long days_from_civil(int year, int month, int day);
void civil_from_days(long long days, int &year, int &month, int &day);

// The leading stamp of a history line in the form the writers use
// (YYYY-MM-DDTHH:MM:SS[.ffffff][+HH:MM]), as wall-clock time with the offset
// dropped; false for any other text, which the caller then reads the slow way.
bool canonical_stamp(std::string_view text, WallClock &out);

// The whole text as the compact stamp the older writers used,
// YYYYMMDDTHHMMSS with an optional .ffffff, as the host's ISO parser reads it;
// false for any other text and for a date or time out of range, which the
// caller leaves to the host's parser.
bool compact_stamp(std::string_view text, WallClock &out);

// The legacy stamp "YYYYMMDDTHHMMSS" at the start of a text (anything may
// follow; the digits may be any decimal digits): false when the text does not
// start that way, else true with `out` the time or EARLIEST for an impossible date.
bool legacy_stamp(std::string_view text, WallClock &out);

// The calendar date that leads a history line ("YYYY-MM-DD", or the legacy
// "YYYYMMDD" written with hyphens), empty when the line starts with neither.
std::string entry_date(std::string_view line);

}  // namespace twinstage
