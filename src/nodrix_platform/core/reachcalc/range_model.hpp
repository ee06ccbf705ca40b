// The highway-range model: its constants, the estimator, the segment verdict
// and the host's rounding of a reported figure. Pure C++: the module reads
// the twin and builds the report around these.
#pragma once

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace reachcalc {

// Defaults and thresholds that the module also publishes under its own names.
inline constexpr double GRAVITY = 9.81;                        // m/s²
inline constexpr double DEFAULT_AIR_DENSITY = 1.225;           // kg/m³
inline constexpr double DEFAULT_HIGHWAY_SPEED_MPS = 33.33;     // m/s
inline constexpr double DEFAULT_DRIVETRAIN_EFFICIENCY = 0.85;  // fraction
inline constexpr double DEFAULT_AUX_POWER_KW = 0.7;            // kW
inline constexpr double SEGMENT_CDA_MAJOR = 0.9;               // m²
inline constexpr double SEGMENT_CDA_AVERAGE = 0.85;            // m²

// Last resorts of the twin reads. Competitors fall back to a higher rolling
// resistance than the product's own.
inline constexpr double OWN_CRR_FALLBACK = 0.009;
inline constexpr double COMPETITOR_CRR_FALLBACK = 0.01;
inline constexpr double BATTERY_FALLBACK_KWH = 100.0;

inline constexpr double SENSITIVITY_CD_STEP = 0.01;
inline constexpr double KMH_PER_MPS = 3.6;

inline constexpr std::string_view VERDICT_MAJOR =
    "significantly above segment \u2014 major range penalty vs competitors";
inline constexpr std::string_view VERDICT_AVERAGE = "above segment average \u2014 moderate range disadvantage";
inline constexpr std::string_view VERDICT_COMPETITIVE = "competitive within segment";

// Arithmetic the host refuses where a double would quietly give inf or nan:
// the glue raises the host's own error for each.
struct ArithmeticFault {
    enum Kind { zero_division, overflow } kind;
};

// The driving conditions of one report, the same for the product and every competitor.
struct Conditions {
    double air_density;
    double speed_mps;
    double drivetrain_efficiency;
    double aux_power_kw;
    double gravity;
};

// A range in km. A consumption that is not positive gives the exact zero of
// the model, which the report keeps apart from a computed 0.0.
struct Estimate {
    double km = 0.0;
    bool exact_zero = false;
};

// a − b, an exact zero only when both are.
inline Estimate operator-(const Estimate &a, const Estimate &b) { return {a.km - b.km, a.exact_zero && b.exact_zero}; }

inline double divided(double numerator, double denominator) {
    if (denominator == 0.0) throw ArithmeticFault{ArithmeticFault::zero_division};
    return numerator / denominator;
}

// v² as the host's power gives it: a finite speed whose square overflows is an error, not inf.
inline double squared(double v) {
    double square = std::pow(v, 2.0);
    if (std::isinf(square) && std::isfinite(v)) throw ArithmeticFault{ArithmeticFault::overflow};
    return square;
}

// Range on one battery charge at a steady highway speed, in the order the
// model states its terms (the order fixes the last bit of every figure).
inline Estimate estimate_range_km(const Conditions &c, double cda, double mass, double crr, double battery_kwh) {
    double aero_force = 0.5 * c.air_density * cda * squared(c.speed_mps);
    double rolling_force = mass * crr * c.gravity;
    double force = aero_force + rolling_force;
    double power_kw = divided(force * c.speed_mps, c.drivetrain_efficiency * 1000) + c.aux_power_kw;
    double kwh_per_km = divided(power_kw, c.speed_mps * KMH_PER_MPS);
    if (kwh_per_km > 0) return {battery_kwh / kwh_per_km, false};
    return {0.0, true};
}

// Strict comparisons: a CdA exactly on a threshold belongs to the band below it.
inline std::string_view segment_verdict(double cda, double major = SEGMENT_CDA_MAJOR,
                                        double average = SEGMENT_CDA_AVERAGE) {
    if (cda > major) return VERDICT_MAJOR;
    if (cda > average) return VERDICT_AVERAGE;
    return VERDICT_COMPETITIVE;
}

// The host's round(x, digits) for 0 <= digits <= 17: the multiple of 10^-digits
// nearest to the exact value the double holds, ties to even, read back as the
// nearest double. Fixed notation is exact here, as the host's own conversion is.
inline double round_half_even(double x, int digits) {
    if (!std::isfinite(x)) return x;
    char text[400];  // the widest double in fixed notation, with room for the digits
    std::to_chars_result written = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, digits);
    if (written.ec != std::errc()) return x;
    double rounded = x;
    std::from_chars(text, written.ptr, rounded, std::chars_format::fixed);
    return rounded;
}

}  // namespace reachcalc
