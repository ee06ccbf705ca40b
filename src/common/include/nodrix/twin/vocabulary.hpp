// The twin's attribute vocabulary: the names a product twin's layers hold and
// the keys under which its flat attribute mapping lists them. The twin model
// writes and reads them; the save step and the run ledger read or write some
// of them too. The names, the one test they are read with (`in_namespace`),
// and compile-time checks that names which must agree do; pure C++.
#pragma once

#include <string_view>

namespace nodrix::twin {

// Sublayer stems of the concerns that saves write to.
inline constexpr char PROTOTYPE_LAYER[] = "prototype";
inline constexpr char BENCHMARK_LAYER[] = "benchmark";
inline constexpr char DESIGN_INTENT_LAYER[] = "design_intent";
// Sublayer stems of the other concerns that the canonical layer order ranks.
inline constexpr char TWIN_LAYER[] = "twin";
inline constexpr char MANUFACTURING_LAYER[] = "manufacturing";

// Attributes of the product prim.
inline constexpr char RESULTS_HISTORY[] = "resultsHistory";
inline constexpr char BASELINE_HISTORY[] = "nodrix:baseline:history";
inline constexpr char LAST_UPDATED[] = "lastUpdated";
inline constexpr char LAST_MODIFIED_BY[] = "lastModifiedBy";
inline constexpr char SIMULATION_STATUS[] = "simulationStatus";
inline constexpr char AI_AUTHORED[] = "nodrix:aiAuthored";
// Values of SIMULATION_STATUS: after a results save, and after a wipe of the results.
inline constexpr char SIMULATION_COMPLETE[] = "COMPLETE";
inline constexpr char SIMULATION_CLEAN[] = "CLEAN";

// The product prim's child that holds the benchmarked competitors, one prim each.
inline constexpr char COMPETITORS_PRIM[] = "Competitors";

// Attribute namespaces (`_NS`, without the colon): a name is the namespace, ":" and the key.
inline constexpr char PROVENANCE_NS[] = "nodrix:provenance";            // the run's provenance and source labels
inline constexpr char RUN_NS[] = "nodrix:run";                          // run data (the run record's run prim)
inline constexpr char RUN_PROVENANCE_NS[] = "nodrix:run:provenance";    // a run record's provenance
inline constexpr char RUN_ASSUMPTIONS_NS[] = "nodrix:run:assumptions";  // then the name, ":value" and ":unit"

// Attribute name prefixes (`_PREFIX`, with the colon), followed by a KPI key or a parameter name.
inline constexpr char CURRENT_PREFIX[] = "nodrix:current:";           // a KPI's latest result
inline constexpr char HAND_SET_TARGET_PREFIX[] = "nodrix:target:";    // a hand-set target, alone or with a range suffix
inline constexpr char TARGET_SOURCE_PREFIX[] = "nodrix:target_src:";  // a derived target's origin marker
inline constexpr char PRODUCT_PARAM_PREFIX[] = "nodrix:product:";     // a design parameter
inline constexpr char RUN_KPI_PREFIX[] = "nodrix:kpi:";               // a KPI of a run record

// The run record's run data, on its run prim.
inline constexpr char RUN_DOMAIN[] = "nodrix:run:domain";
inline constexpr char RUN_SOLVER[] = "nodrix:run:solver";
inline constexpr char RUN_TIMESTAMP[] = "nodrix:run:timestamp";
inline constexpr char RUN_TIMESTAMP_LOCAL[] = "nodrix:run:timestamp_local";
inline constexpr char RUN_TIMESTAMP_ZONE[] = "nodrix:run:timestamp_zone";
inline constexpr char RUN_PARAMETERS[] = "nodrix:run:parameters";

// A history record's type: this, then the line's domain.
inline constexpr char SIMULATED_TYPE_PREFIX[] = "simulated:";

// Keys of the flat attribute mapping.
inline constexpr char TARGET_KEY_PREFIX[] = "target_";  // a target, then the KPI and its range suffix
// A target's range suffixes, after the KPI key: its lower bound, nominal and upper bound.
inline constexpr char MIN_SUFFIX[] = "_min";
inline constexpr char NOMINAL_SUFFIX[] = "_nominal";
inline constexpr char MAX_SUFFIX[] = "_max";
inline constexpr char TOLERANCE_SUFFIX[] = "_tol";  // a KPI's tolerance, also written out as:
inline constexpr char TOLERANCE_LONG_SUFFIX[] = "_tolerance";
inline constexpr char HAND_SET_TARGET_KEY_PREFIX[] = "nodrix_target_";    // a hand-set target as listed
inline constexpr char TARGET_SOURCE_KEY_PREFIX[] = "nodrix_target_src_";  // the origin marker as listed
inline constexpr char BENCHMARK_KEY_PREFIX[] = "benchmark_";              // a benchmark value, then its key
inline constexpr char PRODUCT_KEY_PREFIX[] = "product_";  // a key of the product, never a current result

// True when `name` is in namespace `ns` (starts with `ns` and ":").
constexpr bool in_namespace(std::string_view name, std::string_view ns) {
    return name.size() > ns.size() && name.starts_with(ns) && name[ns.size()] == ':';
}

// The flat mapping lists an attribute of an unranked namespace under its
// name with every ":" made "_".
constexpr bool is_flat_key_of(std::string_view key, std::string_view name) {
    if (key.size() != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (key[i] != (name[i] == ':' ? '_' : name[i])) return false;
    return true;
}
static_assert(is_flat_key_of(TARGET_SOURCE_KEY_PREFIX, TARGET_SOURCE_PREFIX));
static_assert(is_flat_key_of(HAND_SET_TARGET_KEY_PREFIX, HAND_SET_TARGET_PREFIX));
static_assert(in_namespace(RUN_DOMAIN, RUN_NS) && in_namespace(RUN_SOLVER, RUN_NS) &&
              in_namespace(RUN_TIMESTAMP, RUN_NS) && in_namespace(RUN_TIMESTAMP_LOCAL, RUN_NS) &&
              in_namespace(RUN_TIMESTAMP_ZONE, RUN_NS) && in_namespace(RUN_PARAMETERS, RUN_NS) &&
              in_namespace(RUN_ASSUMPTIONS_NS, RUN_NS) && in_namespace(RUN_PROVENANCE_NS, RUN_NS));

}  // namespace nodrix::twin
