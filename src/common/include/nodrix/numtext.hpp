// Numbers written as text, read without the host by the rule each caller
// needs; each reader is named for its rule. Pure C++.
//
// The ASCII rule (`ascii_int`, `ascii_float`), for settings values and the
// process IDs in a tool's output: surrounding ASCII white space and one sign,
// then ASCII digits (for a float also a point, an exponent, "inf", "infinity"
// or "nan" in any case). Stricter than the host's int() and float(), which
// also take digit-group underscores ("1_000") and the digits and spaces of
// other scripts.
//
// The grouped rule (`grouped_float`), for the history values a release's
// summary judges: the ASCII rule, with "_" allowed between two digits as the
// host's float() allows it.
//
// The host's own float() (`float_text_kind`): which texts the plain C++ read
// of `plain_float` answers as the host would, which only the host can read,
// and which it refuses.
#pragma once

#include <optional>
#include <string_view>

namespace nodrix {

// The text without its leading and trailing ASCII white space.
std::string_view trim_blanks(std::string_view text);

// A decimal integer by the ASCII rule; nullopt for any other text or one beyond 64 bits.
std::optional<long long> ascii_int(std::string_view text);

// A float by the ASCII rule; nullopt for any other text.
std::optional<double> ascii_float(std::string_view text);

// A float by the grouped rule; nullopt for any other text.
std::optional<double> grouped_float(std::string_view text);

// How the host's float() takes a text: a plain numeral ([+-] digits [.
// digits] [e [+-] digits], with a mantissa digit and nothing around it), one
// only the host can tell (white space, underscores, other scripts' digits,
// inf, nan), or a refusal.
enum class FloatText { plain, host_only, refused };
FloatText float_text_kind(std::string_view text);

// The value of a text float_text_kind calls plain; nullopt in the rare case
// the C++ read cannot place it (the host must then read it).
std::optional<double> plain_float(std::string_view text);

}  // namespace nodrix
