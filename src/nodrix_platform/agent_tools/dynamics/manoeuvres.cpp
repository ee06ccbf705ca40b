// _dynamics_manoeuvres: the test scenarios of the first dynamics solver of
// the registry that declares any.
#include "dynamics.hpp"

#include "nodrix/host.hpp"
#include "nodrix/mappings.hpp"

namespace dynamics {

namespace {

const char *const DOMAIN = "dynamics";

// Only a solver that runs vehicle dynamics offers manoeuvres: the registry
// also holds solvers of other domains whose tests (an aerodynamic "highway")
// are no manoeuvre a dynamics run could take.
bool runs_dynamics(py::handle enriched, py::handle alias) {
    py::object record = nodrix::get_or(enriched, alias, py::none());
    if (!nodrix::truthy(record)) return false;
    py::object domains = nodrix::get_or(record, py::str("domains"), py::none());
    if (!nodrix::truthy(domains)) return false;
    int found = PySequence_Contains(domains.ptr(), py::str(DOMAIN).ptr());
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

py::list dynamics_manoeuvres() {
    py::tuple aliases(nodrix::host_attr(host::all_solver_aliases)());
    py::object enriched = nodrix::host_attr(host::all_enriched)();
    py::object get_solver_tests = nodrix::host_attr(host::get_solver_tests);
    for (py::handle alias : aliases) {
        if (!runs_dynamics(enriched, alias)) continue;
        py::object tests = get_solver_tests(alias);
        if (nodrix::truthy(tests)) return nodrix::sorted_list(tests);
    }
    return py::list();
}

}  // namespace

void register_manoeuvres(py::module_ &m) {
    m.def("_dynamics_manoeuvres", &dynamics_manoeuvres,
          "The manoeuvres offered to the model: the test names of the first solver, in the registry's alias "
          "order, that runs vehicle dynamics and declares any, sorted; an empty list when none does.");
}

}  // namespace dynamics
