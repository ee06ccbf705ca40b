// The two older report shapes, both read off one gate report of the object's own evaluate_gates.
#include "kpijudge.hpp"

#include "nodrix/args.hpp"
#include "nodrix/classes.hpp"
#include "nodrix/host.hpp"
#include "nodrix/mappings.hpp"

#include <algorithm>

namespace kpijudge {

namespace {

py::object gate_report(py::handle self, py::handle results) {
    py::object checked = nodrix::arg_dict_or_none(results, "results");
    return self.attr("evaluate_gates")(py::arg("results") = checked);
}

bool has_status(py::handle row, std::initializer_list<Status> statuses) {
    std::optional<Status> status = status_of(row.attr("get")("status"));
    return status && std::find(statuses.begin(), statuses.end(), *status) != statuses.end();
}

py::dict run_gates(py::handle self, py::handle results) {
    py::object report = gate_report(self, results);
    py::list legacy;
    for (py::handle row : nodrix::snapshot(report["gates"])) {
        // Skipped and not-run checks stay visible in the table.
        if (row.attr("get")("passed").is_none() && !has_status(row, {Status::inconclusive, Status::skipped, Status::not_run})) continue;
        py::object get = row.attr("get");
        py::dict entry;
        entry["name"] = row["req_id"];
        entry["passed"] = get("passed", false);
        entry["domain"] = get("domain", "aero");
        entry["message"] = gate_message(row);
        entry["status"] = get("status", status_text(Status::unknown));
        legacy.append(entry);
    }
    py::dict out;
    out["gates"] = legacy;
    out["all_passed"] = report["all_passed"];
    out["report"] = report["summary"];
    out["attestation"] = report["attestation"];
    out["coverage"] = report["coverage"];
    return out;
}

py::dict assess(py::handle self, py::handle results) {
    py::object report = gate_report(self, results);
    py::dict assessment;
    py::list recommendations;
    for (py::handle row : nodrix::snapshot(report["gates"])) {
        if (py::object(row["value"]).is_none()) continue;
        py::object get = row.attr("get");
        py::object passed = row["passed"];
        py::dict entry;
        entry["value"] = row["value"];
        entry["target_min"] = get("target_min");
        entry["target_nominal"] = get("target_nominal");
        entry["target_max"] = get("target_max");
        entry["pass"] = passed;
        assessment[row["kpi"]] = entry;
        if (passed.ptr() != Py_True) recommendations.append(gate_message(row));
    }
    py::dict out;
    out["product"] = self.attr("name");
    out["overall"] = nodrix::truthy(report["all_passed"]) ? "PASS" : "FAIL";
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
