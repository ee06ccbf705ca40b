// nodrix_platform.core.releases: named, immutable releases of a product twin,
// frozen, listed, read, diffed and rendered.
#include <pybind11/pybind11.h>

#include "releases.hpp"
#include "nodrix/keywords.hpp"

namespace py = pybind11;

// Each registered function fetches these modules and names from the module object when it runs,
// through bound(m, ...). publish_new_file takes "os", open_release takes "Sdf", "Usd" and "Path",
// and read_git_commit calls "workspace_root" when it is given no cwd.
NODRIX_MODULE(releases, m) {
    m.doc() = "Releases of a product twin: freeze, list, read, diff and render named, immutable snapshots.";

    m.attr("os") = py::module_::import("os");
    py::module_ datetime = py::module_::import("datetime");
    m.attr("datetime") = datetime.attr("datetime");
    // UTC is the timezone.utc object itself, set beside the datetime class under its own name.
    m.attr("UTC") = datetime.attr("timezone").attr("utc");
    m.attr("Path") = py::module_::import("pathlib").attr("Path");
    m.attr("Ar") = py::module_::import("pxr.Ar");
    m.attr("Sdf") = py::module_::import("pxr.Sdf");
    m.attr("Tf") = py::module_::import("pxr.Tf");
    m.attr("Usd") = py::module_::import("pxr.Usd");
    m.attr("workspace_root") = py::module_::import("nodrix_platform.core.workspace").attr("workspace_root");

    releases::register_version(m);
    releases::register_git(m);
    releases::register_validation(m);
    releases::register_freeze(m);
    releases::register_read(m);
    releases::register_diff(m);
    releases::register_render(m);
}
