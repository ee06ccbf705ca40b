// tag_baseline: record that a run's results became the product's baseline.
#include "twinstage.hpp"

#include "layers.hpp"
#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/twin/layeredit.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/textform.hpp"
#include "nodrix/strings.hpp"
#include "nodrix/values.hpp"
#include "nodrix/twin/history_fields.hpp"
#include "nodrix/twin/vocabulary.hpp"

#include <string>
#include <utility>
#include <vector>

namespace twinstage {

namespace twin = nodrix::twin;
using nodrix::bound;
using nodrix::utf8;

namespace {

using KpiValues = std::vector<std::pair<std::string, double>>;

// <time>|domain=<domain>: <kpi>=<value>, ...[|run=<run>], values with four decimals.
std::string baseline_line(std::string_view time, std::string_view domain, const KpiValues &kpis, std::string_view run) {
    // Example: time T, domain "thermal", kpis [("mass", 1.5)], run "" give T then the domain field
    // "thermal: mass=1.5000", with no run field.
    std::vector<std::string> values;
    values.reserve(kpis.size());
    // KPIs keep the list's order, each fixed to four decimals.
    for (const auto &[kpi, value] : kpis) values.push_back(twin::named_field(kpi, nodrix::format_fixed(value, 4)));
    std::vector<std::string> fields{
        std::string(time),
        twin::named_field(twin::DOMAIN_FIELD, std::string(domain) + ": " + nodrix::joined(values, ", "))};
    // The run field appears only when the run text is non-empty.
    if (!run.empty()) fields.push_back(twin::named_field(twin::RUN_FIELD, run));
    return twin::join_fields(fields);
}

// Keys become their text form and values floats, in the dict's order.
KpiValues kpi_values(const py::dict &kpis) {
    KpiValues values;
    values.reserve(kpis.size());
    for (const auto &[key, value] : nodrix::snapshot_items(kpis)) {
        std::string name = nodrix::text_form(key);
        values.emplace_back(std::move(name), nodrix::float_value(value));
    }
    return values;
}

bool tag_baseline(py::handle m, py::handle usda_path, py::handle domain_arg, py::handle kpis_arg, py::handle timestamp,
                  py::handle run_arg) {
    // All three arguments are converted before the stage is opened.
    std::string domain = utf8(nodrix::arg_str(domain_arg, "domain"));
    py::dict kpis = nodrix::arg_dict(kpis_arg, "kpis");
    std::string run = utf8(nodrix::arg_str(run_arg, "run"));

    py::object stage = open_stage(m, usda_path);
    // If the stage cannot be opened or the layer has no product prim spec, the call returns false
    // and nothing is written.
    if (stage.is_none()) return false;
    ResultSpec result = result_prim_spec(m, stage);
    if (!result.prim_spec) return false;

    // Without a timestamp, the current UTC time is used. A given timestamp's isoformat goes in as
    // is, so its zone, or lack of one, shows in the line.
    py::object when = timestamp.is_none() ? bound(m, "datetime").attr("now")(bound(m, "UTC"))
                                          : py::reinterpret_borrow<py::object>(timestamp);
    std::string line = baseline_line(utf8(when.attr("isoformat")()), domain, kpi_values(kpis), run);

    // The existing lines are read, the new one is appended last, and the whole list is written
    // back as the attribute's default inside edit_then_save, which saves the layer.
    py::list lines = layer_lines(result.prim_spec, twin::BASELINE_HISTORY);
    lines.append(py::str(line));
    nodrix::twin::edit_then_save(
        result.layer, [&] { string_array_spec(m, result.prim_spec, twin::BASELINE_HISTORY).attr("default") = lines; });
    return true;
}

}  // namespace

void register_baseline(py::module_ &m) {
    // timestamp and run are keyword-only; run defaults to "", which omits the run field.
    nodrix::def_on_module(
        m, "tag_baseline", &tag_baseline, py::arg("usda_path"), py::arg("domain"), py::arg("kpis"), py::kw_only(),
        py::arg("timestamp") = py::none(), py::arg("run") = "",
        "Append a baseline line (time, domain, KPI values with four decimals, and the run when given) to "
        "nodrix:baseline:history in the result layer and save it; false when the layer holds no product prim.");
}

}  // namespace twinstage
