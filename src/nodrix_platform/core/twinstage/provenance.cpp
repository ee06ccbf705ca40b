// write_provenance_attrs: key/value pairs as String attributes, on a layer's
// PrimSpec or on a live prim.
#include "twinstage.hpp"

#include "nodrix/args.hpp"
#include "nodrix/host.hpp"
#include "nodrix/textform.hpp"

namespace twinstage {

using nodrix::bound;

void write_spec_attr(py::handle sdf, py::handle prim_spec, py::handle name, py::handle value,
                     py::handle value_type) {
    py::object found = prim_spec.attr("attributes").attr("get")(name);
    if (found.is_none() || !py::bool_(found)) found = sdf.attr("AttributeSpec")(prim_spec, name, value_type);
    found.attr("default") = value;
}

void write_provenance_attrs(py::handle m, py::handle prim, const py::dict &kv, const std::string &ns) {
    if (kv.empty()) return;
    py::object sdf = bound(m, "Sdf");
    py::object string_type = sdf.attr("ValueTypeNames").attr("String");
    // Layer prim specs have an attribute map; live stage prims do not.
    bool on_spec = py::hasattr(prim, "attributes");
    for (auto item : kv) {
        py::str name(ns + ":" + nodrix::text_form(item.first));
        py::str text(nodrix::text_form(item.second));
        if (on_spec) {
            write_spec_attr(sdf, prim, name, text, string_type);
        } else {
            prim.attr("CreateAttribute")(name, string_type).attr("Set")(text);
        }
    }
}

void register_provenance(py::module_ &m) {
    py::handle module = m;
    m.def(
        "write_provenance_attrs",
        [module](py::handle prim, py::handle kv, py::handle ns) {
            py::dict pairs = nodrix::arg_dict(kv, "kv");
            std::string prefix = nodrix::utf8(nodrix::arg_str(ns, "ns"));
            write_provenance_attrs(module, prim, pairs, prefix);
        },
        py::arg("prim"), py::arg("kv"), py::kw_only(), py::arg("ns") = "nodrix:provenance",
        "Write each pair of `kv` as a String attribute `<ns>:<key>` holding the value's text, on a "
        "layer PrimSpec (its default) or a live prim (its value); the caller saves.");
}

}  // namespace twinstage
