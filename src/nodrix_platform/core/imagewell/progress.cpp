// `_LayerProgress` and `_pull_percent` as the host sees them; the arithmetic
// is aggregation.hpp's.
#include "imagewell.hpp"

#include "aggregation.hpp"

#include "nodrix/args.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/keywords.hpp"
#include "nodrix/values.hpp"

#include <optional>
#include <utility>

namespace imagewell {

namespace {

// Pairs the tracker with the frozenset exactly as the caller passed it, so `_want_ids` returns
// that same object rather than a rebuilt set; a None layer_ids is stored as a new empty frozenset.
struct HostProgress {
    LayerProgress progress;
    py::object want_ids;  // the frozenset as given, for `_want_ids`
};

// None means the count is not known and becomes nullopt; any other value must pass arg_int, whose
// errors carry the name given here, such as layer_count or total_bytes.
std::optional<long long> optional_count(py::handle value, const char *name) {
    if (value.is_none()) return std::nullopt;
    return nodrix::arg_int(value, name);
}

// Only an exact frozenset is accepted: a set or a frozenset subclass raises a type error naming
// layer_ids. None becomes an empty frozenset, so later code always iterates one shape.
py::frozenset wanted_set(py::handle layer_ids) {
    if (layer_ids.is_none()) return py::frozenset(py::set());
    if (!PyFrozenSet_CheckExact(layer_ids.ptr())) nodrix::raise_arg_type("layer_ids", "frozenset", layer_ids);
    return py::reinterpret_borrow<py::frozenset>(layer_ids);
}

// wanted_set runs here and again inside progress_from; this first result is the one kept for
// `_want_ids`.
HostProgress make_progress(py::handle layer_count, py::handle total_bytes, py::handle layer_ids) {
    py::frozenset wanted = wanted_set(layer_ids);
    return {progress_from(layer_count, total_bytes, wanted), wanted};
}

// The line passes through kept_utf8 before it is fed; a line that yields no percent returns the
// host's None.
py::object feed(HostProgress &self, py::handle line) {
    nodrix::Utf8View text = kept_utf8(nodrix::arg_str(line, "line"));
    return nodrix::float_or_none(self.progress.feed(text.text()));
}

py::tuple layers(const HostProgress &self) {
    LayerProgress::Readout readout = self.progress.layers();
    // The planned count becomes None when no plan count is known, so two finished layers without a
    // plan read as (2, None).
    return py::make_tuple(readout.finished, count_or_none(readout.planned));
}

py::dict layer_bytes(const HostProgress &self) {
    py::dict out;
    for (const LayerProgress::Layer &layer : self.progress.entries()) {
        py::list pair;
        pair.append(layer.done);
        pair.append(layer.total);
        // Each value is a new two-item list [done, total], keyed by the layer id as a host str.
        out[nodrix::host_text(layer.id)] = pair;
    }
    return out;
}

py::set done_layers(const HostProgress &self) {
    py::set out;
    for (const std::string &id : self.progress.done_layers()) out.add(nodrix::host_text(id));
    return out;
}

py::object pull_percent_of(py::handle line) {
    nodrix::Utf8View text = kept_utf8(nodrix::arg_str(line, "line"));
    return nodrix::float_or_none(pull_percent(text.text()));
}

}  // namespace

// pull.cpp's run_attempt calls this with a plan's first three items, or with three Nones when
// there is no plan.
LayerProgress progress_from(py::handle layer_count, py::handle total_bytes, py::handle layer_ids) {
    std::optional<long long> count = optional_count(layer_count, "layer_count");
    std::optional<long long> bytes = optional_count(total_bytes, "total_bytes");
    py::frozenset wanted = wanted_set(layer_ids);
    IdSet ids;
    // Only str members become ids and others are skipped without error, while the filter flag
    // below counts every member of the frozenset.
    for (py::handle id : wanted)
        if (py::isinstance<py::str>(id)) ids.insert(std::string(kept_utf8(id).text()));
    // A set of ids that holds anything at all filters the readout.
    return LayerProgress(count, bytes, std::move(ids), py::len(wanted) > 0);
}

void register_progress(py::module_ &m) {
    // Compiled by the host's re module and published as `_LAYER_LINE`, so host code matches layer
    // lines with this same pattern object.
    py::object compile = nodrix::host_attr(host::re_compile);
    m.attr("_LAYER_LINE") = compile(R"(^(\S+):\s+(?:Downloading|Extracting|Verifying|Download complete|)"
                                    R"(Pull complete|Waiting|Already exists|Pulling fs layer))");

    py::class_<HostProgress> cls(m, "_LayerProgress",
                                 "Byte-weighted progress of one pull attempt over the container tool's per-layer "
                                 "lines: against the layer plan's total bytes when there is one (exact, may reach "
                                 "100), else against the totals seen so far (below 100, never decreasing unless a "
                                 "further layer's total became known).");
    // All three arguments are keyword-only and default to None, so `_LayerProgress()` builds a
    // tracker with no plan and no id filter.
    cls.def(py::init(&make_progress), py::kw_only(), py::arg("layer_count") = py::none(),
            py::arg("total_bytes") = py::none(), py::arg("layer_ids") = py::none());
    cls.def("feed", &feed, py::arg("line"),
            "Take one cleaned output line; the percent to show (0 to 100), or None when the line gives nothing "
            "to show.");
    cls.def("layers", &layers, "(finished layers, planned layer count or None).");
    cls.def_property_readonly("_layers", nodrix::make_function("_layers", &layer_bytes),
                              "Layer id -> [bytes done, bytes in total].");
    // The plan readings pass through count_or_none and float_or_none below, so a plan value that
    // is absent reads as None on the host.
    cls.def_property_readonly(
        "_shown", nodrix::make_function("_shown", [](const HostProgress &self) { return self.progress.shown(); }));
    cls.def_property_readonly("_known_count", nodrix::make_function("_known_count", [](const HostProgress &self) {
                                  return self.progress.known_count();
                              }));
    cls.def_property_readonly("_plan_layers", nodrix::make_function("_plan_layers", [](const HostProgress &self) {
                                  return count_or_none(self.progress.plan_layers());
                              }));
    cls.def_property_readonly("_plan_bytes", nodrix::make_function("_plan_bytes", [](const HostProgress &self) {
                                  return nodrix::float_or_none(self.progress.plan_bytes());
                              }));
    cls.def_property_readonly(
        "_want_ids", nodrix::make_function("_want_ids", [](const HostProgress &self) { return self.want_ids; }));
    cls.def_property_readonly("_done_layers", nodrix::make_function("_done_layers", &done_layers));
    // Captures a done/total pair with units, such as "12.5MB / 40MB".
    cls.attr("_BYTES") = compile(R"((\d+(?:\.\d+)?)\s*([KMG]?B)\s*/\s*(\d+(?:\.\d+)?)\s*([KMG]?B))");
    // The factors are powers of 1000, not 1024: at MB's 1000000, the 12.5MB of such a pair is
    // 12,500,000 bytes.
    py::dict scale;
    scale["B"] = 1;
    scale["KB"] = 1000;
    scale["MB"] = 1000000;
    scale["GB"] = 1000000000;
    cls.attr("_SCALE") = scale;

    // Uses the same line preparation as feed, but keeps no tracker state between lines.
    m.def("_pull_percent", &pull_percent_of, py::arg("line"),
          "The progress of a line that is not a layer line: its percent, else its byte pair's ratio, at most "
          "100; None for a status line.");
}

}  // namespace imagewell
