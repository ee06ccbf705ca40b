// freeze_release: a named, immutable snapshot of a product twin.
//
// The whole release (validation summary included) is built in memory first and
// only then written, so a freeze that fails on the way leaves no file and the
// version stays free for a retry.
#include "releases.hpp"

#include "text_rules.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/filewrite.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/release/record.hpp"
#include "nodrix/status.hpp"
#include "nodrix/textform.hpp"
#include "nodrix/twin/vocabulary.hpp"

#include <array>
#include <optional>
#include <vector>

namespace releases {

using nodrix::bound;
using nodrix::utf8;

namespace {

// The usual permissions (less the umask), as a plain save gives a new file.
constexpr int RELEASE_FILE_MODE = 0666;

namespace twin = nodrix::twin;

constexpr std::array<const char *, 4> INPUT_LAYERS = {twin::DESIGN_INTENT_LAYER, twin::PROTOTYPE_LAYER,
                                                      twin::MANUFACTURING_LAYER, twin::BENCHMARK_LAYER};

// One attribute as a release stores it: by name and value type alone, its
// value as the default, and its documentation when it has one.
struct Copied {
    py::object name;
    py::object type_name;
    py::object value;
    py::object documentation;
};

// Every attribute of a prim with an authored value that reads as something
// at the default time, in the order the stage lists them.
std::vector<Copied> authored_attributes(py::handle prim) {
    std::vector<Copied> copied;
    for (py::handle attribute : prim.attr("GetAttributes")()) {
        if (!attribute.attr("HasAuthoredValue")().cast<bool>()) continue;
        py::object value = attribute.attr("Get")();
        if (value.is_none()) continue;
        copied.push_back({attribute.attr("GetName")(), attribute.attr("GetTypeName")(), std::move(value),
                          attribute.attr("GetDocumentation")()});
    }
    return copied;
}

// The release layer, written through Sdf prim and attribute specs; the specs
// come out as a stage's CreateAttribute would write them (custom, varying).
struct ReleaseLayer {
    py::object sdf;
    py::object layer;
    py::object prim_spec;
    py::object layers_spec;  // /P/layers, made with the first layer scope

    void write(py::handle owner, py::handle name, py::handle type_name, py::handle value,
               py::handle documentation = py::str("")) const {
        py::object attr_spec = sdf.attr("AttributeSpec")(owner, name, type_name, sdf.attr("VariabilityVarying"), true);
        attr_spec.attr("default") = value;
        if (nodrix::truthy(documentation)) attr_spec.attr("documentation") = documentation;
    }

    void write_text(const char *name, py::handle value) const {
        write(prim_spec, py::str(name), sdf.attr("ValueTypeNames").attr("String"), value);
    }

    // Copies the attributes that are not release metadata; returns how many.
    size_t copy(py::handle owner, const std::vector<Copied> &attributes) const {
        size_t written = 0;
        for (const Copied &attribute : attributes) {
            if (is_release_attribute(utf8(attribute.name))) continue;
            write(owner, attribute.name, attribute.type_name, attribute.value, attribute.documentation);
            ++written;
        }
        return written;
    }

