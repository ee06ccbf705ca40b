// nodrix_platform.core.hostfit: solver vetting against the host.
#include <pybind11/pybind11.h>

#include "hostfit.hpp"
#include "nodrix/keywords.hpp"

namespace py = pybind11;

// Assembles the hostfit module. It binds the registry's get_solver_config and the two values the
// submodules read back by name (_MARGINAL_THRESHOLD and _PROC_MEMINFO), then registers cores,
// probe, gate and overrides, which look these attributes up on the module when they run.
NODRIX_MODULE(hostfit, m) {
    m.doc() = "Solver vetting: a snapshot of the host's memory, graphics memory, physical cores, architecture "
              "and free disk, the advisory resource gate against a solver's declared minimums, and the filter "
              "of solver-owned case parameters.";

    m.attr("get_solver_config") = py::module_::import("nodrix_platform.core.solver").attr("get_solver_config");

    m.attr("_MARGINAL_THRESHOLD") = 0.9;
    m.attr("_PROC_MEMINFO") = "/proc/meminfo";

    hostfit::register_cores(m);
    hostfit::register_probe(m);
    hostfit::register_gate(m);
    hostfit::register_overrides(m);
}
