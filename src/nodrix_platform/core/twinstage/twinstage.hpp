// The twin model's concerns as the module wires them, and what one concern
// offers another (the history line, the design-intent save).
#pragma once

#include <pybind11/pybind11.h>

#include "nodrix/host.hpp"

#include <string>

namespace twinstage {
namespace py = pybind11;

// What the model looks up from its home module at each call. Everything else
// it uses is bound when the module loads (module.cpp) and read through the
// module's attributes.
namespace host {
inline constexpr nodrix::HostName get_domain_schema{"nodrix_platform.core.solver", "get_domain_schema"};
inline constexpr nodrix::HostName get_domain_schemas{"nodrix_platform.core.solver", "get_domain_schemas"};
inline constexpr nodrix::HostName get_solver_config{"nodrix_platform.core.solver", "get_solver_config"};
}  // namespace host

void register_scan(py::module_ &m);
void register_layers(py::module_ &m);
void register_history_line(py::module_ &m);
void register_provenance(py::module_ &m);
void register_targets(py::module_ &m);
void register_results(py::module_ &m);
void register_history_read(py::module_ &m);
void register_clean(py::module_ &m);
void register_baseline(py::module_ &m);
void register_peers(py::module_ &m);
void register_diff(py::module_ &m);

// The history line of one results save; the arguments are checked as the
// host's _build_history_entry checks them.
py::str build_history_entry(py::handle m, py::handle now, py::handle ts_dt, py::handle history_pfx, py::handle kpi_map,
                            py::handle kpis, py::handle solver, py::handle extra_meta, py::handle parameters,
                            py::handle provenance);

// What a design-intent save shares with each KPI it derives.
struct TargetSave {
    py::object sdf;
    py::object prim_spec;  // the product PrimSpec of the target layer
    py::object double_type;
    py::object string_type;
    std::string image;  // the run's solver image, "" when it has none
    bool only_missing;
    bool converged;
};

// Derive one KPI's target range and origin marker; false when a refresh skips it.
bool derive_kpi_target(const TargetSave &save, py::handle kpi_key, py::handle kpi_def, py::handle value);

// The numeric design parameters as nodrix:product:<name> Doubles.
void write_design_params(const TargetSave &save, py::handle product_params);

}  // namespace twinstage
