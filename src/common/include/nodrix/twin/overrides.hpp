// A run's parameters as its history line keeps them: each parameter record
// that overrides the solver's default becomes the field "override_<name>",
// for the twin model's history line and the save's extra fields alike.
#pragma once

#include "nodrix/host.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/textform.hpp"
#include "nodrix/twin/history_fields.hpp"

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace nodrix::twin {

// The keys of a parameter record: {"override": <truthy when set>, "value": ...}.
inline constexpr std::string_view OVERRIDE_KEY = "override";
inline constexpr std::string_view VALUE_KEY = "value";

// `each(field_key, value)` for every overridden parameter of `parameters` (a
// mapping of name -> record), in its order, the name as text; the records are
// held while `each` runs. A record without its value raises the host's KeyError.
template <typename Each>
void for_each_override(py::handle parameters, Each &&each) {
    for (const auto &[name, record] : snapshot_items(parameters)) {
        if (!truthy(lookup(record, OVERRIDE_KEY))) continue;
        std::string key = std::string(OVERRIDE_FIELD_PREFIX) + text_form(name);
        each(key, py::object(record[py::str(VALUE_KEY)]));
    }
}

}  // namespace nodrix::twin
