// The field layout of a "|"-separated twin text: history lines, and the
// origin marker of a derived target, whose source images use the same
// separator. Pure C++, shared by the twin's writers and every reader of its
// history (the twin model, the release summary).
#pragma once

#include "nodrix/strings.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace nodrix::twin {

inline constexpr char FIELD_SEPARATOR = '|';
// A named field is "key=value".
inline constexpr char KEY_VALUE_SEPARATOR = '=';

// The named fields that history lines and their readers share.
inline constexpr std::string_view DOMAIN_FIELD = "domain";
inline constexpr std::string_view RUN_FIELD = "run";
inline constexpr std::string_view TYPE_FIELD = "type";
inline constexpr std::string_view TIMESTAMP_FIELD = "timestamp";
inline constexpr std::string_view LOCAL_FIELD = "local";
inline constexpr std::string_view TZ_FIELD = "tz";
inline constexpr std::string_view SOLVER_FIELD = "solver";
inline constexpr std::string_view OVERRIDE_FIELD_PREFIX = "override_";

// "key=value".
inline std::string named_field(std::string_view key, std::string_view value) {
    std::string field;
    field.reserve(key.size() + 1 + value.size());
    field.append(key);
    field.push_back(KEY_VALUE_SEPARATOR);
    field.append(value);
    return field;
}

// True when `field` is the named field `key` ("key=..." with any value).
constexpr bool is_named_field(std::string_view field, std::string_view key) {
    return field.size() > key.size() && field.starts_with(key) && field[key.size()] == KEY_VALUE_SEPARATOR;
}

// `each(field)` for every field of a text, in order, split at every separator
// without a copy; an empty text is one empty field.
template <typename Each>
void for_each_field(std::string_view text, Each &&each) {
    size_t start = 0;
    for (;;) {
        size_t cut = text.find(FIELD_SEPARATOR, start);
        if (cut == std::string_view::npos) {
            each(text.substr(start));
            return;
        }
        each(text.substr(start, cut - start));
        start = cut + 1;
    }
}

// The fields of a text, split at every separator; an empty text is one empty field.
inline std::vector<std::string_view> split_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    for_each_field(text, [&fields](std::string_view field) { fields.push_back(field); });
    return fields;
}

// The fields joined by the separator, unescaped.
inline std::string join_fields(const std::vector<std::string> &fields) {
    return joined(fields, std::string_view(&FIELD_SEPARATOR, 1));
}

}  // namespace nodrix::twin
