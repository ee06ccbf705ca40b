// The time stamps that lead history lines: calendar arithmetic, the stamp the
// writers produce, the legacy stamp and the entry date. Pure C++: decimal
// digits of every script count, as the host's own patterns and conversions
// decide.
#include "stamps.hpp"

#include "nodrix/strings.hpp"

namespace twinstage {

namespace {

// The first `count` code points of a text with the byte offset after each;
// fewer when the text is shorter.
struct Prefix {
    // Sixteen slots leave room for every caller here, each of which asks for at most 15 code
    // points.
    char32_t cps[16];
    size_t ends[16];
    size_t size = 0;
};

// Decodes with code_point_at, advancing by each code point's byte size, until count code points or
// the end of the text. ends[i] lets callers slice the original bytes up to code point i.
Prefix leading_code_points(std::string_view text, size_t count) {
    Prefix prefix;
    size_t at = 0;
    while (prefix.size < count && at < text.size()) {
        nodrix::CodePoint cp = nodrix::code_point_at(text, at);
        at += cp.size;
        prefix.cps[prefix.size] = cp.value;
        prefix.ends[prefix.size] = at;
        ++prefix.size;
    }
    return prefix;
}

// The number that `count` digits from `first` spell, or -1 when one is no digit.
int digits_at(const Prefix &prefix, size_t first, size_t count) {
    // A range past the decoded prefix returns -1 instead of reading unset slots.
    if (first + count > prefix.size) return -1;
    int value = 0;
    for (size_t i = first; i < first + count; ++i) {
        int digit = nodrix::decimal_digit_value(prefix.cps[i]);
        if (digit < 0) return -1;
        value = value * 10 + digit;
    }
    return value;
}

// Reads ASCII digits only and does no bounds check, so the caller must ensure at + count <=
// text.size().
int ascii_number(std::string_view text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

// Checks a proleptic Gregorian date in years 1 to 9999. For example, 1900-02-29 fails because 1900
// divides by 100 but not by 400, while 2000-02-29 passes.
bool valid_date(int year, int month, int day) {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= lengths[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Counts days from 1970-01-01. The year is shifted to start in March, so the leap day falls at its
// end. Traced: 1970-01-01 gives y=1969, era=4, yoe=369, doy=306, doe=135080, and
// 584388+135080-719468 = 0.
long long days_from_civil(int year, int month, int day) {
    long long y = year - (month <= 2 ? 1 : 0);
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// This is the inverse of days_from_civil; for example, 0 gives 1970, 1, 1.
void civil_from_days(long long days, int &year, int &month, int &day) {
    days += 719468;
    long long era = (days >= 0 ? days : days - 146096) / 146097;
    long long doe = days - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Fields sit at fixed positions. The offset is validated but not applied, so the result is the
// wall clock exactly as written.
bool canonical_stamp(std::string_view text, WallClock &out) {
    // 2026-10-05T06:48:23 with an optional .ffffff and an optional +HH:MM.
    if (text.size() < 19) return false;
    auto at = [&text](size_t i, char c) { return text[i] == c; };
    if (!at(4, '-') || !at(7, '-') || !at(10, 'T') || !at(13, ':') || !at(16, ':')) return false;
    int year = ascii_number(text, 0, 4), month = ascii_number(text, 5, 2), day = ascii_number(text, 8, 2);
    int hour = ascii_number(text, 11, 2), minute = ascii_number(text, 14, 2), second = ascii_number(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return false;
    size_t rest = 19;
    int micro = 0;
    if (rest < text.size() && text[rest] == '.') {
        // The fraction must have exactly six digits: ".5" fails here or at the offset check below.
        if (text.size() < rest + 7) return false;
        micro = ascii_number(text, rest + 1, 6);
        if (micro < 0) return false;
        rest += 7;
    }
    if (rest < text.size()) {
        // Anything after the seconds or fraction must be exactly a six-character ±HH:MM offset
        // ending the text, so a trailing "Z" fails.
        if (text.size() != rest + 6 || (text[rest] != '+' && text[rest] != '-') || text[rest + 3] != ':') return false;
        int off_hours = ascii_number(text, rest + 1, 2), off_minutes = ascii_number(text, rest + 4, 2);
        if (off_hours < 0 || off_hours > 23 || off_minutes < 0 || off_minutes > 59) return false;
    }
    if (!valid_date(year, month, day) || hour > 23 || minute > 59 || second > 59) return false;
    out = wall_clock(year, month, day, hour, minute, second, micro);
    return true;
}

bool compact_stamp(std::string_view text, WallClock &out) {
    // Accepts only YYYYMMDDTHHMMSS (15 bytes) or that form plus .ffffff (22 bytes). text[8] is
    // read only after the size check.
    if ((text.size() != 15 && text.size() != 22) || text[8] != 'T') return false;
    int year = ascii_number(text, 0, 4), month = ascii_number(text, 4, 2), day = ascii_number(text, 6, 2);
    int hour = ascii_number(text, 9, 2), minute = ascii_number(text, 11, 2), second = ascii_number(text, 13, 2);
    int micro = 0;
    if (text.size() == 22) {
        if (text[15] != '.') return false;
        micro = ascii_number(text, 16, 6);
    }
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || micro < 0) return false;
    if (!valid_date(year, month, day) || hour > 23 || minute > 59 || second > 59) return false;
    out = wall_clock(year, month, day, hour, minute, second, micro);
    return true;
}

// Unlike the other parsers, this returns true with EARLIEST for well-placed digits that form an
// impossible time, such as "20261345T000000". Text after the first 15 code points is ignored.
bool legacy_stamp(std::string_view text, WallClock &out) {
    Prefix prefix = leading_code_points(text, 15);
    if (prefix.size < 15 || prefix.cps[8] != 'T') return false;
    int year = digits_at(prefix, 0, 4), month = digits_at(prefix, 4, 2), day = digits_at(prefix, 6, 2);
    int hour = digits_at(prefix, 9, 2), minute = digits_at(prefix, 11, 2), second = digits_at(prefix, 13, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return false;
    bool valid = valid_date(year, month, day) && hour <= 23 && minute <= 59 && second <= 59;
    out = valid ? wall_clock(year, month, day, hour, minute, second, 0) : EARLIEST;
    return true;
}

// Gives the leading date in YYYY-MM-DD form. A dashed date is copied as its original bytes, an
// eight-digit run gets dashes inserted, and anything else gives an empty string.
std::string entry_date(std::string_view line) {
    Prefix prefix = leading_code_points(line, 10);
    auto all_digits = [&prefix](size_t first, size_t count) {
        if (first + count > prefix.size) return false;
        for (size_t i = first; i < first + count; ++i)
            if (nodrix::decimal_digit_value(prefix.cps[i]) < 0) return false;
        return true;
    };
    if (all_digits(0, 4) && prefix.size >= 10 && prefix.cps[4] == '-' && all_digits(5, 2) && prefix.cps[7] == '-' &&
        all_digits(8, 2))
        return std::string(line.substr(0, prefix.ends[9]));
    // For example, "20261005T..." gives "2026-10-05", with the digits kept in their own script.
    if (all_digits(0, 8)) {
        auto piece = [&](size_t first, size_t last) {
            // Slices run between code point end offsets, so multi-byte digits are never split.
            size_t begin = first == 0 ? 0 : prefix.ends[first - 1];
            return line.substr(begin, prefix.ends[last] - begin);
        };
        std::string date(piece(0, 3));
        date += '-';
        date += piece(4, 5);
        date += '-';
        date += piece(6, 7);
        return date;
    }
    return std::string();
}

}  // namespace twinstage
