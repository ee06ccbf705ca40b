// The layer plan of an image's native build, read from the registry's
// verbose manifest before a pull: layer count, total bytes and short ids.
#include "imagewell.hpp"

#include "references.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"

namespace imagewell {

using nodrix::bound;
using nodrix::truthy;

namespace {

// value or {}: an absent or empty member counts as an empty object.
py::object or_empty(py::object value) { return truthy(value) ? value : py::dict(); }

// The platform under "Descriptor" is preferred over the entry's own; an absent or empty one falls
// back, ending at an empty mapping.
py::object platform_of(py::handle entry) {
    py::object platform = nodrix::lookup(or_empty(nodrix::lookup(entry, "Descriptor")), "platform");
    if (!truthy(platform)) platform = nodrix::lookup(entry, "platform");
    return or_empty(platform);
}

bool is_wanted_build(py::handle entry, py::handle wanted) {
    py::object platform = platform_of(entry);
    // A missing architecture reads as "", so that entry matches only when the wanted architecture
    // is itself empty.
    py::str arch = lowered_text(nodrix::get_or(platform, "architecture", py::str("")));
    py::object os = nodrix::lookup(platform, "os");
    return arch.equal(wanted) && names_linux(os);
}

py::object image_layer_plan(py::handle m, py::handle image_arg, py::handle arch_arg) {
    py::str image = nodrix::arg_str(image_arg, "image");
    py::object arch = nodrix::arg_str_or_none(arch_arg, "arch");
    if (!is_image_reference(image)) return py::none();
    // None and "" both fall back to the host's architecture; the wanted name is lowered so the
    // comparison ignores case.
    py::str wanted = lowered_text(truthy(arch) ? arch : bound(m, "host_machine_arch")());

    // The verbose manifest is used because its entries carry the layer lists read below.
    std::optional<py::list> listed_entries = manifest_entries(m, image, true);
    if (!listed_entries) return py::none();
    const py::list &entries = *listed_entries;

    py::object chosen = py::none();
    for (py::handle entry : entries) {
        // The first matching entry that is an object wins; later duplicates are ignored.
        if (py::isinstance<py::dict>(entry) && is_wanted_build(entry, wanted)) {
            chosen = py::reinterpret_borrow<py::object>(entry);
            break;
        }
    }
    // A single-platform image has one build, whatever its platform says.
    if (chosen.is_none() && py::len(entries) > 0 && py::isinstance<py::dict>(entries[0]) &&
        truthy(nodrix::lookup(or_empty(nodrix::lookup(entries[0], "OCIManifest")), "layers")))
        chosen = entries[0];
    if (chosen.is_none()) return py::none();

    py::object listed = nodrix::lookup(or_empty(nodrix::lookup(chosen, "OCIManifest")), "layers");
    py::list layers;
    if (truthy(listed))
        for (py::handle layer : listed)
            if (py::isinstance<py::dict>(layer)) layers.append(layer);
    // Layers that are not objects are dropped before counting; with none left there is no plan.
    if (py::len(layers) == 0) return py::none();

    py::set ids;
    py::object total = py::int_(0);
    for (py::handle layer : layers) {
        py::object digest = nodrix::lookup(layer, "digest");
        if (truthy(digest)) {
            nodrix::Utf8View text = kept_utf8(py::str(digest));
            // Ids go into a set, so two layers with one digest count as 2 layers but 1 id.
            ids.add(nodrix::host_text(short_layer_id(text.text())));
        }
        py::object size = nodrix::lookup(layer, "size");
        // A missing or zero size adds 0. A size that int() cannot convert raises to the caller.
        total = total + (truthy(size) ? py::int_(size) : py::int_(0));
    }
    // The count is of all kept layers, including those without a digest, which add no id.
    return py::make_tuple(py::len(layers), total, py::frozenset(ids));
}

}  // namespace

void register_layer_plan(py::module_ &m) {
    nodrix::def_on_module(m, "image_layer_plan", &image_layer_plan, py::arg("image"), py::arg("arch") = py::none(),
                          "The plan of the image's Linux build for `arch` (the host's when None or empty), read "
                          "from the registry's verbose manifest: (layer count, total bytes, frozenset of 12-digit "
                          "short layer ids), or None when no plan can be made.");
}

}  // namespace imagewell
