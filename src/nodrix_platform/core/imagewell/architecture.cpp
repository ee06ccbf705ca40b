// Which build of an image the host pulls and runs: the host's architecture,
// a local image's, the registry's, and the pull decision built from them.
#include "imagewell.hpp"

#include "references.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/proc.hpp"

#include <string>
#include <vector>

namespace imagewell {

using nodrix::bound;

namespace {

// Seconds allowed for one `docker image inspect`.
constexpr double IMAGE_INSPECT_TIMEOUT = 10;

py::str host_machine_arch() {
    // The machine name is lowered before it is mapped, so upper and lower case spellings of one
    // name give the same answer.
    nodrix::Utf8View machine = kept_utf8(lowered_text(nodrix::host_attr(host::platform_machine)()));
    return nodrix::host_text(architecture_of_machine(machine.text()));
}

py::object local_image_arch(py::handle image_arg) {
    py::str image = nodrix::arg_str(image_arg, "image");
    // A text that is not an image reference is answered None without starting docker.
    if (!is_image_reference(image)) return py::none();
    py::list argv;
    for (py::object part : {py::str("docker"), py::str("image"), py::str("inspect"), image, py::str("--format"),
                            py::str("{{.Architecture}}")})
        argv.append(part);
    py::object done;
    try {
        done = nodrix::run_captured(argv, IMAGE_INSPECT_TIMEOUT);
    } catch (py::error_already_set &err) {
        // Only the time-out and a missing docker read as unknown; any other host error reaches the
        // caller.
        if (is_timeout_or_missing(err)) return py::none();
        throw;
    }
    // The exit status says nothing here: an absent image prints nothing.
    py::str arch = lowered_text(done.attr("stdout").attr("strip")());
    // Docker prints nothing for an absent image, and that empty output is what becomes None here.
    if (py::len(arch) == 0) return py::none();
    return arch;
}

py::list platform_flags_for_local_image(py::handle m, py::handle image_arg) {
    py::str image = nodrix::arg_str(image_arg, "image");
    // Both architectures are fetched through the module's own functions by name, not by direct
    // calls.
    py::object local = bound(m, "local_image_arch")(image);
    py::list flags;
    // No flags when the local architecture is unknown, empty or the host's. With host "amd64" and
    // local "arm64", the result is ["--platform", "linux/arm64"].
    if (local.is_none() || !nodrix::truthy(local) || local.equal(bound(m, "host_machine_arch")())) return flags;
    flags.append("--platform");
    flags.append(py::str("linux/") + py::str(local));
    return flags;
}

// The architecture of `platform` when it names a Linux build.
void add_linux_architecture(py::set &found, py::handle platform) {
    py::object os = nodrix::lookup(platform, "os");
    py::object arch = nodrix::lookup(platform, "architecture");
    // Names are lowered, so "ARM64" and "arm64" from two entries count once in the set. The os
    // must be exactly "linux".
    if (names_linux(os) && nodrix::truthy(arch)) found.add(lowered_text(arch));
}

py::set registry_linux_architectures(py::handle m, py::handle image_arg) {
    py::str image = nodrix::arg_str(image_arg, "image");
    py::set found;
    // Not a reference or an unreadable manifest both give the empty set, which callers read as
    // unknown.
    if (!is_image_reference(image)) return found;
    std::optional<py::list> entries = manifest_entries(m, image, false);
    if (!entries) return found;
    for (py::handle entry : *entries) {
        // Entries that are not objects are skipped without making the whole answer unknown.
        if (!py::isinstance<py::dict>(entry)) continue;
        py::object manifests = nodrix::lookup(entry, "manifests");
        if (py::isinstance<py::list>(manifests)) {
            // A manifest list: its elements name their platforms; the entry's own is not read.
            for (py::handle element : manifests) {
                if (!py::isinstance<py::dict>(element)) continue;
                py::object platform = nodrix::lookup(element, "platform");
                if (py::isinstance<py::dict>(platform)) add_linux_architecture(found, platform);
            }
            continue;
        }
        py::object platform = nodrix::lookup(entry, "platform");
        // A single-manifest entry names its platform directly or under its "Descriptor"; the
        // direct one wins when truthy.
        if (!nodrix::truthy(platform)) {
            py::object descriptor = nodrix::get_or(entry, "Descriptor", py::dict());
            platform = nodrix::lookup(descriptor, "platform");
        }
        // With no platform anywhere, the lookups read an empty mapping, so the entry counts only
        // if those lookups happen to give Linux.
        if (!nodrix::truthy(platform)) platform = py::dict();
        add_linux_architecture(found, platform);
    }
    return found;
}

py::tuple resolve_pull(py::handle m, py::handle image_arg) {
    py::str image = nodrix::arg_str(image_arg, "image");
    // Asked membership, then listed: a generator's names are read once.
    py::object shipped = nodrix::reiterable(bound(m, "registry_linux_architectures")(image));
    // An unknown answer is no refusal: the container tool's own behaviour applies.
    if (!nodrix::truthy(shipped)) return py::make_tuple(py::list(), py::none());
    py::object host = bound(m, "host_machine_arch")();
    // Shipped {"amd64", "arm64"} with host "arm64" goes ahead. Shipped {"arm64"} with host "amd64"
    // reaches the refusal below.
    if (nodrix::host_in(shipped, host)) return py::make_tuple(py::list(), py::none());
    std::vector<std::string> names;
    // A snapshot: str() of a name calls back into the host, which may change the answer's container.
    for (py::handle name : nodrix::snapshot(shipped)) names.emplace_back(kept_utf8(py::str(name)).text());
    // The flags list is empty in every outcome; only the second element varies.
    return py::make_tuple(py::list(), nodrix::host_text(refusal_reason(
                                          kept_utf8(image).text(), kept_utf8(py::str(host)).text(), std::move(names))));
}

}  // namespace

void register_architecture(py::module_ &m) {
    m.def("host_machine_arch", &host_machine_arch,
          "The host's processor architecture in the container tool's words (x86_64 is amd64, aarch64 is arm64; "
          "any other machine name lower-cased).");
    m.def("local_image_arch", &local_image_arch, py::arg("image"),
          "The architecture of the image as present locally (docker image inspect, 10 seconds), lower-cased; None "
          "when the image is absent, docker is missing or the inspection times out.");
    nodrix::def_on_module(m, "platform_flags_for_local_image", &platform_flags_for_local_image, py::arg("image"),
                          "[\"--platform\", \"linux/<arch>\"] when the local image's architecture is foreign to the "
                          "host, else an empty list.");
    nodrix::def_on_module(m, "registry_linux_architectures", &registry_linux_architectures, py::arg("image"),
                          "The Linux architectures the registry ships for the image, read from its manifest; an "
                          "empty set when they cannot be read (unknown, never 'none shipped').");
    nodrix::def_on_module(m, "resolve_pull", &resolve_pull, py::arg("image"),
                          "The pull decision: (extra docker pull flags, always empty; the refusal reason, or None "
                          "when the pull may go ahead). A foreign-only image is refused, never pulled to run under "
                          "emulation.");
}

}  // namespace imagewell
