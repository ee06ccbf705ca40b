// Numbers written as text by people or by other programs (settings values,
// process IDs in a tool's output), read the way the host's int() and float()
// read them: surrounding white space and one sign allowed, nothing else.
#pragma once

#include <optional>
#include <string_view>

namespace nodrix {

// The text without its leading and trailing ASCII white space.
std::string_view trim_blanks(std::string_view text);

// Decimal integer; nullopt for any other text or one beyond 64 bits.
std::optional<long long> parse_int(std::string_view text);

// Decimal or exponent notation, "inf", "infinity" and "nan" in any case;
// nullopt for any other text.
std::optional<double> parse_float(std::string_view text);

}  // namespace nodrix
