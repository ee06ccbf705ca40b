// Shared declarations of the twin model's concerns.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace twinstage {
namespace py = pybind11;

void register_scan(py::module_ &m);
void register_layers(py::module_ &m);
void register_history_line(py::module_ &m);
void register_provenance(py::module_ &m);
void register_targets(py::module_ &m);
void register_results(py::module_ &m);

// The stem of a sublayer path: its file name up to the first ".".
std::string layer_stem(std::string_view path);

// The sublayer of the stage's root layer whose stem is `name`, or None.
py::object find_layer_by_name(py::handle m, py::handle stage, py::handle name);

// The flat attribute mapping of a prim (every entry but usd_file/_design_keys).
py::dict scan_prim_attributes(py::handle prim);

// A KPI value as a history line prints it: ".6e" below 0.001 (but not 0) and
// from 1e6 on, ".6f" otherwise.
std::string format_kpi_value(double value);

// The history line of one results save; the arguments are checked as the
// host's _build_history_entry checks them.
py::str build_history_entry(py::handle m, py::handle now, py::handle ts_dt, py::handle history_pfx,
                            py::handle kpi_map, py::handle kpis, py::handle solver, py::handle extra_meta,
                            py::handle parameters, py::handle provenance);

// Set attribute `name` of a layer prim spec to `value`; an existing attribute
// spec keeps its value type, a new one gets `value_type`.
void write_spec_attr(py::handle sdf, py::handle prim_spec, py::handle name, py::handle value,
                     py::handle value_type);

// The pairs of `kv` as String attributes "<ns>:<key>" on a prim spec or a live prim.
void write_provenance_attrs(py::handle m, py::handle prim, const py::dict &kv, const std::string &ns);

// What a design-intent save shares with each KPI it derives.
struct TargetSave {
    py::object sdf;
    py::object prim_spec;  // the product prim spec of the target layer
    py::object double_type;
    py::object string_type;
    std::string image;  // the run's solver image, "" when it has none
    bool only_missing;
    bool converged;
};

// The run's solver image from its provenance, "" when there is none.
std::string run_image(py::handle provenance);

// Derive one KPI's target range and origin marker; false when a refresh skips it.
bool derive_kpi_target(const TargetSave &save, py::handle kpi_key, py::handle kpi_def, py::handle value);

// The numeric design parameters as nodrix:product:<name> Doubles.
void write_design_params(const TargetSave &save, py::handle product_params);

}  // namespace twinstage
