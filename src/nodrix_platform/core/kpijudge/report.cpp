// The gate report: every declared KPI of the product judged against the results.
#include "kpijudge.hpp"
#include "declared.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/classes.hpp"
#include "nodrix/gate/words.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/kpi_direction.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/status.hpp"
#include "nodrix/strings.hpp"
#include "nodrix/values.hpp"

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace kpijudge {

using nodrix::get_or;
using nodrix::snapshot_items;
using nodrix::utf8;
using nodrix::Utf8View;

namespace {

namespace gate = nodrix::gate;

// Keys and words the report compares with or writes.
struct Words {
    PyObject *status, *converged, *neutral, *kpi, *reason, *message, *nominal_only, *neutral_kpi;
};

const Words &words() {
    using nodrix::interned;
    static const Words w{interned(nodrix::STATUS_KEY),  interned(nodrix::CONVERGED_KEY), interned(nodrix::NEUTRAL_WORD),
                         interned(gate::KPI_KEY),       interned(gate::REASON_KEY),      interned(gate::MESSAGE_KEY),
                         interned(NOMINAL_ONLY_REASON), interned(NEUTRAL_REASON)};
    return w;
}

// One declared KPI and, once judged, its row.
struct Declared {
    py::object key;
    bool ranged = false;
    py::object lower, nominal, upper;  // the target map's values; null when absent
    std::optional<double> single;
    py::object row;
    std::optional<bool> passed;
    Status status = Status::unknown;
};

// The declared KPIs, gathered from both sources and put in code-point order
// (declared.hpp reads the keys). Keys and values stay held here while the
// sightings point into them.
class DeclaredKpis {
  public:
    // The target map's range keys.
    void add_range_keys(py::handle targets) {
        for (auto &[key, value] : hold(targets)) {
            if (!PyUnicode_Check(key.ptr())) continue;
            Utf8View text = utf8_of(key);
            if (std::optional<KeyPart> part = range_key(text.text())) see(key, value, text, *part);
        }
    }

    // Single targets come straight from the flat attributes, so the target
    // map's domain filter does not hide them: numbers under a single target's key.
    void add_single_targets(py::handle vehicle) {
        for (auto &[key, value] : hold(vehicle)) {
            if (!nodrix::is_host_number(value) || !PyUnicode_Check(key.ptr())) continue;
            Utf8View text = utf8_of(key);
            if (std::optional<KeyPart> part = single_target_key(text.text())) see(key, value, text, *part);
        }
    }

    // One entry per KPI, in code-point order; the last single target in
    // attribute order is a KPI's own unless it is ranged.
    std::vector<Declared> sorted() {
        std::vector<Declared> declared;
        for (const DeclaredGroup &group : group_declared(seen_)) {
            Declared &entry = declared.emplace_back();
            const Source &named = sources_[seen_[group.begin].source];
            entry.key = nodrix::text_slice(named.key, named.start, named.end);
            entry.ranged = group.ranged;
            for (size_t i = group.begin; i < group.end; ++i) fill(entry, seen_[i]);
        }
        return declared;
    }

  private:
    // The entry a sighting came from, and where its KPI key sits in it (in code points).
    struct Source {
        py::handle key, value;
        Py_ssize_t start, end;
    };

    std::vector<std::pair<py::object, py::object>> &hold(py::handle mapping) {
        return held_.emplace_back(snapshot_items(mapping));
    }

    // Lone surrogates are kept as themselves: the bytes then still order as the code points do.
    static Utf8View utf8_of(py::handle key) { return {key, nodrix::LoneSurrogates::keep}; }

    // A key that declares a KPI. Its sighting points into the key's own UTF-8,
    // which the held entries keep alive, or into a copy kept here.
    void see(py::handle key, py::handle value, const Utf8View &view, const KeyPart &part) {
        std::string_view text = view.copied() ? std::string_view(copies_.emplace_back(view.text())) : view.text();
        std::string_view kpi = text.substr(part.start, part.end - part.start);
        Py_ssize_t start = Py_ssize_t(part.start), end = Py_ssize_t(part.end);
        if (!PyUnicode_IS_ASCII(key.ptr())) {
            start = Py_ssize_t(nodrix::code_point_count(text.substr(0, part.start)));
            end = start + Py_ssize_t(nodrix::code_point_count(kpi));
        }
        seen_.push_back({kpi, part.slot, sources_.size()});
        sources_.push_back({key, value, start, end});
    }

    void fill(Declared &entry, const Sighting &sighting) const {
        py::object value = py::reinterpret_borrow<py::object>(sources_[sighting.source].value);
        switch (sighting.slot) {
        case Slot::lower: entry.lower = value; break;
        case Slot::nominal: entry.nominal = value; break;
        case Slot::upper: entry.upper = value; break;
        case Slot::single:
            if (entry.ranged) break;
            // The host's own float coercion; once per single target (bench/bench_kpijudge_gates.py).
            entry.single = PyFloat_AsDouble(value.ptr());
            if (*entry.single == -1.0 && PyErr_Occurred()) throw py::error_already_set();
            break;
        }
    }

    std::deque<std::vector<std::pair<py::object, py::object>>> held_;
    std::deque<std::string> copies_;  // the UTF-8 of keys that hold lone surrogates
    std::vector<Sighting> seen_;
    std::vector<Source> sources_;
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
    for (auto &[domain, result] : snapshot_items(results)) {
        // Domain names go onto rows: the row builder takes text only.
        if (!PyUnicode_Check(domain.ptr())) nodrix::raise_arg_type("domain", "str", domain);
        std::string order(nodrix::Utf8View(domain, nodrix::LoneSurrogates::keep).text());
        named.push_back({std::move(order), {domain, result}});
    }
    std::sort(named.begin(), named.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &[order, entry] : named) {
        if (!nodrix::truthy(entry.result)) continue;
        py::object status = get_or(entry.result, words().status, py::str(""));
        if (!PyUnicode_Check(status.ptr())) continue;
        std::string word = utf8(status);
        if (word == nodrix::SUCCESS_WORD || word == nodrix::OK_WORD) accepted.push_back(std::move(entry));
    }
    return accepted;
}

// A result's "converged": missing counts as converged; text by its word.
bool converged(py::handle result) {
    py::object flag = get_or(result, words().converged, Py_True);
    if (PyUnicode_Check(flag.ptr())) return converged_word(utf8(flag));
    return nodrix::truthy(flag);
}

py::dict count_map(const Tally &t) {
    py::dict counts;
    counts["declared"] = t.declared;
    counts["evaluated"] = t.evaluated();
    counts["passed"] = t.passed;
    counts["failed"] = t.failed;
    counts["inconclusive"] = t.inconclusive;
    counts["not_run"] = t.not_run;
    counts["skipped"] = t.skipped;
    return counts;
}

py::dict report_of(py::list gates, bool all_passed, std::string_view summary, const Tally &tally, py::list coverage) {
    py::dict report;
    report[py::str(gate::GATES_KEY)] = gates;
    report[py::str(gate::ALL_PASSED_KEY)] = all_passed;
    report[py::str(gate::SUMMARY_KEY)] = py::str(summary.data(), summary.size());
    report[py::str(gate::ATTESTATION_KEY)] = count_map(tally);
    report[py::str(gate::COVERAGE_KEY)] = coverage;
    return report;
}

// The target map's thresholds as the row builder checks them: floats or None.
RowThresholds thresholds_of(const Declared &entry) {
    auto given = [](const py::object &v) { return v ? py::handle(v) : py::handle(Py_None); };
    return row_thresholds(given(entry.lower), given(entry.nominal), given(entry.upper));
}

// Judges declared KPIs against the accepted results: one row each.
class GateJudge {
  public:
    GateJudge(py::handle m, py::object directions, py::object results)
        : describe_(nodrix::bound(m, "get_kpi_display_name")),
          get_kpi_(nodrix::bound(m, "_get_kpi")),
          directions_(std::move(directions)),
          results_(std::move(results)) {}

    // The first pass: a KPI with bounds, or with a single target of a gated
    // direction, gets its row; a nominal alone is no gate.
    void judge(Declared &entry) {
        RowThresholds t = thresholds_of(entry);
        if (entry.ranged && !t.values.min && !t.values.max) return;
        std::optional<Found> found = find_value(entry.key);
        if (!found) {
            finish(entry, unknown_domain(), Py_None, std::nullopt, t, Status::not_run, Py_None);
            return;
        }
        py::object value = nodrix::float_object(found->raw);
        if (!found->converged) {
            finish(entry, found->domain, value, std::nullopt, t, Status::inconclusive, Py_None);
            return;
        }
        py::object direction = get_or(directions_, entry.key, words().neutral);
        if (entry.ranged) {
            std::string word = utf8(nodrix::arg_str(direction, "direction"));
            Verdict verdict = range_verdict(PyFloat_AS_DOUBLE(value.ptr()), t.values, direction_named(word));
            finish(entry, found->domain, value, verdict.passed, t, verdict.status, Py_None);
            return;
        }
        Direction d = PyUnicode_Check(direction.ptr()) ? direction_named(utf8(direction)) : Direction::unrecognised;
        if (d == Direction::neutral) return;
        bool passed = single_passed(PyFloat_AS_DOUBLE(value.ptr()), *entry.single, d);
        finish(entry, found->domain, value, passed, row_thresholds(single_thresholds(*entry.single, d)),
               passed ? Status::pass : Status::fail, Py_None);
    }

    // The second pass: every declared KPI is accounted for, so what the first
    // pass could not gate is listed as skipped.
    void skip(Declared &entry) {
        finish(entry, unknown_domain(), Py_None, std::nullopt, thresholds_of(entry), Status::skipped,
               entry.ranged ? words().nominal_only : words().neutral_kpi);
    }

  private:
    // Where a KPI's value was found: the first accepted result, in domain order, that has it.
    struct Found {
        py::object domain, raw;
        bool converged;
    };

    std::optional<Found> find_value(py::handle kpi) {
        // The results are read once, when the first KPI with a gate asks.
        if (!accepted_) accepted_ = accepted_results(results_);
        for (const Accepted &candidate : *accepted_) {
            // A vectorcall per KPI and domain (bench/bench_kpijudge_gates.py).
            PyObject *args[] = {candidate.result.ptr(), kpi.ptr()};
            PyObject *found = PyObject_Vectorcall(get_kpi_.ptr(), args, 2, nullptr);
            if (!found) throw py::error_already_set();
            py::object raw = py::reinterpret_steal<py::object>(found);
            if (!raw.is_none()) return Found{candidate.domain, raw, converged(candidate.result)};
        }
        return std::nullopt;
    }

    void finish(Declared &entry, py::handle domain, py::handle value, std::optional<bool> passed,
                const RowThresholds &t, Status status, py::handle message) {
        py::handle passed_object = passed ? (*passed ? Py_True : Py_False) : Py_None;
        entry.row = make_row(describe_, entry.key, domain, value, passed_object, t, status_text(status), message);
        entry.passed = passed;
        entry.status = status;
    }

    py::object describe_, get_kpi_, directions_, results_;
    std::optional<std::vector<Accepted>> accepted_;
};

// A row's coverage entry: the KPI, its status and why; a skipped row's reason is its own message.
// One per row, made with the raw C API as the rows are (bench/bench_kpijudge_gates.py).
py::dict coverage_of(const Declared &entry) {
    const Words &w = words();
    PyObject *reason = entry.status == Status::skipped ? PyDict_GetItemWithError(entry.row.ptr(), w.message)
                                                       : reason_text(entry.status).ptr();
    if (!reason) throw py::error_already_set();
    py::dict covered;
    for (auto [key, value] :
         {std::pair{w.kpi, entry.key.ptr()}, {w.status, status_text(entry.status).ptr()}, {w.reason, reason}})
        if (PyDict_SetItem(covered.ptr(), key, value) < 0) throw py::error_already_set();
    return covered;
}

py::dict report_of(std::vector<Declared> &declared) {
    Tally tally;
    // Filled in place (bench/bench_kpijudge_gates.py).
    py::list gates(declared.size()), coverage(declared.size());
    for (size_t i = 0; i < declared.size(); ++i) {
        Declared &entry = declared[i];
        tally.count(entry.passed, entry.status);
        PyList_SET_ITEM(coverage.ptr(), Py_ssize_t(i), coverage_of(entry).release().ptr());
        PyList_SET_ITEM(gates.ptr(), Py_ssize_t(i), entry.row.release().ptr());
    }
    return report_of(gates, tally.all_passed(), summary_line(tally), tally, coverage);
}

py::dict evaluate_gates(py::handle m, py::handle self, py::handle results_arg) {
    py::object results = nodrix::arg_dict_or_none(results_arg, "results");
    py::object targets = self.attr("targets");
    if (targets.is_none() || !nodrix::truthy(targets))
        return report_of(py::list(), false, BASELINE_SUMMARY, Tally{}, py::list());

    py::object directions = self.attr("_kpi_directions")();
    py::object vehicle = self.attr("_vehicle");
    DeclaredKpis kpis;
    kpis.add_range_keys(targets);
    kpis.add_single_targets(vehicle);
    std::vector<Declared> declared = kpis.sorted();

    GateJudge judge(m, directions, results);
    for (Declared &entry : declared) judge.judge(entry);
    for (Declared &entry : declared)
        if (!entry.row) judge.skip(entry);
    return report_of(declared);
}

}  // namespace

void register_report(py::module_ &m) {
    nodrix::add_method(
        m.attr("GatesMixin"), "evaluate_gates", nodrix::on_module(m, &evaluate_gates), py::arg("results") = py::none(),
        "The gate report of `results` (domain -> result mapping, or None) against the product's targets: "
        "{'gates', 'all_passed', 'summary', 'attestation', 'coverage'}, one row per declared KPI.");
}

}  // namespace kpijudge
