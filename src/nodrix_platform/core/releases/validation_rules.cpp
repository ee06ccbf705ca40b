/*
 * Builds a one-line validation summary from history lines. For each domain, only the last line in
 * the list that names it is used. That line is split into key/value fields, and each field that is
 * not a run field and reads as a number is checked against the bounds from the caller's lookup.
 * `history_domain` and `history_pairs` both parse through `twin::for_each_field`.
 * `validation_summary` keys a sorted map by domain, so later lines replace earlier ones and parts
 * come out in name order, and `domain_part` turns each domain's gate results into text.
 */
#include "validation_rules.hpp"

#include "text_rules.hpp"

#include "nodrix/gate/words.hpp"
#include "nodrix/numtext.hpp"
#include "nodrix/strings.hpp"
#include "nodrix/twin/history_fields.hpp"

#include <algorithm>
#include <map>

namespace releases {

namespace twin = nodrix::twin;

namespace {

// Only lowercase ASCII letters, digits, '_', '+' and '-' continue a domain. A field
// "domain=Thermal" stops at 'T' with an empty run, so it gives no domain.
bool domain_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-';
}

// Fields the twin model writes about the run rather than its results.
bool never_gated(std::string_view key) {
    // "status" is matched as a prefix, so keys such as "status_code" are never gated either.
    return key == twin::DOMAIN_FIELD || key == twin::TIMESTAMP_FIELD || key.starts_with(twin::OVERRIDE_FIELD_PREFIX) ||
           key.starts_with(twin::SOLVER_FIELD) || key.starts_with("status");
}

// Failed keys keep their order from the gates, which is field order on the line. For example,
// "cfd" with gates (a pass, b fail, c fail) gives "cfd 1/3 pass (b, c " followed by the FAIL word
// and ")".
std::string domain_part(const std::string &domain, const std::vector<std::pair<std::string, bool>> &gates) {
    size_t passed = 0;
    std::vector<std::string> failed;
    for (const auto &[key, ok] : gates) {
        if (ok)
            ++passed;
        else
            failed.push_back(key);
    }
    std::string part = domain + " " + std::to_string(passed) + "/" + std::to_string(gates.size()) + " pass";
    if (!failed.empty()) part += " (" + nodrix::joined(failed, ", ") + " " + std::string(nodrix::gate::FAIL) + ")";
    return part;
}

}  // namespace

std::optional<std::string> history_domain(std::string_view line) {
    std::optional<std::string> domain;
    nodrix::twin::for_each_field(line, [&domain](std::string_view field) {
        // Once a domain is found, later domain fields are ignored. A first domain field with an
        // empty run leaves `domain` unset, so a later one can still supply it.
        if (domain || !twin::is_named_field(field, twin::DOMAIN_FIELD)) return;
        // Skips the field name and the one separator character after it.
        size_t start = twin::DOMAIN_FIELD.size() + 1, end = start;
        while (end < field.size() && domain_char(field[end])) ++end;
        if (end > start) domain = std::string(field.substr(start, end - start));
    });
    return domain;
}

std::vector<std::pair<std::string, std::string>> history_pairs(std::string_view line, const KeyLower &lower) {
    std::vector<std::pair<std::string, std::string>> pairs;
    nodrix::twin::for_each_field(line, [&](std::string_view field) {
        size_t equals = field.find(twin::KEY_VALUE_SEPARATOR);
        // A field with no separator carries no pair and is dropped.
        if (equals == std::string_view::npos) return;
        std::string key = lower(trim_white(field.substr(0, equals)));
        std::string value(trim_white(field.substr(equals + 1)));
        // Keys are compared after lower-casing, so "Temp=1|temp=2" yields one pair ("temp", "2")
        // at the first position. The lookup is linear, so the cost grows with the square of the
        // field count.
        auto same = std::find_if(pairs.begin(), pairs.end(), [&](const auto &pair) { return pair.first == key; });
        if (same == pairs.end())
            pairs.emplace_back(std::move(key), std::move(value));
        else
            same->second = std::move(value);
    });
    return pairs;
}

std::string validation_summary(const std::vector<std::string> &history, const TargetLookup &target_range,
                               const KeyLower &lower) {
    // The last line of a domain in the array counts, whatever the save times inside the lines.
    std::map<std::string, std::string_view> latest;
    // The views in `latest` point into `history`, which outlives this call.
    for (const std::string &line : history)
        if (auto domain = history_domain(line)) latest[*domain] = line;

    std::vector<std::string> parts;
    for (const auto &[domain, line] : latest) {
        std::vector<std::pair<std::string, bool>> gates;
        for (const auto &[key, text] : history_pairs(line, lower)) {
            if (never_gated(key)) continue;
            // Values that do not read as numbers under the grouped rule are not gates at all; they
            // are not counted as failures.
            std::optional<double> value = nodrix::grouped_float(text);
            if (!value) continue;
            TargetRange range = target_range(key);
            // A KPI with neither bound gives no gate. With min 10 and max 20, a value of 20 passes
            // and 20.5 fails.
            if (!range.min && !range.max) continue;
            // Both bounds are inclusive; NaN fails every bound that exists.
            bool ok = (!range.min || *value >= *range.min) && (!range.max || *value <= *range.max);
            gates.emplace_back(key, ok);
        }
        // A domain whose latest line has no gated field adds no part to the summary.
        if (!gates.empty()) parts.push_back(domain_part(domain, gates));
    }
    if (parts.empty()) return std::string(NO_GATE_RESULTS);
    return nodrix::joined(parts, " \xc2\xb7 ");
}

}  // namespace releases
