// _dynamics_manoeuvres: the test scenarios of the first solver of the
// registry that declares any, passing over solvers known to run other domains.
#include "dynamics.hpp"

#include "nodrix/host.hpp"
#include "nodrix/mappings.hpp"

namespace dynamics {

namespace {

const char *const DOMAIN = "dynamics";

// A solver whose record lists its domains, none of them dynamics, offers no
// manoeuvre: its tests (an aerodynamic "highway") are nothing a dynamics run
// could take. A solver the registry keeps no record or no domains for keeps
// its turn.
bool runs_other_domains_only(py::handle enriched, py::handle alias) {
    py::object record = nodrix::get_or(enriched, alias, py::none());
    if (!nodrix::truthy(record)) return false;
    py::object domains = nodrix::get_or(record, "domains", py::none());
    if (!nodrix::truthy(domains)) return false;
    return !nodrix::host_in(domains, DOMAIN);
}

py::list dynamics_manoeuvres() {
    py::tuple aliases = nodrix::snapshot(nodrix::host_attr(host::all_solver_aliases)());
    py::object enriched = nodrix::host_attr(host::all_enriched)();
    py::object get_solver_tests = nodrix::host_attr(host::get_solver_tests);
    for (py::handle alias : aliases) {
        if (runs_other_domains_only(enriched, alias)) continue;
        py::object tests = get_solver_tests(alias);
        if (nodrix::truthy(tests)) return nodrix::sorted_list(tests);
    }
    return py::list();
}

}  // namespace

void register_manoeuvres(py::module_ &m) {
    m.def("_dynamics_manoeuvres", &dynamics_manoeuvres,
          "The manoeuvres offered to the model: the test names of the first solver, in the registry's alias "
          "order, that declares any, sorted; solvers whose record lists only other domains are passed over. An "
          "empty list when none does.");
}

}  // namespace dynamics
