// nodrix_platform.core.daemonward: starts, probes and stops the solver server.
#include <pybind11/pybind11.h>

#include "daemonward.hpp"
#include "nodrix/keywords.hpp"

namespace py = pybind11;

NODRIX_MODULE(daemonward, m) {
    m.doc() = "The solver server's lifecycle: probes, start with log rotation, ensure, stop with "
              "escalation, and the stop of its solver containers.";

    // These are module attributes because the lifecycle code looks them up on the module at each
    // call: the home for the log directory and owner check, hostprefs for the port and host.
    m.attr("NODRIX_HOME") = py::module_::import("nodrix_platform.core.paths").attr("NODRIX_HOME");
    m.attr("hostprefs") = py::module_::import("nodrix_platform.core.hostprefs").attr("hostprefs");

    daemonward::register_probes(m);
    daemonward::register_start(m);
    daemonward::register_stop(m);
}
