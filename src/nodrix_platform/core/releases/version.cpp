// Safe versions and where the release of a version lives.
#include "releases.hpp"

#include "text_rules.hpp"

#include "nodrix/args.hpp"
#include "nodrix/hosttext.hpp"

namespace releases {

using nodrix::bound;

bool is_release_attribute(const std::string &name) { return name.starts_with(RELEASE_PREFIX); }

std::string sanitise_version(py::handle version) {
    // Surrogates stay outside the safe set, as one "_" per run, instead of
    // their escaped form entering the file name.
    return sanitise_version(nodrix::Utf8View(version, nodrix::LoneSurrogates::keep).text());
}

py::object resolved_root(py::handle m, py::handle usda_path) { return bound(m, "Path")(usda_path).attr("resolve")(); }

py::object release_file(py::handle root, const std::string &safe) {
    py::object directory = nodrix::path_join(root.attr("parent"), "releases");
    return nodrix::path_join(directory, py::str(safe + ".usda"));
}

namespace {

py::str sanitise_version_checked(py::handle version) {
    return py::str(sanitise_version(nodrix::arg_str(version, "version")));
}

}  // namespace

void register_version(py::module_ &m) {
    m.def("_sanitise_version", &sanitise_version_checked, py::arg("version"),
          "The file-name-safe form of a version: white space trimmed, and each run of characters other "
          "than ASCII letters, digits, '.', '_' and '-' replaced by one '_'. Empty means invalid.");
}

}  // namespace releases
