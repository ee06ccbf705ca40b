// nodrix_platform.core.certseal: solver registration certificates.
#include <pybind11/pybind11.h>

#include "certseal.hpp"
#include "nodrix/host.hpp"
#include "nodrix/keywords.hpp"

namespace py = pybind11;

NODRIX_MODULE(certseal, m) {
    m.doc() = "Solver registration certificates: a local HMAC-SHA256 over the registration data, keyed by a "
              "per-user signing key, telling entries made by the registration command from hand-written ones.";

    // NODRIX_HOME is re-exported from the paths module, so the key path below hangs off the same
    // home directory.
    py::object home = py::module_::import("nodrix_platform.core.paths").attr("NODRIX_HOME");
    m.attr("NODRIX_HOME") = home;
    m.attr("_SIGNING_SECRET_PATH") = nodrix::path_join(home, ".signing-secret");
    // Key length in bytes; the key loader reads this and the path back from the module attributes
    // at each call.
    m.attr("_SIGNING_SECRET_LENGTH") = 32;

    certseal::register_secret(m);
    certseal::register_certificates(m);
}
