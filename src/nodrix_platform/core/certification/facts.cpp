// release_facts: what the model is told a release recorded, taken from the
// record without interpretation, and its JSON text.
#include "certification.hpp"

#include "nodrix/args.hpp"
#include "nodrix/keywords.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/release/record.hpp"
#include "nodrix/textform.hpp"

namespace certification {

namespace {

// The metadata members handed on under their own names, in this order.
constexpr const char *METADATA_FACTS[] = {nodrix::release::VERSION_KEY, nodrix::release::TIMESTAMP_KEY,
                                          nodrix::release::NOTES_KEY,   nodrix::release::GIT_COMMIT_KEY,
                                          nodrix::release::SOURCE_KEY,  nodrix::release::VALIDATION_SUMMARY_KEY};

// mapping.get(key) or {}: a copy, empty when the member is missing, None or empty.
py::dict copied_member(py::handle mapping, const char *key) {
    py::object value = nodrix::lookup(mapping, key);
    return nodrix::truthy(value) ? nodrix::plain_dict(value) : py::dict();
}

py::dict per_layer_values(py::handle release) {
    py::dict layers;
    // The loop walks a copy of its own, which copying the caller's layer
    // mappings (and any callback that makes) cannot change.
    for (auto [name, values] : copied_member(release, nodrix::release::LAYER_ATTRIBUTES_KEY))
        layers[name] = nodrix::truthy(values) ? nodrix::plain_dict(values) : py::dict();
    return layers;
}

py::dict release_facts(py::handle release) {
    nodrix::arg_dict(release, "release");
    py::object metadata = release_metadata(release);
    py::dict facts;
    for (const char *name : METADATA_FACTS) facts[name] = nodrix::lookup(metadata, name);
    facts["layers_captured"] = nodrix::lookup(metadata, nodrix::release::LAYERS_KEY);
    facts["composed_values"] = copied_member(release, nodrix::release::ATTRIBUTES_KEY);
    facts["per_layer_values"] = per_layer_values(release);
    return facts;
}

py::str text_form_of(py::handle value) { return py::str(nodrix::text_form(value)); }

}  // namespace

py::object release_metadata(py::handle release) {
    py::object metadata = nodrix::lookup(release, nodrix::release::METADATA_KEY);
    return nodrix::truthy(metadata) ? metadata : py::dict();
}

py::str facts_json(py::handle facts) {
    return nodrix::host_attr(host::json_dumps)(
        facts, py::arg("sort_keys") = true, py::arg("indent") = 2, py::arg("ensure_ascii") = true,
        py::arg("default") = nodrix::make_function("text_form_of", &text_form_of));
}

void register_facts(py::module_ &m) {
    m.def("release_facts", &release_facts, py::arg("release"),
          "The facts the model is given of a release record: its metadata (version, timestamp, notes, "
          "git_commit, source, validation_summary, layers_captured), its composed values and each captured "
          "layer's own values. A new mapping; missing members are None or empty.");
}

}  // namespace certification
