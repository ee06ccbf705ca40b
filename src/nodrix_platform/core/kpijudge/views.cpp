// The two older report shapes, both read off one gate report of the object's own evaluate_gates.
#include "kpijudge.hpp"

#include "nodrix/args.hpp"
#include "nodrix/classes.hpp"
#include "nodrix/gate/words.hpp"
#include "nodrix/host.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/status.hpp"

#include <algorithm>

namespace kpijudge {

namespace {

namespace gate = nodrix::gate;

// A row key, or a word, as a host text.
py::str text(std::string_view key) { return py::str(key); }

// results must be a dict or None before the call. evaluate_gates is looked up on self, so an
// override in a subclass is the one that runs.
py::object gate_report(py::handle self, py::handle results) {
    py::object checked = nodrix::arg_dict_or_none(results, "results");
    return self.attr("evaluate_gates")(py::arg("results") = checked);
}

// A missing or non-text status, or an unknown word, matches none of the listed statuses.
bool has_status(py::handle row, std::initializer_list<Status> statuses) {
    std::optional<Status> status = status_of(nodrix::lookup(row, nodrix::STATUS_KEY));
    return status && std::find(statuses.begin(), statuses.end(), *status) != statuses.end();
}

// A row whose passed is not None is always kept; a row whose passed is None is kept only if its
// status is inconclusive, skipped or not run. A missing passed, domain or status falls back to
// False, "aero" or the unknown word, but req_id must be present.
py::dict run_gates(py::handle self, py::handle results) {
    py::object report = gate_report(self, results);
    py::list legacy;
    for (py::handle row : nodrix::snapshot(report[text(gate::GATES_KEY)])) {
        // Skipped and not-run checks stay visible in the table.
        if (nodrix::lookup(row, gate::PASSED_KEY).is_none() &&
            !has_status(row, {Status::inconclusive, Status::skipped, Status::not_run}))
            continue;
        py::dict entry;
        entry["name"] = row[text(gate::REQ_ID_KEY)];
        entry[text(gate::PASSED_KEY)] = nodrix::get_or(row, gate::PASSED_KEY, py::bool_(false));
        entry[text(gate::DOMAIN_KEY)] = nodrix::get_or(row, gate::DOMAIN_KEY, py::str("aero"));
        // gate_message raises unless the row is a dict with value, status and kpi keys.
        entry[text(gate::MESSAGE_KEY)] = gate_message(row);
        entry[text(nodrix::STATUS_KEY)] = nodrix::get_or(row, nodrix::STATUS_KEY, status_text(Status::unknown));
        legacy.append(entry);
    }
    py::dict out;
    out[text(gate::GATES_KEY)] = legacy;
    // The all_passed, summary, attestation and coverage keys must all exist in the report, or item
    // access raises.
    out[text(gate::ALL_PASSED_KEY)] = report[text(gate::ALL_PASSED_KEY)];
    out["report"] = report[text(gate::SUMMARY_KEY)];
    out[text(gate::ATTESTATION_KEY)] = report[text(gate::ATTESTATION_KEY)];
    out[text(gate::COVERAGE_KEY)] = report[text(gate::COVERAGE_KEY)];
    return out;
}

// Only rows with a value are included. A row counts as passed only when passed is the True object
// itself, so a row with None or 1 gets its message into recommendations. A later row with the same
// kpi key overwrites the earlier assessment entry.
py::dict assess(py::handle self, py::handle results) {
    py::object report = gate_report(self, results);
    py::dict assessment;
    py::list recommendations;
    for (py::handle row : nodrix::snapshot(report[text(gate::GATES_KEY)])) {
        if (py::object(row[text(gate::VALUE_KEY)]).is_none()) continue;
        py::object passed = row[text(gate::PASSED_KEY)];
        py::dict entry;
        entry[text(gate::VALUE_KEY)] = row[text(gate::VALUE_KEY)];
        entry[text(gate::TARGET_MIN_KEY)] = nodrix::lookup(row, gate::TARGET_MIN_KEY);
        entry[text(gate::TARGET_NOMINAL_KEY)] = nodrix::lookup(row, gate::TARGET_NOMINAL_KEY);
        entry[text(gate::TARGET_MAX_KEY)] = nodrix::lookup(row, gate::TARGET_MAX_KEY);
        entry["pass"] = passed;
        assessment[row[text(gate::KPI_KEY)]] = entry;
        if (passed.ptr() != Py_True) recommendations.append(gate_message(row));
    }
    py::dict out;
    out["product"] = self.attr("name");
    // overall follows the host truth value of all_passed.
    out["overall"] = nodrix::truthy(report[text(gate::ALL_PASSED_KEY)]) ? text(gate::PASS) : text(gate::FAIL);
    out["assessment"] = assessment;
    out["recommendations"] = recommendations;
    return out;
}

}  // namespace

void register_views(py::module_ &m) {
    py::object cls = m.attr("GatesMixin");
    nodrix::add_method(cls, "run_gates", &run_gates, py::arg("results") = py::none(),
                       "The legacy gate table: {'gates' (name, passed, domain, message, status per row), "
                       "'all_passed', 'report', 'attestation', 'coverage'}, from one evaluate_gates call.");
    nodrix::add_method(cls, "assess", &assess, py::arg("results") = py::none(),
                       "The assessment view: {'product', 'overall' ('PASS' or 'FAIL'), 'assessment' (KPI -> value, "
                       "thresholds and pass), 'recommendations' (the message of every gate not passed)}.");
}

}  // namespace kpijudge
