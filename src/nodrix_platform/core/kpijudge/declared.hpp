// The KPIs a product declares targets for, read off the keys of its target
// map and of its flat attributes. Pure C++ on the keys' UTF-8 text, which
// orders as their code points do.
#pragma once

#include "nodrix/twin/vocabulary.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace kpijudge {

// Where a KPI is declared: a range key of the target map, or a single target
// among the flat attributes.
enum class Slot : unsigned char { lower, nominal, upper, single };

// A key that declares a KPI: its slot, and the bytes of the key that name the KPI.
struct KeyPart {
    Slot slot;
    size_t start, end;
};

// A target-map key ending "_min", "_nominal" or "_max": the KPI is the key up to its last "_".
inline std::optional<KeyPart> range_key(std::string_view key) {
    namespace twin = nodrix::twin;
    // The suffixes are ASCII: the UTF-8 ends with one exactly when the text does.
    Slot slot = key.ends_with(twin::MIN_SUFFIX)       ? Slot::lower
                : key.ends_with(twin::NOMINAL_SUFFIX) ? Slot::nominal
                : key.ends_with(twin::MAX_SUFFIX)     ? Slot::upper
                                                      : Slot::single;
    if (slot == Slot::single) return std::nullopt;
    return KeyPart{slot, 0, key.rfind('_')};
}

// A flat attribute key that holds a single target: "target_<kpi>" or
// "nodrix_target_<kpi>" with a KPI after the prefix, and no range key,
// tolerance or origin marker.
inline std::optional<KeyPart> single_target_key(std::string_view key) {
    namespace twin = nodrix::twin;
    std::string_view prefix;
    if (key.starts_with(twin::TARGET_KEY_PREFIX))
        prefix = twin::TARGET_KEY_PREFIX;
    else if (key.starts_with(twin::HAND_SET_TARGET_KEY_PREFIX) && !key.starts_with(twin::TARGET_SOURCE_KEY_PREFIX))
        prefix = twin::HAND_SET_TARGET_KEY_PREFIX;
    if (prefix.empty() || key.size() == prefix.size()) return std::nullopt;
    if (range_key(key) || key.ends_with(twin::TOLERANCE_SUFFIX) || key.ends_with(twin::TOLERANCE_LONG_SUFFIX))
        return std::nullopt;
    return KeyPart{Slot::single, prefix.size(), key.size()};
}

// A KPI seen in one slot; `source` numbers the caller's entry it came from.
struct Sighting {
    std::string_view kpi;
    Slot slot;
    size_t source;
};

// The sightings of one declared KPI: [begin, end) of the sorted sightings.
// A KPI with any range key is ranged, and its single targets are ignored.
struct DeclaredGroup {
    size_t begin, end;
    bool ranged;
};

// Sorts the sightings by KPI in code-point order, the sightings of one KPI
// keeping the order they were seen in, and groups them per KPI. Range keys
// must be seen before single targets.
inline std::vector<DeclaredGroup> group_declared(std::vector<Sighting> &seen) {
    std::stable_sort(seen.begin(), seen.end(), [](const Sighting &a, const Sighting &b) { return a.kpi < b.kpi; });
    std::vector<DeclaredGroup> groups;
    for (size_t first = 0; first < seen.size();) {
        size_t last = first;
        while (last < seen.size() && seen[last].kpi == seen[first].kpi) ++last;
        groups.push_back({first, last, seen[first].slot != Slot::single});
        first = last;
    }
    return groups;
}

}  // namespace kpijudge
