// Listing and reading releases back: metadata, the composed snapshot and what
// each captured layer authored.
#include "releases.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/release/record.hpp"
#include "nodrix/textform.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace releases {

using nodrix::bound;

namespace {

py::str text_of(py::handle value) {
    if (PyUnicode_CheckExact(value.ptr())) return py::reinterpret_borrow<py::str>(value);
    return py::str(nodrix::text_form(value));
}

// The text form of one attribute of the release prim, "" when it has no value.
py::str text_attribute(py::handle prim, const char *name) {
    py::object attribute = prim.attr("GetAttribute")(name);
    if (!py::bool_(attribute) || !attribute.attr("HasValue")().cast<bool>()) return py::str("");
    py::object value = attribute.attr("Get")();
    return value.is_none() ? py::str("") : text_of(value);
}

py::object text_or_none(py::str text) { return py::len(text) == 0 ? py::object(py::none()) : py::object(text); }

// The captured layers as a list of texts, whatever a hand-made release holds
// there: an array's elements, or a single value as its one text (a text is
// one name, never its characters).
py::list layer_names(py::handle prim) {
    py::list names;
    py::object attribute = prim.attr("GetAttribute")(release_attr::LAYERS);
    if (!py::bool_(attribute) || !attribute.attr("HasValue")().cast<bool>()) return names;
    py::object value = attribute.attr("Get")();
    if (value.is_none()) return names;
    if (!attribute.attr("GetTypeName")().attr("isArray").cast<bool>()) {
        names.append(text_of(value));
        return names;
    }
    for (py::handle name : value) names.append(text_of(name));
    return names;
}

bool usable(py::handle prim) { return prim.attr("IsValid")().cast<bool>(); }

// ReleaseMetadata without "path"; {} for a release prim that is not valid.
py::dict metadata_of(py::handle prim) {
    py::dict metadata;
    if (!usable(prim)) return metadata;
    metadata[nodrix::release::VERSION_KEY] = text_attribute(prim, release_attr::VERSION);
    metadata[nodrix::release::TIMESTAMP_KEY] = text_attribute(prim, release_attr::TIMESTAMP);
    metadata[nodrix::release::NOTES_KEY] = text_attribute(prim, release_attr::NOTES);
    metadata[nodrix::release::GIT_COMMIT_KEY] = text_or_none(text_attribute(prim, release_attr::GIT_COMMIT));
    metadata[nodrix::release::SOURCE_KEY] = text_attribute(prim, release_attr::SOURCE);
    metadata[nodrix::release::VALIDATION_SUMMARY_KEY] =
        text_or_none(text_attribute(prim, release_attr::VALIDATION_SUMMARY));
    metadata[nodrix::release::LAYERS_KEY] = layer_names(prim);
    return metadata;
}

[[noreturn]] void refuse_release(py::handle m, py::handle path, const std::string &why) {
    nodrix::raise(bound(m, "Tf").attr("ErrorException"), "Failed to open layer @" + nodrix::utf8(path) + "@: " + why);
}

// The file the USD library opens for a layer identifier: the path without its
// format arguments and, for a path into a package, the outer package file;
// what a package holds is read from that file, never looked up on disk.
py::object opened_file(py::handle m, py::handle identifier) {
    py::object path = bound(m, "Sdf").attr("Layer").attr("SplitIdentifier")(identifier)[py::int_(0)];
    py::object ar = bound(m, "Ar");
    if (ar.attr("IsPackageRelativePath")(path).cast<bool>())
        path = ar.attr("SplitPackageRelativePathOuter")(path)[py::int_(0)];
    return path;
}

// The layers that `layer` names (sublayers, references, payloads) and those
// they name in turn, each read alone, without composing, and kept in `read`
// so the stage's open finds them loaded. A named path whose file (the one the
// library would open) exists but is no regular file ends the walk with the
// release refused. A named file that does
// not open is left to the stage, which reports it as it always has.
void check_named_layers(py::handle m, py::handle release_path, py::handle layer, std::set<std::string> &seen,
                        py::list &read) {
    py::object sdf_layer = bound(m, "Sdf").attr("Layer");
    // os.path answers no, and never raises, for a path the system cannot look
    // up (too long, not searchable): there is nothing there to open.
    py::object os_path = bound(m, "os").attr("path");
    for (py::handle asset : layer.attr("GetCompositionAssetDependencies")()) {
        if (py::len(asset) == 0) continue;
        py::str absolute(layer.attr("ComputeAbsolutePath")(asset));
        py::object file = opened_file(m, absolute);
        if (!os_path.attr("exists")(file).cast<bool>()) continue;
        if (!os_path.attr("isfile")(file).cast<bool>())
            refuse_release(m, release_path, "it names " + nodrix::quoted(file) + ", which is not a regular file");
        if (!seen.insert(nodrix::utf8(absolute)).second) continue;
        py::object opened;
        try {
            opened = sdf_layer.attr("FindOrOpen")(absolute);
        } catch (py::error_already_set &err) {
            if (!err.matches(bound(m, "Tf").attr("ErrorException"))) throw;
            continue;
        }
        if (opened.is_none()) continue;
        read.append(opened);
        check_named_layers(m, release_path, opened, seen, read);
    }
}

// A FIFO (or any file that is not a regular one) under a release's name, or
// named by it, would hold the stage library's open until someone writes to
// it; such a release is refused as the library refuses one it cannot read.
// A release file is read alone first, which reads only that file.
py::object open_release(py::handle m, py::handle release_path) {
    py::str path(release_path);
    if (!bound(m, "Path")(path).attr("is_file")().cast<bool>()) refuse_release(m, path, "not a regular file");
    py::object layer = bound(m, "Sdf").attr("Layer").attr("FindOrOpen")(path);
    if (layer.is_none()) return bound(m, "Usd").attr("Stage").attr("Open")(path);
    std::set<std::string> seen{nodrix::text_form(layer.attr("realPath"))};
    py::list read;
    check_named_layers(m, path, layer, seen, read);
    return bound(m, "Usd").attr("Stage").attr("Open")(layer);
}

py::dict read_release_metadata(py::handle m, py::handle release_path) {
    return metadata_of(open_release(m, release_path).attr("GetDefaultPrim")());
}

// Attribute name -> value of every attribute that the release file gives a
// value on a prim, release metadata left out when `skip_metadata`. Only what
// the file holds counts: the fallbacks of the prims' types (an Xform's or a
// Scope's visibility and purpose) are no part of what was frozen.
py::dict attribute_values(py::handle prim, bool skip_metadata) {
    py::dict values;
    for (py::handle attribute : prim.attr("GetAuthoredAttributes")()) {
        py::object name = attribute.attr("GetName")();
        if (skip_metadata && is_release_attribute(nodrix::utf8(name))) continue;
        py::object value = attribute.attr("Get")();
        if (!value.is_none()) values[name] = value;
    }
    return values;
}

py::dict layer_attributes(py::handle stage, py::handle prim) {
    py::dict layers;
    py::object scopes = stage.attr("GetPrimAtPath")(prim.attr("GetPath")().attr("AppendChild")(LAYERS_SCOPE));
    if (!usable(scopes)) return layers;
    for (py::handle child : scopes.attr("GetChildren")())
        layers[child.attr("GetName")()] = attribute_values(child, false);
    return layers;
}

py::list list_releases(py::handle m, py::handle usda_path) {
    py::object directory = nodrix::path_join(resolved_root(m, usda_path).attr("parent"), "releases");
    py::list listed;
    if (!directory.attr("is_dir")().cast<bool>()) return listed;

    std::vector<std::pair<std::string, py::dict>> releases;
    py::list files(directory.attr("glob")("*.usda"));
    files.attr("sort")();
    for (py::handle file : files) {
        if (!file.attr("is_file")().cast<bool>()) continue;
        py::dict metadata = read_release_metadata(m, file);
        if (metadata.empty()) continue;
        metadata[nodrix::release::PATH_KEY] = py::str(file);
        releases.emplace_back(nodrix::utf8(metadata[nodrix::release::TIMESTAMP_KEY]), metadata);
    }
    // Timestamp text order, file-name order among equal texts.
    std::stable_sort(releases.begin(), releases.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    for (auto &release : releases) listed.append(release.second);
    return listed;
}

py::dict read_release_checked(py::handle m, py::handle usda_path, py::handle version) {
    return read_release(m, usda_path, nodrix::arg_str(version, "version"));
}

}  // namespace

py::dict read_release(py::handle m, py::handle usda_path, py::handle version) {
    py::object release_path = release_file(resolved_root(m, usda_path), sanitise_version(version));
    if (!release_path.attr("exists")().cast<bool>()) return py::dict();

    py::object stage = open_release(m, release_path);
    py::object prim = stage.attr("GetDefaultPrim")();
    py::dict metadata = metadata_of(prim);
    metadata[nodrix::release::PATH_KEY] = py::str(release_path);
    py::dict record;
    record[nodrix::release::METADATA_KEY] = metadata;
    bool valid = usable(prim);
    record[nodrix::release::ATTRIBUTES_KEY] = valid ? attribute_values(prim, true) : py::dict();
    record[nodrix::release::LAYER_ATTRIBUTES_KEY] = valid ? layer_attributes(stage, prim) : py::dict();
    return record;
}

void register_read(py::module_ &m) {
    nodrix::def_on_module(m, "list_releases", &list_releases, py::arg("usda_path"),
                          "The metadata of every release of the product, each with its 'path', oldest "
                          "first (by timestamp text, then file name).");
    nodrix::def_on_module(m, "read_release", &read_release_checked, py::arg("usda_path"), py::arg("version"),
                          "One release whole: {'metadata', 'attributes', 'layer_attributes'}; {} when the "
                          "product has no release of that version.");
    nodrix::def_on_module(m, "_read_release_metadata", &read_release_metadata, py::arg("release_path"),
                          "The metadata of one release file (without 'path'); {} when it has no valid "
                          "default prim.");
}

}  // namespace releases
