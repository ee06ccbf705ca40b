// The history line that every results save appends to "resultsHistory".
#include "twinstage.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/strings.hpp"
#include "nodrix/textform.hpp"
#include "nodrix/values.hpp"
#include "nodrix/twin/history_fields.hpp"
#include "nodrix/twin/overrides.hpp"

#include <cmath>
#include <vector>

namespace twinstage {

namespace twin = nodrix::twin;

using nodrix::text_form;

namespace {

// Only a fingerprint starting with this text yields a run field.
constexpr std::string_view PIN_SCHEME = "sha256:";
constexpr size_t PIN_LENGTH = 12;

// Up to PIN_LENGTH characters (not bytes) after the fingerprint's last ":".
std::string_view run_pin(std::string_view fingerprint) {
    // Example: "sha256:abcdef0123456789" gives "abcdef012345". Callers pass only texts with the
    // scheme, so a colon is always found.
    return nodrix::first_chars(fingerprint.substr(fingerprint.rfind(':') + 1), PIN_LENGTH);
}

// ".6e" below 0.001 (but not 0) and from 1e6 on, ".6f" otherwise.
std::string format_kpi_value(double value) {
    // Examples: 2.5e-4 and 1e6 take the exponent form, while 0 and 1234.5 take the fixed form
    // ("1234.500000"). A NaN fails both tests and takes the fixed branch.
    double magnitude = std::fabs(value);
    if (magnitude >= 1e6 || (magnitude > 0 && magnitude < 1e-3)) return nodrix::format_exp(value, 6);
    return nodrix::format_fixed(value, 6);
}

}  // namespace

// Field order is fixed: now, prefix, local time, zone, KPIs, solver, extras, overrides, run pin.
py::str build_history_entry(py::handle m, py::handle now, py::handle ts_dt, py::handle history_pfx, py::handle kpi_map,
                            py::handle kpis, py::handle solver, py::handle extra_meta, py::handle parameters,
                            py::handle provenance) {
    std::vector<std::string> fields;
    // now and history_pfx go in as given, without a field name.
    fields.push_back(nodrix::utf8(nodrix::arg_str(now, "now")));
    fields.push_back(nodrix::utf8(nodrix::arg_str(history_pfx, "history_pfx")));
    // Every argument is converted before the first host call below.
    py::dict kpi_order = nodrix::arg_dict(kpi_map, "kpi_map");
    py::dict values = nodrix::arg_dict(kpis, "kpis");
    std::string solver_alias = nodrix::utf8(nodrix::arg_str(solver, "solver"));
    py::object extras = nodrix::arg_dict_or_none(extra_meta, "extra_meta");
    py::object params = nodrix::arg_dict_or_none(parameters, "parameters");
    py::object prov = nodrix::arg_dict_or_none(provenance, "provenance");

    // local_iso and local_zone_name are looked up on the module at each call and given ts_dt.
    fields.push_back(twin::named_field(twin::LOCAL_FIELD, text_form(nodrix::bound(m, "local_iso")(ts_dt))));
    fields.push_back(twin::named_field(twin::TZ_FIELD, text_form(nodrix::bound(m, "local_zone_name")(ts_dt))));

    // kpi_map sets both which KPIs appear and their order; entries of kpis not named there are
    // left out.
    for (const auto &[key, definition] : nodrix::snapshot_items(kpi_order)) {
        // Raw C API: each save runs this, bench/bench_twinstage_save.py measures it.
        PyObject *found = PyDict_GetItemWithError(values.ptr(), key.ptr());
        // A null result without a pending error means the key is absent, so it is skipped. A null
        // with an error, such as a key whose hash raises, is rethrown.
        if (!found) {
            if (PyErr_Occurred()) throw py::error_already_set();
            continue;
        }
        py::object value = py::reinterpret_borrow<py::object>(found);
        // A None value adds no field.
        if (value.is_none()) continue;
        std::string name = text_form(key);
        fields.push_back(twin::named_field(name, format_kpi_value(nodrix::float_value(value))));
    }

    // An empty solver text adds no field.
    if (!solver_alias.empty()) fields.push_back(twin::named_field(twin::SOLVER_FIELD, solver_alias));

    // Extras follow the mapping's order, with each value in its text form.
    if (!extras.is_none()) {
        for (const auto &[key, value] : nodrix::snapshot_items(py::reinterpret_borrow<py::dict>(extras))) {
            std::string name = text_form(key);
            fields.push_back(twin::named_field(name, text_form(value)));
        }
    }

    if (!params.is_none()) {
        twin::for_each_override(params, [&fields](const std::string &key, const py::object &value) {
            fields.push_back(twin::named_field(key, text_form(value)));
        });
    }

    // Empty provenance, a non-str fingerprint, or one without the scheme adds no run field.
    if (!prov.is_none() && py::len(prov) > 0) {
        py::object fingerprint = nodrix::lookup(prov, "fingerprint");
        if (PyUnicode_Check(fingerprint.ptr())) {
            std::string text = nodrix::utf8(fingerprint);
            if (text.starts_with(PIN_SCHEME)) fields.push_back(twin::named_field(twin::RUN_FIELD, run_pin(text)));
        }
    }

    return py::str(twin::join_fields(fields));
}

void register_history_line(py::module_ &m) {
    // Every parameter is keyword-only, so callers must name each one.
    nodrix::def_on_module(m, "_build_history_entry", &build_history_entry, py::kw_only(), py::arg("now"),
                          py::arg("ts_dt"), py::arg("history_pfx"), py::arg("kpi_map"), py::arg("kpis"),
                          py::arg("solver"), py::arg("extra_meta"), py::arg("parameters"), py::arg("provenance"),
                          "One history line: the UTC stamp, the history prefix, local time and zone, the KPI values "
                          "(six-digit fixed or exponent form), the solver, extra fields, overrides and the run pin, "
                          "joined by \"|\".");
}

}  // namespace twinstage
