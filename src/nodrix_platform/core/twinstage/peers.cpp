// Peer import: a peer's layer joins the product as its weakest sublayer, and
// the peer's history lines join the product's history without repeats.
#include "twinstage.hpp"

#include "layers.hpp"
#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/filewrite.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/twin/layeredit.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/strings.hpp"
#include "nodrix/textform.hpp"
#include "nodrix/twin/vocabulary.hpp"
#include "nodrix/twin/history_fields.hpp"

#include <string>
#include <unordered_set>
#include <vector>

namespace twinstage {

namespace twin = nodrix::twin;
using nodrix::bound;
using nodrix::utf8;

namespace {

// The peer name as a file name: every character but letters, digits, "-" and
// "_" (as the host's str.isalnum() has them) becomes "_", so no name can
// reach outside layers/imported/ (no separator, no ".."), and an empty one
// becomes "peer". A lone surrogate is one character, replaced like any
// other, so the name is valid UTF-8.
std::string safe_name(const py::str &name) {
    nodrix::Utf8View view(name, nodrix::LoneSurrogates::keep);
    std::string_view text = view.text();
    if (text.empty()) return "peer";
    std::string safe;
    safe.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        nodrix::CodePoint c = nodrix::code_point_at(text, at);
        if (Py_UNICODE_ISALNUM(static_cast<Py_UCS4>(c.value)) || c.value == '-' || c.value == '_')
            safe.append(text.substr(at, c.size));
        else
            safe.push_back('_');
        at += c.size;
    }
    return safe;
}

// What identifies a history line: its run pin ("run=..."), else the text
// before the first "|".
std::string_view line_identity(std::string_view line) {
    std::vector<std::string_view> fields = twin::split_fields(line);
    for (std::string_view field : fields)
        if (twin::is_named_field(field, twin::RUN_FIELD)) return field;
    return fields.front();
}

bool import_layer_weaker(py::handle m, py::handle usda_path, py::handle name_arg, py::handle text_arg) {
    py::str name = nodrix::arg_str(name_arg, "name");
    py::str text = nodrix::arg_str(text_arg, "usda_text");

    py::object root_path = bound(m, "Path")(usda_path);
    if (!root_path.attr("is_file")().cast<bool>()) return false;
    py::str relative(std::string(IMPORTED_LAYER_DIR) + safe_name(name) + ".usda");
    py::object target = nodrix::path_join(root_path.attr("parent"), relative);
    target.attr("parent").attr("mkdir")(py::arg("parents") = true, py::arg("exist_ok") = true);

    // Stored byte for byte, so the comparison sees exactly what the peer sent.
    py::object data = text.attr("encode")("utf-8");
    bool changed = !target.attr("is_file")().cast<bool>() || !target.attr("read_bytes")().equal(data);
    nodrix::replace_file(target, data);

    py::object root = bound(m, "Sdf").attr("Layer").attr("FindOrOpen")(py::str(root_path));
    if (root.is_none()) return changed;
    py::list entries(root.attr("subLayerPaths"));
    if (entries.contains(relative)) return changed;
    entries.append(relative);
    nodrix::twin::edit_then_save(root, [&] { root.attr("subLayerPaths") = entries; });
    return true;
}

long long import_history_entries(py::handle m, py::handle usda_path, py::handle entries_arg) {
    py::list entries = nodrix::arg_list(entries_arg, "raw_entries");

    py::object root_path = bound(m, "Path")(usda_path);
    if (!root_path.attr("is_file")().cast<bool>() || entries.empty()) return 0;
    py::str root_text(root_path);
    py::object root = bound(m, "Sdf").attr("Layer").attr("FindOrOpen")(root_text);
    if (root.is_none()) return 0;
    py::object stage = open_stage(m, root_text);
    if (stage.is_none()) return 0;
    ResultSpec result = result_prim_spec(m, stage);
    if (!result.prim_spec) return 0;

    py::list lines = layer_lines(result.prim_spec, twin::RESULTS_HISTORY);
    std::unordered_set<std::string> seen;
    for (py::handle line : lines) seen.emplace(line_identity(nodrix::text_form(line)));
    long long added = 0;
    for (py::handle entry : nodrix::snapshot(entries)) {
        py::str line(entry);
        std::string text = utf8(line);
        if (text.empty() || !seen.emplace(line_identity(text)).second) continue;
        lines.append(line);
        ++added;
    }
    if (added == 0) return 0;
    nodrix::twin::edit_then_save(
        result.layer, [&] { string_array_spec(m, result.prim_spec, twin::RESULTS_HISTORY).attr("default") = lines; });
    nodrix::twin::save_layer(root);
    return added;
}

}  // namespace

void register_peers(py::module_ &m) {
    nodrix::def_on_module(m, "import_layer_weaker", &import_layer_weaker, py::arg("usda_path"), py::arg("name"),
                          py::arg("usda_text"),
                          "Store a peer's layer text as layers/imported/<safe name>.usda and append it as the weakest "
                          "sublayer of the root; true when the file's text or the sublayer list changed.");
    nodrix::def_on_module(
        m, "import_history_entries", &import_history_entries, py::arg("usda_path"), py::arg("raw_entries"),
        "Append the peer history lines whose run pin (else the text before the first \"|\") the result "
        "layer does not hold yet; returns how many were added.");
}

}  // namespace twinstage
