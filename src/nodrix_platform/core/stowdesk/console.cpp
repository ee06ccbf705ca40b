// The status lines of the save step, and the parts of a save request shared
// by the results save and the design-intent refresh.
#include "stowdesk.hpp"

#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/textform.hpp"

namespace stowdesk {

using nodrix::bound;
using nodrix::truthy;
using nodrix::utf8;

// For example, `header=true` with "Saved" prints a blank line, then "  [<STYLE_HEADER>]│[/]
// Saved".
void print_status(py::handle m, const std::string &message, bool header) {
    std::string line = (header ? "\n  [" : "  [") + nodrix::text_value(bound(m, "STYLE_HEADER")) + "]│[/] " + message;
    bound(m, "_console").attr("print")(py::str(line));
}

// Escapes the value's text so brackets in names are not read as console markup.
std::string escaped(py::handle value) { return utf8(nodrix::host_attr(host::rich_markup_escape)(py::str(value))); }

py::object product_name_of(py::handle product) {
    py::object path = nodrix::host_attr(host::pathlib_path)(product.attr("usd_path"));
    return path.attr("parent").attr("name");
}

// A truthy `executor_id` wins over "solver"; with neither present the result is "".
py::object solver_of(py::handle result) {
    py::object executor = nodrix::lookup(result, "executor_id");
    if (truthy(executor)) return executor;
    return nodrix::get_or(result, "solver", py::str(""));
}

// A falsy schema becomes an empty dict so the KPI lookup below still has a mapping.
py::object domain_schema(py::handle get_domain_schema, py::handle domain) {
    py::object schema = get_domain_schema(domain);
    return truthy(schema) ? schema : py::dict();
}

// Without a "kpis" entry the extractor is given an empty KPI map.
py::object extract_domain_kpis(py::handle extract_kpis, py::handle result, py::handle schema) {
    return extract_kpis(result, nodrix::get_or(schema, "kpis", py::dict()));
}

}  // namespace stowdesk
