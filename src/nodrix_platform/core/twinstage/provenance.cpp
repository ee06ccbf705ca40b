// write_provenance_attrs: key/value pairs as String attributes, on a layer's
// PrimSpec or on a live prim, offered to the host.
#include "twinstage.hpp"

#include "nodrix/args.hpp"
#include "nodrix/twin/attrwrite.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/twin/vocabulary.hpp"

namespace twinstage {

namespace {

void write_provenance_attrs(py::handle m, py::handle prim, py::handle kv, py::handle ns) {
    py::dict pairs = nodrix::arg_dict(kv, "kv");
    std::string prefix = nodrix::utf8(nodrix::arg_str(ns, "ns"));
    if (pairs.empty()) return;
    nodrix::twin::write_provenance_attrs(nodrix::bound(m, "Sdf"), prim, pairs, prefix);
}

}  // namespace

void register_provenance(py::module_ &m) {
    nodrix::def_on_module(m, "write_provenance_attrs", &write_provenance_attrs, py::arg("prim"), py::arg("kv"),
                          py::kw_only(), py::arg("ns") = nodrix::twin::PROVENANCE_NS,
                          "Write each pair of `kv` as a String attribute `<ns>:<key>` holding the value's text, on a "
                          "layer PrimSpec (its default) or a live prim (its value); the caller saves.");
}

}  // namespace twinstage
