// diff_releases: what changed between two releases of a product, as the
// composed values show it and in each captured layer that authored it.
#include "releases.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/release/record.hpp"
#include "nodrix/status.hpp"
#include "nodrix/textform.hpp"
#include "nodrix/values.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace releases {

using nodrix::utf8;
// The release's own dicts are asked membership through host_in too, not
// .contains(), which looks __contains__ up and calls it: these are the per-key
// loops that bench/bench_releases_freeze_diff.py measures (about a tenth of
// the diff).
using nodrix::host_in;

namespace {

// Names of a mapping with their UTF-8 form, in code-point order.
using Names = std::vector<std::pair<std::string, py::object>>;

Names sorted_names(py::handle mapping) {
    Names names;
    for (py::handle key : nodrix::snapshot(mapping))
        names.emplace_back(nodrix::text_form(key), py::reinterpret_borrow<py::object>(key));
    std::sort(names.begin(), names.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    return names;
}

// The host's value equality, without the shortcut for one object: a NaN
// never equals itself, so it is always reported as changed.
bool differ(py::handle a, py::handle b) {
    py::object result = py::reinterpret_steal<py::object>(PyObject_RichCompare(a.ptr(), b.ptr(), Py_NE));
    if (!result) throw py::error_already_set();
    return nodrix::truthy(result);
}

py::dict entry(py::handle key, py::handle a, py::handle b, py::list layers) {
    py::object delta = py::none();
    if (!a.is_none() && !b.is_none() && nodrix::is_host_number(a) && nodrix::is_host_number(b)) {
        delta = py::float_(nodrix::float_value(b - a));
    }
    py::dict made;
    made[diff_key::KEY] = key;
    made[diff_key::A] = a;
    made[diff_key::B] = b;
    made[diff_key::DELTA] = delta;
    made[diff_key::LAYERS] = std::move(layers);
    return made;
}

py::dict layer_map(py::handle record) {
    py::object layers = nodrix::lookup(record, nodrix::release::LAYER_ATTRIBUTES_KEY);
    return layers.is_none() ? py::dict() : py::reinterpret_borrow<py::dict>(layers);
}

struct Sides {
    py::dict composed_a, composed_b;
    py::dict layers_a, layers_b;
};

// The captured layers that author `key` in either release: the first
// release's layers in its order, then those only the second one has.
py::list authoring_layers(const Sides &sides, py::handle key) {
    py::list layers;
    for (const py::dict &own : {sides.layers_a, sides.layers_b}) {
        for (auto item : own) {
            if (host_in(layers, item.first)) continue;
            bool authored = false;
            for (const py::dict &any : {sides.layers_a, sides.layers_b})
                if (host_in(any, item.first) && host_in(any[item.first], key)) authored = true;
            if (authored) layers.append(item.first);
        }
    }
    return layers;
}

py::list composed_changes(const Sides &sides) {
    py::list changes;
    for (const auto &[text, key] : sorted_names(sides.composed_a)) {
        if (!host_in(sides.composed_b, key)) continue;
        py::object a = sides.composed_a[key], b = sides.composed_b[key];
        if (differ(a, b)) changes.append(entry(key, a, b, authoring_layers(sides, key)));
    }
    return changes;
}

// One layer's changed entries, then the appeared ones, then the removed ones.
py::list layer_changes(py::handle layer, py::handle own_a, py::handle own_b) {
    py::list changed, appeared, removed;
    auto one_layer = [&layer] {
        py::list layers;
        layers.append(layer);
        return layers;
    };
    for (const auto &[text, key] : sorted_names(own_a)) {
        py::object a = own_a[key];
        if (!host_in(own_b, key))
            removed.append(entry(key, a, py::none(), one_layer()));
        else if (differ(a, own_b[key]))
            changed.append(entry(key, a, own_b[key], one_layer()));
    }
    for (const auto &[text, key] : sorted_names(own_b))
        if (!host_in(own_a, key)) appeared.append(entry(key, py::none(), own_b[key], one_layer()));
    for (py::handle found : appeared) changed.append(found);
    for (py::handle found : removed) changed.append(found);
    return changed;
}

py::dict per_layer_changes(const Sides &sides) {
    py::dict all_layers;
    for (const py::dict &own : {sides.layers_a, sides.layers_b})
        for (auto item : own) all_layers[item.first] = py::none();
    py::dict changes;
    for (const auto &[text, layer] : sorted_names(all_layers)) {
        py::object own_a = sides.layers_a.contains(layer) ? py::object(sides.layers_a[layer]) : py::dict();
        py::object own_b = sides.layers_b.contains(layer) ? py::object(sides.layers_b[layer]) : py::dict();
        py::list found = layer_changes(layer, own_a, own_b);
        if (!found.empty()) changes[layer] = found;
    }
    return changes;
}

py::list only_in(py::handle these, py::handle others) {
    py::list names;
    for (const auto &[text, key] : sorted_names(these))
        if (!host_in(others, key)) names.append(key);
    return names;
}

py::dict diff_releases(py::handle m, py::handle usda_path, py::handle version_a, py::handle version_b) {
    nodrix::arg_str(version_a, "version_a");
    nodrix::arg_str(version_b, "version_b");
    py::str product = nodrix::bound(m, "Path")(usda_path).attr("stem");
    py::dict release_a = read_release(m, usda_path, version_a);
    py::dict release_b = read_release(m, usda_path, version_b);
    for (auto [release, version] : {std::pair{release_a, version_a}, std::pair{release_b, version_b}})
        if (release.empty())
            return nodrix::error_status("no release " + nodrix::quoted(version) + " for " + utf8(product));

    Sides sides{release_a[nodrix::release::ATTRIBUTES_KEY], release_b[nodrix::release::ATTRIBUTES_KEY],
                layer_map(release_a), layer_map(release_b)};
    py::dict diff;
    diff[diff_key::PRODUCT] = product;
    diff[diff_key::A] = py::dict(release_a[nodrix::release::METADATA_KEY]);
    diff[diff_key::B] = py::dict(release_b[nodrix::release::METADATA_KEY]);
    diff[diff_key::COMPOSED] = composed_changes(sides);
    diff[diff_key::LAYERS] = per_layer_changes(sides);
    diff[diff_key::ONLY_IN_A] = only_in(sides.composed_a, sides.composed_b);
    diff[diff_key::ONLY_IN_B] = only_in(sides.composed_b, sides.composed_a);
    return diff;
}

}  // namespace

void register_diff(py::module_ &m) {
    nodrix::def_on_module(m, "diff_releases", &diff_releases, py::arg("usda_path"), py::arg("version_a"),
                          py::arg("version_b"),
                          "What differs between two releases of the product: the composed values, each "
                          "captured layer's own values, and the attributes only one release has. "
                          "{'status': 'error', 'error': ...} when either release does not exist.");
}

}  // namespace releases
