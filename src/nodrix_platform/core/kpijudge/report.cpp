// The gate report: every declared KPI of the product judged against the results.
#include "kpijudge.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/classes.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mapping.hpp"
#include "nodrix/values.hpp"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace kpijudge {

using nodrix::ends_with;
using nodrix::get_or;
using nodrix::held_items;
using nodrix::starts_with;
using nodrix::utf8;

namespace {

// Texts the evaluation compares keys with, made once.
struct Words {
    PyObject *target_, *nodrix_target_, *nodrix_target_src_, *min, *nominal, *max, *tol, *tolerance, *status,
        *converged, *neutral;
};

const Words &words() {
    // Kept for the life of the process, like the row keys.
    static const Words w{PyUnicode_InternFromString("target_"),  PyUnicode_InternFromString("nodrix_target_"),
                         PyUnicode_InternFromString("nodrix_target_src_"), PyUnicode_InternFromString("_min"),
                         PyUnicode_InternFromString("_nominal"), PyUnicode_InternFromString("_max"),
                         PyUnicode_InternFromString("_tol"),     PyUnicode_InternFromString("_tolerance"),
                         PyUnicode_InternFromString("status"),   PyUnicode_InternFromString("converged"),
                         PyUnicode_InternFromString("neutral")};
    return w;
}

bool has_range_suffix(py::handle key) {
    const Words &w = words();
    return ends_with(key, w.min) || ends_with(key, w.nominal) || ends_with(key, w.max);
}

// Code-point order of host texts: UTF-8 (lone surrogates passed through)
// sorts as the code points do.
std::string order_key(py::handle text) {
    Py_ssize_t size = 0;
    if (const char *data = PyUnicode_AsUTF8AndSize(text.ptr(), &size)) return std::string(data, size_t(size));
    PyErr_Clear();
    py::object bytes =
        py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogatepass"));
    if (!bytes) throw py::error_already_set();
    return std::string(PyBytes_AS_STRING(bytes.ptr()), size_t(PyBytes_GET_SIZE(bytes.ptr())));
}

py::object float_object(double v) { return py::reinterpret_steal<py::object>(PyFloat_FromDouble(v)); }

struct Declared {
    py::object key;
    bool ranged = false;
    std::optional<double> single;
    py::object row;  // null until the KPI has its row
    std::optional<bool> passed;
    std::string_view status;
};

// One accepted domain result: a truthy mapping whose status is "success" or "ok".
struct Accepted {
    py::object domain;
    py::object result;
};

std::vector<Accepted> accepted_results(py::handle results) {
    std::vector<Accepted> accepted;
    if (results.is_none()) return accepted;
    std::vector<std::pair<std::string, Accepted>> named;
    for (auto &[domain, result] : held_items(results)) {
        // Domain names go onto rows: the row builder takes text only.
        if (!PyUnicode_Check(domain.ptr())) nodrix::raise_arg_type("domain", "str", domain);
        named.push_back({order_key(domain), {domain, result}});
    }
    std::sort(named.begin(), named.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &[order, entry] : named) {
        if (!nodrix::truthy(entry.result)) continue;
        py::object status = get_or(entry.result, words().status, py::str(""));
        if (!PyUnicode_Check(status.ptr())) continue;
        std::string word = utf8(status);
        if (word == "success" || word == "ok") accepted.push_back(std::move(entry));
    }
    return accepted;
}

// A result's "converged": missing counts as converged; text by its word.
bool converged(py::handle result) {
    py::object flag = get_or(result, words().converged, Py_True);
    if (PyUnicode_Check(flag.ptr())) return converged_word(utf8(flag));
    return nodrix::truthy(flag);
}

py::dict baseline_report() {
    py::dict attestation;
    for (const char *count : {"declared", "evaluated", "passed", "failed", "inconclusive", "not_run", "skipped"})
        attestation[count] = 0;
    py::dict report;
    report["gates"] = py::list();
    report["all_passed"] = false;
    report["summary"] = py::str(std::string(BASELINE_SUMMARY));
    report["attestation"] = attestation;
    report["coverage"] = py::list();
    return report;
}

py::dict evaluate_gates(py::handle m, py::handle self, py::handle results_arg) {
    py::object results = nodrix::arg_dict_or_none(results_arg, "results");
    py::object targets = self.attr("targets");
    if (targets.is_none() || !nodrix::truthy(targets)) return baseline_report();

    py::object directions = self.attr("_kpi_directions")();
    const Words &w = words();

    std::map<std::string, Declared> declared;
    for (auto &[key, value] : held_items(targets)) {
        if (!PyUnicode_Check(key.ptr()) || !has_range_suffix(key)) continue;
        py::object kpi = nodrix::text_slice(key, 0, nodrix::last_index_of(key, '_'));
        Declared &entry = declared[order_key(kpi)];
        if (!entry.key) entry.key = kpi;
        entry.ranged = true;
    }

    // Single targets come straight from the flat attributes, so the target
    // map's domain filter does not hide them.
    py::object vehicle = self.attr("_vehicle");
    std::vector<std::pair<py::object, py::object>> singles;
    for (auto &[key, value] : held_items(vehicle)) {
        if (value.is_none() || !(PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr()))) continue;
        if (!PyUnicode_Check(key.ptr()) || has_range_suffix(key) || ends_with(key, w.tol) ||
            ends_with(key, w.tolerance))
            continue;
        Py_ssize_t skip = 0;
        if (starts_with(key, w.target_)) skip = 7;
        else if (starts_with(key, w.nodrix_target_) && !starts_with(key, w.nodrix_target_src_)) skip = 14;
        if (skip == 0 || PyUnicode_GET_LENGTH(key.ptr()) == skip) continue;
        singles.emplace_back(nodrix::text_slice(key, skip), value);
    }
    for (auto &[kpi, value] : singles) {
        std::string order = order_key(kpi);
        auto found = declared.find(order);
        if (found != declared.end() && found->second.ranged) continue;
        double target = PyFloat_AsDouble(value.ptr());
        if (target == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        Declared &entry = declared[order];
        if (!entry.key) entry.key = kpi;
        entry.single = target;
    }

    py::object describe = nodrix::bound(m, "get_kpi_display_name");
    py::object get_kpi = nodrix::bound(m, "_get_kpi");
    py::handle unknown = unknown_domain();
    py::handle none = Py_None;

    // A ranged KPI's thresholds as the target map holds them; none for a single target.
    auto thresholds_of = [&](const Declared &entry) {
        if (!entry.ranged) return Thresholds{};
        return Thresholds{threshold_arg(get_or(targets, nodrix::text_concat(entry.key, w.min), none), "t_min"),
                          threshold_arg(get_or(targets, nodrix::text_concat(entry.key, w.nominal), none), "t_nom"),
                          threshold_arg(get_or(targets, nodrix::text_concat(entry.key, w.max), none), "t_max")};
    };
    auto finish = [&](Declared &entry, py::handle domain, py::handle value, std::optional<bool> passed,
                      const Thresholds &t, std::string_view status, py::handle message) {
        py::handle passed_object = passed ? (*passed ? Py_True : Py_False) : Py_None;
        entry.row = make_row(describe, entry.key, domain, value, passed_object, t, status_text(status), message);
        entry.passed = passed;
        entry.status = status;
    };

    bool results_walked = false;
    std::vector<Accepted> accepted;
    for (auto &[order, entry] : declared) {
        Thresholds t = thresholds_of(entry);
        // A nominal alone is no gate: it is reported in the second pass.
        if (entry.ranged && !t.min && !t.max) continue;
        if (!results_walked) {
            accepted = accepted_results(results);
            results_walked = true;
        }
        py::object raw, domain;
        bool run_converged = true;
        for (const Accepted &candidate : accepted) {
            PyObject *found = PyObject_CallFunctionObjArgs(get_kpi.ptr(), candidate.result.ptr(), entry.key.ptr(),
                                                           nullptr);
            if (!found) throw py::error_already_set();
            raw = py::reinterpret_steal<py::object>(found);
            if (raw.is_none()) continue;
            domain = candidate.domain;
            run_converged = converged(candidate.result);
            break;
        }
        if (!domain) {
            finish(entry, unknown, none, std::nullopt, t, NOT_RUN, none);
            continue;
        }
        double value = nodrix::host_float(raw);
        py::object value_object = float_object(value);
        if (!run_converged) {
            finish(entry, domain, value_object, std::nullopt, t, INCONCLUSIVE, none);
            continue;
        }
        py::object direction = get_or(directions, entry.key, w.neutral);
        if (!entry.ranged) {
            Direction d = PyUnicode_Check(direction.ptr()) ? direction_named(utf8(direction))
                                                           : Direction::unrecognised;
            if (d == Direction::neutral) continue;
            bool passed = single_passed(value, *entry.single, d);
            finish(entry, domain, value_object, passed, single_thresholds(*entry.single, d), passed ? PASS : FAIL,
                   none);
            continue;
        }
        std::string word = utf8(nodrix::arg_str(direction, "direction"));
        Verdict verdict = range_verdict(value, t, direction_named(word));
        finish(entry, domain, value_object, verdict.passed, t, verdict.status, none);
    }

    // Every declared KPI is accounted for: what the first pass could not gate is listed as skipped.
    py::str nominal_only{std::string(NOMINAL_ONLY_REASON)}, neutral{std::string(NEUTRAL_REASON)};
    for (auto &[order, entry] : declared) {
        if (entry.row) continue;
        finish(entry, unknown, none, std::nullopt, thresholds_of(entry), SKIPPED, entry.ranged ? nominal_only : neutral);
    }

    Tally tally;
    py::list gates, coverage;
    for (auto &[order, entry] : declared) {
        tally.count(entry.passed, entry.status);
        gates.append(entry.row);
        py::dict covered;
        covered["kpi"] = entry.key;
        covered["status"] = status_text(entry.status);
        covered["reason"] = entry.status == SKIPPED ? py::object(entry.row["message"])
                                                    : py::str(std::string(coverage_reason(entry.status)));
        coverage.append(covered);
    }

    py::dict attestation;
    attestation["declared"] = tally.declared;
    attestation["evaluated"] = tally.evaluated();
    attestation["passed"] = tally.passed;
    attestation["failed"] = tally.failed;
    attestation["inconclusive"] = tally.inconclusive;
    attestation["not_run"] = tally.not_run;
    attestation["skipped"] = tally.skipped;

    py::dict report;
    report["gates"] = gates;
    report["all_passed"] = tally.all_passed();
    report["summary"] = py::str(summary_line(tally));
    report["attestation"] = attestation;
    report["coverage"] = coverage;
    return report;
}

}  // namespace

void register_report(py::module_ &m) {
    nodrix::add_method(
        m.attr("GatesMixin"), "evaluate_gates", nodrix::on_module(m, &evaluate_gates),
        py::arg("results") = py::none(),
        "The gate report of `results` (domain -> result mapping, or None) against the product's targets: "
        "{'gates', 'all_passed', 'summary', 'attestation', 'coverage'}, one row per declared KPI.");
}

}  // namespace kpijudge
