/*
 * Renders a host value as JSON text through the host's json.dumps, with keys sorted and every
 * non-ASCII character escaped, so equal values give equal text.
 */
#include "nodrix/jsontext.hpp"

#include "nodrix/host.hpp"

namespace nodrix {

namespace {

namespace host {
inline constexpr HostName json_dumps{"json", "dumps"};
inline constexpr HostName builtins_str{"builtins", "str"};
}  // namespace host

}  // namespace

py::str sorted_json(py::handle value, JsonSpacing spacing, JsonValues values) {
    py::tuple separators =
        spacing == JsonSpacing::compact ? py::tuple(py::make_tuple(",", ":")) : py::tuple(py::make_tuple(", ", ": "));
    py::object dumps = host_attr(host::json_dumps);
    // Strict raises on NaN, infinities and objects json cannot encode; the other branch writes
    // those as NaN, Infinity or their str.
    if (values == JsonValues::strict) {
        return dumps(value, py::arg("sort_keys") = true, py::arg("separators") = separators,
                     py::arg("ensure_ascii") = true, py::arg("allow_nan") = false);
    }
    return dumps(value, py::arg("sort_keys") = true, py::arg("separators") = separators, py::arg("ensure_ascii") = true,
                 py::arg("default") = host_attr(host::builtins_str));
}

}  // namespace nodrix