    py::object scope(const char *name) {
        py::object def = sdf.attr("SpecifierDef");
        if (layers_spec.is_none()) layers_spec = sdf.attr("PrimSpec")(prim_spec, LAYERS_SCOPE, def);
        return sdf.attr("PrimSpec")(layers_spec, name, def, "Scope");
    }
};

ReleaseLayer new_release_layer(py::handle m, py::handle prim_name) {
    py::object sdf = bound(m, "Sdf");
    py::object layer = sdf.attr("Layer").attr("CreateAnonymous")("release.usda");
    py::object prim_spec = sdf.attr("PrimSpec")(layer, prim_name, sdf.attr("SpecifierDef"), "Xform");
    layer.attr("defaultPrim") = prim_name;
    return {sdf, layer, prim_spec, py::none()};
}

// What each input layer itself authored on the product prim, one scope per
// layer that holds the prim; the names of the layers that gave something.
py::list capture_layers(py::handle m, py::handle stage, py::handle product_path, ReleaseLayer &release) {
    py::object find_layer = nodrix::host_attr(host::find_layer_by_name);
    py::object open_stage = bound(m, "Usd").attr("Stage").attr("Open");
    py::list captured;
    for (const char *name : INPUT_LAYERS) {
        py::object layer = find_layer(stage, name);
        if (layer.is_none()) continue;
        py::object layer_stage = open_stage(layer);
        py::object prim = layer_stage.attr("GetPrimAtPath")(product_path);
        if (!prim.attr("IsValid")().cast<bool>()) continue;
        std::vector<Copied> authored = authored_attributes(prim);
        if (release.copy(release.scope(name), authored) > 0) captured.append(name);
    }
    return captured;
}

py::object release_time(py::handle m, py::handle timestamp) {
    if (!timestamp.is_none()) return py::reinterpret_borrow<py::object>(timestamp);
    return bound(m, "datetime").attr("now")(bound(m, "UTC"));
}

std::string time_text(py::handle when) {
    ReleaseTime fields{};
    fields.year = when.attr("year").cast<int>();
    fields.month = when.attr("month").cast<int>();
    fields.day = when.attr("day").cast<int>();
    fields.hour = when.attr("hour").cast<int>();
    fields.minute = when.attr("minute").cast<int>();
    fields.second = when.attr("second").cast<int>();
    fields.microsecond = when.attr("microsecond").cast<int>();
    py::object offset = when.attr("utcoffset")();
    if (!offset.is_none()) fields.utc_offset_seconds = offset.attr("total_seconds")().cast<double>();
    return release_time_text(fields);
}

// The root path relative to the workspace root when it lies inside it (by
// whole components), else the absolute path.
py::str source_of(py::handle m, py::handle root) {
    py::object workspace = bound(m, "Path")(bound(m, "workspace_root")());
    py::tuple inside = workspace.attr("parts");
    py::tuple parts = root.attr("parts");
    size_t depth = py::len(inside);
    bool within = workspace.attr("is_absolute")().cast<bool>() && depth < py::len(parts);
    for (size_t i = 0; within && i < depth; ++i) within = parts[i].equal(inside[i]);
    if (!within) return py::str(root);
    py::tuple rest = parts[py::slice(static_cast<Py_ssize_t>(depth), static_cast<Py_ssize_t>(py::len(parts)), 1)];
    return bound(m, "os").attr("sep").attr("join")(rest);
}

std::string exists_message(const std::string &safe, py::handle release_path) {
    return "Release " + safe + " already exists at " + nodrix::text_form(release_path) +
           ". Releases are immutable \xe2\x80\x94 create a new version.";
}

py::dict freeze_release(py::handle m, py::handle usda_path, py::handle version, py::handle notes,
                        py::handle timestamp) {
    nodrix::arg_str(version, "version");
    nodrix::arg_str(notes, "notes");
    if (!timestamp.is_none() && !py::isinstance(timestamp, bound(m, "datetime")))
        nodrix::raise_arg_type("timestamp", "datetime", timestamp);

    py::object root = resolved_root(m, usda_path);
    if (!root.attr("exists")().cast<bool>())
        return nodrix::error_status("Product USD not found: " + nodrix::text_form(root));
    std::string safe = sanitise_version(version);
    if (safe.empty()) return nodrix::error_status("Invalid version: " + nodrix::quoted(version));

    nodrix::path_join(root.attr("parent"), "releases")
        .attr("mkdir")(py::arg("parents") = true, py::arg("exist_ok") = true);
    py::object release_path = release_file(root, safe);
    py::object lexists = bound(m, "os").attr("path").attr("lexists");
    if (lexists(release_path).cast<bool>()) return nodrix::error_status(exists_message(safe, release_path));

    py::object stage = bound(m, "Usd").attr("Stage").attr("Open")(py::str(root));
    py::object prim = stage.attr("GetDefaultPrim")();
    if (!prim.attr("IsValid")().cast<bool>()) return nodrix::error_status("Product USD has no default prim");
    std::vector<Copied> snapshot = authored_attributes(prim);

    ReleaseLayer release = new_release_layer(m, prim.attr("GetName")());
    py::str when(time_text(release_time(m, timestamp)));
    py::object commit = read_git_commit(m, root.attr("parent"));

    release.write_text(release_attr::VERSION, py::str(safe));
    release.write_text(release_attr::TIMESTAMP, when);
    release.write_text(release_attr::NOTES, notes);
    if (!commit.is_none()) release.write_text(release_attr::GIT_COMMIT, commit);
    release.write_text(release_attr::SOURCE, source_of(m, root));
    release.write_text(release_attr::VALIDATION_SUMMARY, build_validation_summary(stage));
    size_t captured_attributes = release.copy(release.prim_spec, snapshot);
    py::list captured_layers = capture_layers(m, stage, prim.attr("GetPath")(), release);
    release.write(release.prim_spec, py::str(release_attr::LAYERS),
                  release.sdf.attr("ValueTypeNames").attr("StringArray"), captured_layers);

    py::bytes text = release.layer.attr("ExportToString")().attr("encode")("utf-8");
    // Created whole and only once: a failed or racing freeze leaves no file
    // behind, and a release that exists is never replaced.
    std::optional<nodrix::TemporaryFile> file;
    try {
        file.emplace(bound(m, "os"), release_path, RELEASE_FILE_MODE);
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_OSError)) throw;
        return nodrix::error_status("Could not create release layer at " + nodrix::text_form(release_path));
    }
    file->write(text);
    // Another freeze of this version got there first.
    if (!file->link_into_place()) return nodrix::error_status(exists_message(safe, release_path));

    return nodrix::status(frozen::WORD, {{nodrix::release::VERSION_KEY, py::str(safe)},
                                         {nodrix::release::PATH_KEY, py::str(release_path)},
                                         {nodrix::release::SOURCE_KEY, py::str(root)},
                                         {nodrix::release::TIMESTAMP_KEY, when},
                                         {nodrix::release::GIT_COMMIT_KEY, commit},
                                         {frozen::ATTRIBUTES_CAPTURED_KEY, py::int_(captured_attributes)},
                                         {frozen::LAYERS_CAPTURED_KEY, captured_layers}});
}

}  // namespace

void register_freeze(py::module_ &m) {
    nodrix::def_on_module(m, "freeze_release", &freeze_release, py::arg("usda_path"), py::arg("version"),
                          py::arg("notes") = "", py::arg("timestamp") = py::none(),
                          "Freeze the product twin at `usda_path` into the immutable release file "
                          "<product dir>/releases/<safe version>.usda: release metadata, the composed "
                          "attributes of the product prim and what each input layer authored on it. "
                          "Returns {'status': 'frozen', ...}, or {'status': 'error', 'error': ...} on a "
                          "refusal (a version that exists is refused, never overwritten).");
}

}  // namespace releases
