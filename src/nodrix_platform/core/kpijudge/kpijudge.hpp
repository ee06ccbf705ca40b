// Shared declarations of the KPI gate concerns.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <string_view>

#include "nodrix/host.hpp"
#include "verdicts.hpp"

namespace kpijudge {
namespace py = pybind11;

namespace host {
// Looked up at each call of the direction map, so a replaced registry is seen.
inline constexpr nodrix::HostName get_domain_schemas{"nodrix_platform.core.solver", "get_domain_schemas"};

// The host's standard library: the mapping test of the direction map, and the
// mixin's annotation when the module loads.
inline constexpr nodrix::HostName collections_abc_mapping{"collections.abc", "Mapping"};
inline constexpr nodrix::HostName builtins_dict{"builtins", "dict"};
}  // namespace host

// The module functions _evaluate_range, _make_gate, _gate_message and _coverage_reason.
void register_rows(py::module_ &m);
// The class GatesMixin with its supplied members (_vehicle, targets, name).
void register_mixin(py::module_ &m);
// GatesMixin.evaluate_gates: the gate report.
void register_report(py::module_ &m);
// GatesMixin.run_gates and GatesMixin.assess: the two older views.
void register_views(py::module_ &m);
// GatesMixin._kpi_directions: the KPI-direction map.
void register_directions(py::module_ &m);

// A threshold as the row builder and the range check take it: a float or None.
std::optional<double> threshold_arg(py::handle value, const char *name);

// The three thresholds of a row, as numbers and as the row shows them (floats or None).
struct RowThresholds {
    Thresholds values;
    py::object min, nominal, max;
};

// Checks three threshold arguments (floats or None) into a row's thresholds.
RowThresholds row_thresholds(py::handle t_min, py::handle t_nom, py::handle t_max);
RowThresholds row_thresholds(const Thresholds &values);

// One GateRow, keys in their fixed order; `describe` is the registry's display-name function.
py::dict make_row(py::handle describe, py::handle kpi_key, py::handle domain, py::handle value, py::handle passed,
                  const RowThresholds &t, py::handle status, py::handle message);

// The Status a row's "status" names; none for anything but one of the row words.
std::optional<Status> status_of(py::handle status);

// The row statuses, their coverage reasons and the placeholder domain as host
// texts, made once.
py::handle status_text(Status status);
py::handle reason_text(Status status);
py::handle unknown_domain();

// _gate_message(row): the row's one-line message.
py::str gate_message(py::handle row);

}  // namespace kpijudge
