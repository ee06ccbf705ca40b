// Sublayer lookup by stem, the canonical sublayer order and the product name.
#include "layers.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/twin/layeredit.hpp"
#include "nodrix/twin/vocabulary.hpp"
#include "twinstage.hpp"

#include <array>
#include <vector>

namespace twinstage {

using nodrix::bound;
using nodrix::utf8;

namespace {

// Each entry's index is the slot canonical_slot returns for that stem, but canonical_layer_order
// emits slots 0 to 3, then session layers, then slot 4, so design intent lands after sessions;
// reordering this array changes both the slots and the exported tuple.
constexpr std::array<const char *, 5> CANONICAL_ORDER = {nodrix::twin::TWIN_LAYER, nodrix::twin::MANUFACTURING_LAYER,
                                                         nodrix::twin::PROTOTYPE_LAYER, nodrix::twin::BENCHMARK_LAYER,
                                                         nodrix::twin::DESIGN_INTENT_LAYER};

// On Windows both slashes separate directories, elsewhere only "/"; a path with no separator is
// already a file name, so "layers/prototype.usda" gives "prototype.usda" and "prototype.usda"
// gives itself.
std::string_view file_name(std::string_view path) {
#ifdef _WIN32
    size_t cut = path.find_last_of("/\\");
#else
    size_t cut = path.rfind('/');
#endif
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Exact, case-sensitive match on the stem; -1 means no canonical concern, which also tells
// find_layer_by_name that imported entries may match.
int canonical_index(std::string_view stem) {
    for (size_t i = 0; i < CANONICAL_ORDER.size(); ++i)
        if (stem == CANONICAL_ORDER[i]) return static_cast<int>(i);
    return -1;
}

// A peer's layer never stands for one of the product's own concerns, whatever
// the peer is called: it stays the weakest, and the product's writes never go
// into a file that the peer's next import overwrites.
bool imported_entry(std::string_view entry) { return entry.substr(0, IMPORTED_LAYER_DIR.size()) == IMPORTED_LAYER_DIR; }

// Where an entry goes in the canonical list: the index of its canonical stem,
// or -1 for a session layer, -2 for any other layer.
int canonical_slot(const std::string &entry) {
    // Tested before the stem, so an imported file whose stem is canonical, such as
    // layers/imported/prototype.usda, still falls among the others.
    if (imported_entry(entry)) return -2;
    int index = canonical_index(layer_stem(entry));
    if (index >= 0) return index;
    // A session layer is any entry containing "/session/"; an entry that merely starts with
    // "session/" has no slash before it and counts as other.
    return entry.find("/session/") != std::string::npos ? -1 : -2;
}

}  // namespace

py::object open_stage(py::handle m, py::handle usda_path) {
    return bound(m, "Usd").attr("Stage").attr("Open")(py::str(usda_path));
}

std::string layer_stem(std::string_view path) {
    std::string_view name = file_name(path);
    // Cut at the first dot: "prototype.v2.usda" gives "prototype", and a name with no dot is its
    // own stem.
    return std::string(name.substr(0, name.find('.')));
}

namespace {

// Strongest first: twin, manufacturing, prototype, benchmark, session layers,
// design intent, then everything else (imported peers are the weakest).
// Entries that share a canonical stem all stay, in their old relative order.
std::vector<std::string> canonical_layer_order(const std::vector<std::string> &entries) {
    // Entries are appended as read, so each bucket keeps the input's relative order, and joining
    // the buckets below is a stable grouping, not a sort.
    std::array<std::vector<std::string>, CANONICAL_ORDER.size()> canonical;
    std::vector<std::string> sessions, others;
    for (const std::string &entry : entries) {
        int slot = canonical_slot(entry);
        if (slot >= 0)
            canonical[static_cast<size_t>(slot)].push_back(entry);
        else if (slot == -1)
            sessions.push_back(entry);
        else
            others.push_back(entry);
    }
    std::vector<std::string> ordered;
    auto append = [&ordered](const std::vector<std::string> &group) {
        ordered.insert(ordered.end(), group.begin(), group.end());
    };
    // Index 4 is design intent, held back so session layers come before it.
    for (size_t i = 0; i < 4; ++i) append(canonical[i]);
    append(sessions);
    append(canonical[4]);
    append(others);
    return ordered;
}

}  // namespace

py::object find_layer_by_name(py::handle m, py::handle stage, py::handle name) {
    std::string wanted = utf8(nodrix::arg_str(name, "name"));
    // Imported entries are skipped only for canonical stems, so a peer's file is never taken for
    // the product's own layer, while a non-canonical name can still find it.
    bool own_concern = canonical_index(wanted) >= 0;
    py::object root = stage.attr("GetRootLayer")();
    // Sublayer entries are resolved against the directory holding the root file's real path.
    py::object directory = bound(m, "Path")(root.attr("realPath")).attr("parent");
    for (py::handle entry : root.attr("subLayerPaths")) {
        std::string text = utf8(entry);
        // Entries are walked in list order, strongest first, and the first match is returned.
        if (layer_stem(text) != wanted || (own_concern && imported_entry(text))) continue;
        py::object layer_path = nodrix::path_join(directory, entry);
        return bound(m, "Sdf").attr("Layer").attr("FindOrOpen")(py::str(layer_path));
    }
    return py::none();
}

py::object layer_or_root(py::handle m, py::handle stage, py::handle name) {
    py::object layer = find_layer_by_name(m, stage, name);
    return layer.is_none() ? stage.attr("GetRootLayer")() : layer;
}

py::object result_layer(py::handle m, py::handle stage) {
    return layer_or_root(m, stage, py::str(nodrix::twin::PROTOTYPE_LAYER));
}

ResultSpec result_prim_spec(py::handle m, py::handle stage) {
    py::object prim = stage.attr("GetDefaultPrim")();
    if (!prim.attr("IsValid")().cast<bool>()) return {};
    py::object layer = result_layer(m, stage);
    // The composed prim's path is looked up in that one layer, so a PrimSpec held only by another
    // sublayer gives the empty result.
    py::object prim_spec = layer.attr("GetPrimAtPath")(prim.attr("GetPath")());
    if (prim_spec.is_none()) return {};
    return {layer, prim_spec};
}

py::list layer_lines(py::handle prim_spec, const char *name) {
    py::object attribute = nodrix::lookup(prim_spec.attr("attributes"), name);
    if (attribute.is_none()) return py::list();
    py::object value = attribute.attr("default");
    // An empty array is falsy, so an empty value and a missing one both give an empty list.
    if (value.is_none() || !py::bool_(value)) return py::list();
    return py::list(value);
}

py::object string_array_spec(py::handle m, py::handle prim_spec, const char *name) {
    py::object attribute = nodrix::lookup(prim_spec.attr("attributes"), name);
    // An existing attribute is returned whatever its type; only a missing one is created, typed as
    // a string array.
    if (!attribute.is_none()) return attribute;
    py::object sdf = bound(m, "Sdf");
    return sdf.attr("AttributeSpec")(prim_spec, name, sdf.attr("ValueTypeNames").attr("StringArray"));
}

namespace {

bool ensure_canonical_layer_order(py::handle m, py::handle usda_path) {
    py::object path = bound(m, "Path")(usda_path);
    // A missing file, or a root that fails to open or has no sublayers, returns false without
    // writing anything.
    if (!path.attr("is_file")().cast<bool>()) return false;
    py::object root = bound(m, "Sdf").attr("Layer").attr("FindOrOpen")(py::str(path));
    if (root.is_none() || !py::bool_(root)) return false;

    // Kept as given: the entries go back into the list, only their order changes.
    std::vector<std::string> entries;
    for (py::handle entry : root.attr("subLayerPaths"))
        entries.emplace_back(nodrix::Utf8View(entry, nodrix::LoneSurrogates::keep).text());
    if (entries.empty()) return false;

    std::vector<std::string> ordered = canonical_layer_order(entries);
    // An already-canonical list is not saved again, so a repeated call returns false and leaves
    // the file untouched.
    if (ordered == entries) return false;

    py::list new_list;
    for (const std::string &entry : ordered) new_list.append(nodrix::host_text(entry));
    nodrix::twin::edit_then_save(root, [&] { root.attr("subLayerPaths") = new_list; });
    bound(m, "logger").attr("info")("Reordered sublayers of %s: %s", path.attr("name"), new_list);
    return true;
}

py::str product_name_from_path(py::handle m, py::handle usda_path) {
    // For ".../widget/twin.usda" this gives "widget".
    return bound(m, "Path")(usda_path).attr("parent").attr("name");
}

}  // namespace

void register_layers(py::module_ &m) {
    py::tuple order(CANONICAL_ORDER.size());
    for (size_t i = 0; i < CANONICAL_ORDER.size(); ++i) order[i] = py::str(CANONICAL_ORDER[i]);
    // Published in array order, which is the slot numbering rather than the full sorted order,
    // since session layers go between benchmark and design intent.
    m.attr("_CANONICAL_SUBLAYER_ORDER") = order;

    nodrix::def_on_module(
        m, "_find_layer_by_name", &find_layer_by_name, py::arg("stage"), py::arg("name"),
        "The root layer's first sublayer whose file stem is `name`, opened with Sdf.Layer.FindOrOpen; "
        "None when no sublayer has that stem.");
    nodrix::def_on_module(
        m, "ensure_canonical_layer_order", &ensure_canonical_layer_order, py::arg("usda_path"),
        "Rewrite the root's sublayer list into the canonical order; true when it was rewritten and saved.");
    nodrix::def_on_module(m, "product_name_from_path", &product_name_from_path, py::arg("usda_path"),
                          "The name of the directory that holds the root file.");
}

}  // namespace twinstage
