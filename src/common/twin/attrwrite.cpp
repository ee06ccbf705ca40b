#include "nodrix/twin/attrwrite.hpp"

#include "nodrix/mappings.hpp"
#include "nodrix/textform.hpp"

#include <string>

namespace nodrix::twin {

void write_spec_attr(py::handle sdf, py::handle prim_spec, py::handle name, py::handle value, py::handle value_type) {
    py::object found = lookup(prim_spec.attr("attributes"), name);
    if (found.is_none() || !py::bool_(found)) found = sdf.attr("AttributeSpec")(prim_spec, name, value_type);
    found.attr("default") = value;
}

void write_provenance_attrs(py::handle sdf, py::handle prim, const py::dict &kv, std::string_view ns) {
    if (kv.empty()) return;
    py::object string_type = sdf.attr("ValueTypeNames").attr("String");
    // Layer prim specs have an attribute map; live stage prims do not.
    bool on_spec = py::hasattr(prim, "attributes");
    std::string prefix(ns);
    prefix += ':';
    // The text forms call back into the host, which may change the mapping.
    for (const auto &[key, value] : snapshot_items(kv)) {
        py::str name(prefix + text_form(key));
        py::str text(text_form(value));
        if (on_spec) {
            write_spec_attr(sdf, prim, name, text, string_type);
        } else {
            prim.attr("CreateAttribute")(name, string_type).attr("Set")(text);
        }
    }
}

}  // namespace nodrix::twin
