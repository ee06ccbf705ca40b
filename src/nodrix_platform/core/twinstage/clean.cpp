// clean_history: dedupe the run history and trim it by age, or wipe it
// together with the latest results.
#include "twinstage.hpp"

#include "layers.hpp"
#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/textform.hpp"
#include "nodrix/twin/layeredit.hpp"
#include "nodrix/status.hpp"
#include "nodrix/twin/vocabulary.hpp"
#include "stamps.hpp"

#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

namespace twinstage {

namespace twin = nodrix::twin;
using nodrix::bound;
using nodrix::utf8;

namespace {

struct AgeClean {
    std::vector<size_t> kept;  // indices of the lines that stay, in order
    long long duplicates_removed = 0;
    long long old_removed = 0;
};

// Exact repeats go first, then every line dated before the cutoff; lines
// without a date stay.
AgeClean clean_by_age(const std::vector<std::string_view> &lines, const std::string &cutoff) {
    AgeClean result;
    std::unordered_set<std::string_view> seen;
    seen.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!seen.insert(lines[i]).second) {
            ++result.duplicates_removed;
            continue;
        }
        std::string date = entry_date(lines[i]);
        if (!date.empty() && date < cutoff) {
            ++result.old_removed;
            continue;
        }
        result.kept.push_back(i);
    }
    return result;
}

// The UTC date `keep_days` days ago as YYYY-MM-DD; a limit reaching before
// year 1 gives the empty text, before which no date lies, so every dated line
// stays (a line dated year 0000 included).
std::string cutoff_date(py::handle m, long long keep_days) {
    py::object now = bound(m, "datetime").attr("now")(bound(m, "UTC"));
    long long today =
        days_from_civil(now.attr("year").cast<int>(), now.attr("month").cast<int>(), now.attr("day").cast<int>());
    if (keep_days > today - days_from_civil(1, 1, 1)) return std::string();
    int year = 0, month = 0, mday = 0;
    civil_from_days(today - keep_days, year, month, mday);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, mday);
    return text;
}

std::vector<std::string> attribute_names(py::handle prim_spec) {
    std::vector<std::string> names;
    for (py::handle name : prim_spec.attr("attributes").attr("keys")()) names.push_back(utf8(name));
    return names;
}

// Blank the latest results, the save status and the run's provenance in this
// layer's product prim; the attributes stay, only their values change.
void blank_results(py::handle prim_spec) {
    py::object attributes = prim_spec.attr("attributes");
    auto set = [&attributes](const std::string &name, py::object value) {
        attributes[py::str(name)].attr("default") = value;
    };
    const std::string_view current = twin::CURRENT_PREFIX;
    for (const std::string &name : attribute_names(prim_spec)) {
        if (!name.starts_with(current) || std::string_view(name).substr(current.size()) == "last_updated") continue;
        try {
            set(name, py::float_(0.0));
        } catch (py::error_already_set &err) {
            if (!err.matches(PyExc_Exception)) throw;
            set(name, py::str(""));  // a text result; anything else refuses this too and fails the wipe
        }
    }
    for (const char *name : {twin::LAST_UPDATED, twin::LAST_MODIFIED_BY, twin::SIMULATION_STATUS}) {
        if (nodrix::lookup(attributes, name).is_none()) continue;
        set(name, py::str(std::string_view(name) == twin::SIMULATION_STATUS ? twin::SIMULATION_CLEAN : ""));
    }
    for (const std::string &name : attribute_names(prim_spec))
        if (twin::in_namespace(name, twin::PROVENANCE_NS) || twin::in_namespace(name, twin::RUN_NS))
            set(name, py::str(""));
}

py::dict summary(long long before, long long after, long long duplicates, long long old, bool cleared) {
    return nodrix::status(nodrix::OK_WORD, {{"before", py::int_(before)},
                                            {"after", py::int_(after)},
                                            {"duplicates_removed", py::int_(duplicates)},
                                            {"old_removed", py::int_(old)},
                                            {"prototype_cleared", py::bool_(cleared)}});
}

py::dict clean_history(py::handle m, py::handle usda_path, py::handle keep_days_arg) {
    long long keep_days = nodrix::arg_int(keep_days_arg, "keep_days");
    // The given number, not its truncation, decides: only an exact 0 wipes,
    // and 0.5 trims by age like any other positive limit.
    py::object zero = py::int_(0);
    if (keep_days_arg < zero) return nodrix::error_status("keep_days must not be negative");
    bool wipe = keep_days_arg.equal(zero);

    py::object stage = open_stage(m, usda_path);
    py::object prim_path = stage.attr("GetDefaultPrim")().attr("GetPath")();
    py::object layer = result_layer(m, stage);
    py::object prim_spec = layer.attr("GetPrimAtPath")(prim_path);
    if (prim_spec.is_none()) return nodrix::error_status("Prim " + nodrix::text_form(prim_path) + " not found");

    py::list lines = layer_lines(prim_spec, twin::RESULTS_HISTORY);
    long long before = static_cast<long long>(lines.size());

    if (wipe) {
        nodrix::twin::edit_then_save(layer, [&] {
            string_array_spec(m, prim_spec, twin::RESULTS_HISTORY).attr("default") = py::list();
            blank_results(prim_spec);
        });
        return summary(before, 0, 0, before, true);
    }

    std::string cutoff = cutoff_date(m, keep_days);
    // Views into the lines, which this call's own list keeps alive (a view
    // that refuses lone surrogates never copies).
    std::vector<std::string_view> texts;
    texts.reserve(lines.size());
    for (py::handle line : lines) texts.push_back(nodrix::Utf8View(line, nodrix::LoneSurrogates::refuse).text());
    AgeClean cleaned = clean_by_age(texts, cutoff);
    // Raw C API: the kept lines are copied over on the hot path that
    // bench/bench_twinstage_history.py measures.
    py::list kept(cleaned.kept.size());
    for (size_t i = 0; i < cleaned.kept.size(); ++i) {
        PyObject *line = PyList_GET_ITEM(lines.ptr(), static_cast<Py_ssize_t>(cleaned.kept[i]));
        PyList_SET_ITEM(kept.ptr(), static_cast<Py_ssize_t>(i), Py_NewRef(line));
    }
    nodrix::twin::edit_then_save(
        layer, [&] { string_array_spec(m, prim_spec, twin::RESULTS_HISTORY).attr("default") = kept; });
    return summary(before, static_cast<long long>(cleaned.kept.size()), cleaned.duplicates_removed, cleaned.old_removed,
                   false);
}

}  // namespace

void register_clean(py::module_ &m) {
    nodrix::def_on_module(
        m, "clean_history", &clean_history, py::arg("usda_path"), py::arg("keep_days") = 90,
        "Drop exact repeats and lines dated before the UTC cutoff keep_days ago from the result layer's "
        "run history; keep_days 0 wipes the history and blanks the latest results, status and provenance "
        "there instead. Returns a summary of the counts.");
}

}  // namespace twinstage
