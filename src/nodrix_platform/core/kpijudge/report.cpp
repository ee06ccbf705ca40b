// The gate report: every declared KPI of the product judged against the results.
#include "kpijudge.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/classes.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/twinkeys.hpp"
#include "nodrix/vocabulary.hpp"

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace kpijudge {

using nodrix::ends_with;
using nodrix::get_or;
using nodrix::snapshot_items;
using nodrix::starts_with;
using nodrix::utf8;
namespace twin = nodrix::twin;

namespace {

// Texts the evaluation compares keys with or writes, made once.
struct Words {
    PyObject *target_, *nodrix_target_, *nodrix_target_src_, *tol, *tolerance, *status, *converged, *neutral, *kpi,
        *reason, *message, *nominal_only, *neutral_kpi;
};

const Words &words() {
    // Kept for the life of the process: the interpreter may finalise before
    // static destructors run.
    static const Words w{PyUnicode_InternFromString(twin::TARGET_KEY_PREFIX),
                         PyUnicode_InternFromString("nodrix_target_"),
                         PyUnicode_InternFromString(twin::TARGET_SOURCE_KEY_PREFIX),
                         PyUnicode_InternFromString(twin::TOLERANCE_SUFFIX),
                         PyUnicode_InternFromString(twin::TOLERANCE_LONG_SUFFIX),
                         PyUnicode_InternFromString("status"),
                         PyUnicode_InternFromString("converged"),
                         PyUnicode_InternFromString("neutral"),
                         PyUnicode_InternFromString("kpi"),
                         PyUnicode_InternFromString("reason"),
                         PyUnicode_InternFromString("message"),
                         PyUnicode_FromString(std::string(NOMINAL_ONLY_REASON).c_str()),
                         PyUnicode_FromString(std::string(NEUTRAL_REASON).c_str())};
    return w;
}

// The UTF-8 form of a host text, which orders as its code points do; lone
// surrogates (no UTF-8 form) are passed through into `spare`.
std::string_view order_bytes(py::handle text, std::string &spare) {
    Py_ssize_t size = 0;
    if (const char *data = PyUnicode_AsUTF8AndSize(text.ptr(), &size)) return {data, size_t(size)};
    PyErr_Clear();
    py::object bytes =
        py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogatepass"));
    if (!bytes) throw py::error_already_set();
    spare.assign(PyBytes_AS_STRING(bytes.ptr()), size_t(PyBytes_GET_SIZE(bytes.ptr())));
    return spare;
}

// float(value) as a host float: numbers and numeric text; anything else
// raises the host's own conversion error.
py::object host_float_object(py::handle value) {
    PyObject *converted = PyNumber_Float(value.ptr());
    if (!converted) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(converted);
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

// Where a KPI is declared: a range key of the target map, or a single target
// among the flat attributes.
enum class Slot : unsigned char { lower, nominal, upper, single };

struct Sighting {
    std::string_view kpi;   // the KPI key's UTF-8, which orders as its code points do
    py::handle key;         // the whole attribute or target key
    Py_ssize_t start, end;  // the KPI key within it, in code points
    Slot slot;
    py::handle value;
};

// The declared KPIs, gathered from both sources and put in code-point order.
// Keys and values stay held here while the sightings point into them.
class DeclaredKpis {
  public:
    // The target map's keys ending "_min", "_nominal" or "_max": the KPI is
    // the key up to its last "_".
    void add_range_keys(py::handle targets) {
        for (auto &[key, value] : hold(targets)) {
            if (!PyUnicode_Check(key.ptr())) continue;
            std::string_view bytes = utf8_of(key);
            // The suffixes are ASCII: the UTF-8 ends with one exactly when the text does.
            Slot slot = bytes.ends_with(twin::MIN_SUFFIX)       ? Slot::lower
                        : bytes.ends_with(twin::NOMINAL_SUFFIX) ? Slot::nominal
                        : bytes.ends_with(twin::MAX_SUFFIX)     ? Slot::upper
                                                                : Slot::single;
            if (slot == Slot::single) continue;
            std::string_view kpi = bytes.substr(0, bytes.rfind('_'));
            Py_ssize_t end = PyUnicode_IS_ASCII(key.ptr()) ? Py_ssize_t(kpi.size()) : nodrix::last_index_of(key, '_');
            seen_.push_back({kpi, key, 0, end, slot, value});
        }
    }

    // Single targets come straight from the flat attributes, so the target
    // map's domain filter does not hide them: numbers under "target_<kpi>" or
    // "nodrix_target_<kpi>", bounds, tolerances and origin markers apart.
    void add_single_targets(py::handle vehicle) {
        const Words &w = words();
        for (auto &[key, value] : hold(vehicle)) {
            if (value.is_none() || !(PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr()))) continue;
            if (!PyUnicode_Check(key.ptr()) || twin::has_range_suffix(key) || ends_with(key, w.tol) ||
                ends_with(key, w.tolerance))
                continue;
            Py_ssize_t skip = 0;
            if (starts_with(key, w.target_)) skip = 7;
            else if (starts_with(key, w.nodrix_target_) && !starts_with(key, w.nodrix_target_src_)) skip = 14;
            Py_ssize_t length = PyUnicode_GET_LENGTH(key.ptr());
            if (skip == 0 || length == skip) continue;
            // The prefixes are ASCII: as many bytes as code points.
            seen_.push_back({utf8_of(key).substr(size_t(skip)), key, skip, length, Slot::single, value});
        }
    }

    // One entry per KPI, in code-point order. A KPI with any range key is
    // ranged, and its single target is ignored; otherwise the last single
    // target in attribute order is its own.
    std::vector<Declared> sorted() {
        std::stable_sort(seen_.begin(), seen_.end(), [](const Sighting &a, const Sighting &b) { return a.kpi < b.kpi; });
        std::vector<Declared> declared;
        for (size_t first = 0; first < seen_.size();) {
            size_t last = first;
            while (last < seen_.size() && seen_[last].kpi == seen_[first].kpi) ++last;
            Declared &entry = declared.emplace_back();
            entry.key = nodrix::text_slice(seen_[first].key, seen_[first].start, seen_[first].end);
            entry.ranged = seen_[first].slot != Slot::single;  // range keys were gathered first
            for (size_t i = first; i < last; ++i) {
                const Sighting &s = seen_[i];
                py::object value = py::reinterpret_borrow<py::object>(s.value);
                if (s.slot == Slot::lower) entry.lower = value;
                else if (s.slot == Slot::nominal) entry.nominal = value;
                else if (s.slot == Slot::upper) entry.upper = value;
                else if (!entry.ranged) {
                    double target = PyFloat_AsDouble(value.ptr());
                    if (target == -1.0 && PyErr_Occurred()) throw py::error_already_set();
                    entry.single = target;
                }
            }
            first = last;
        }
        return declared;
    }

  private:
    std::vector<std::pair<py::object, py::object>> &hold(py::handle mapping) {
        return held_.emplace_back(snapshot_items(mapping));
    }
    std::string_view utf8_of(py::handle text) {
        std::string &spare = spare_.emplace_back();
        return order_bytes(text, spare);
    }

    std::deque<std::vector<std::pair<py::object, py::object>>> held_;
    std::deque<std::string> spare_;  // the UTF-8 of texts that have none of their own
    std::vector<Sighting> seen_;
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
        std::string spare;
        named.push_back({std::string(order_bytes(domain, spare)), {domain, result}});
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

py::dict report_of(py::list gates, bool all_passed, std::string_view summary, const Tally &tally,
                   py::list coverage) {
    py::dict report;
    report["gates"] = gates;
    report["all_passed"] = all_passed;
    report["summary"] = py::str(summary.data(), summary.size());
    report["attestation"] = count_map(tally);
    report["coverage"] = coverage;
    return report;
}

py::dict evaluate_gates(py::handle m, py::handle self, py::handle results_arg) {
    py::object results = nodrix::arg_dict_or_none(results_arg, "results");
    py::object targets = self.attr("targets");
    if (targets.is_none() || !nodrix::truthy(targets))
        return report_of(py::list(), false, BASELINE_SUMMARY, Tally{}, py::list());

    py::object directions = self.attr("_kpi_directions")();
    py::object vehicle = self.attr("_vehicle");
    const Words &w = words();

    DeclaredKpis kpis;
    kpis.add_range_keys(targets);
    kpis.add_single_targets(vehicle);
    std::vector<Declared> declared = kpis.sorted();

    py::object describe = nodrix::bound(m, "get_kpi_display_name");
    py::object get_kpi = nodrix::bound(m, "_get_kpi");
    py::handle unknown = unknown_domain();
    py::handle none = Py_None;

    // The target map's thresholds as the row builder checks them: floats or None.
    auto thresholds_of = [&](const Declared &entry) {
        auto given = [&](const py::object &v) { return v ? py::handle(v) : none; };
        return row_thresholds(given(entry.lower), given(entry.nominal), given(entry.upper));
    };
    auto finish = [&](Declared &entry, py::handle domain, py::handle value, std::optional<bool> passed,
                      const RowThresholds &t, Status status, py::handle message) {
        py::handle passed_object = passed ? (*passed ? Py_True : Py_False) : Py_None;
        entry.row = make_row(describe, entry.key, domain, value, passed_object, t, status_text(status), message);
        entry.passed = passed;
        entry.status = status;
    };

    bool results_walked = false;
    std::vector<Accepted> accepted;
    for (Declared &entry : declared) {
        RowThresholds t = thresholds_of(entry);
        // A nominal alone is no gate: it is reported in the second pass.
        if (entry.ranged && !t.values.min && !t.values.max) continue;
        if (!results_walked) {
            accepted = accepted_results(results);
            results_walked = true;
        }
        py::object raw, domain;
        bool run_converged = true;
        for (const Accepted &candidate : accepted) {
            PyObject *args[] = {candidate.result.ptr(), entry.key.ptr()};
            PyObject *found = PyObject_Vectorcall(get_kpi.ptr(), args, 2, nullptr);
            if (!found) throw py::error_already_set();
            raw = py::reinterpret_steal<py::object>(found);
            if (raw.is_none()) continue;
            domain = candidate.domain;
            run_converged = converged(candidate.result);
            break;
        }
        if (!domain) {
            finish(entry, unknown, none, std::nullopt, t, Status::not_run, none);
            continue;
        }
        py::object value_object = host_float_object(raw);
        double value = PyFloat_AS_DOUBLE(value_object.ptr());
        if (!run_converged) {
            finish(entry, domain, value_object, std::nullopt, t, Status::inconclusive, none);
            continue;
        }
        py::object direction = get_or(directions, entry.key, w.neutral);
        if (!entry.ranged) {
            Direction d = PyUnicode_Check(direction.ptr()) ? direction_named(utf8(direction))
                                                           : Direction::unrecognised;
            if (d == Direction::neutral) continue;
            bool passed = single_passed(value, *entry.single, d);
            finish(entry, domain, value_object, passed, row_thresholds(single_thresholds(*entry.single, d)),
                   passed ? Status::pass : Status::fail, none);
            continue;
        }
        std::string word = utf8(nodrix::arg_str(direction, "direction"));
        Verdict verdict = range_verdict(value, t.values, direction_named(word));
        finish(entry, domain, value_object, verdict.passed, t, verdict.status, none);
    }

    // Every declared KPI is accounted for: what the first pass could not gate is listed as skipped.
    for (Declared &entry : declared) {
        if (entry.row) continue;
        finish(entry, unknown, none, std::nullopt, thresholds_of(entry), Status::skipped,
               entry.ranged ? w.nominal_only : w.neutral_kpi);
    }

    Tally tally;
    py::list gates(declared.size()), coverage(declared.size());
    for (size_t i = 0; i < declared.size(); ++i) {
        Declared &entry = declared[i];
        tally.count(entry.passed, entry.status);
        // A skipped row's reason is its own message.
        PyObject *reason = entry.status == Status::skipped ? PyDict_GetItemWithError(entry.row.ptr(), w.message)
                                                           : reason_text(entry.status).ptr();
        if (!reason) throw py::error_already_set();
        py::dict covered;
        for (auto [key, value] : {std::pair{w.kpi, entry.key.ptr()}, {w.status, status_text(entry.status).ptr()},
                                  {w.reason, reason}})
            if (PyDict_SetItem(covered.ptr(), key, value) < 0) throw py::error_already_set();
        PyList_SET_ITEM(gates.ptr(), Py_ssize_t(i), entry.row.release().ptr());
        PyList_SET_ITEM(coverage.ptr(), Py_ssize_t(i), covered.release().ptr());
    }
    return report_of(gates, tally.all_passed(), summary_line(tally), tally, coverage);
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
