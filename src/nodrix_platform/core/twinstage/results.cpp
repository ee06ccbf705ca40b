// write_domain_results: one run of one domain saved into the product's twin,
// as results (prototype, benchmark, ...) or as derived design-intent targets.
#include "twinstage.hpp"

#include "layers.hpp"
#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/twin/attrwrite.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/kpi_direction.hpp"
#include "nodrix/twin/layeredit.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/strings.hpp"
#include "nodrix/twin/provenance.hpp"
#include "nodrix/textform.hpp"
#include "nodrix/values.hpp"
#include "nodrix/twin/vocabulary.hpp"

#include <array>
#include <vector>

namespace twinstage {

namespace twin = nodrix::twin;
using nodrix::bound;
using nodrix::host_attr;
using nodrix::text_form;
using nodrix::utf8;

namespace {

// The run-level provenance keys, in the order they are written.
constexpr std::array<const char *, 11> RUN_PROVENANCE_KEYS = {
    "fingerprint",    "solver_image",          "geometry",       "mesh_cache",
    "solver_version", "solver_cert",           "timestamp",      "timestamp_local",
    "timestamp_zone", "attribution_submitter", "attribution_job"};

// The KPI map of a solver that declares its own KPI list: exactly those keys,
// each with the schema's definition where there is one.
py::dict solver_kpi_map(py::handle schema_kpis, py::handle kpi_list) {
    // Each key of the solver's list gets an entry. Schema KPIs that the solver does not list are
    // dropped, and a listed key absent from the schema still gets a full definition from defaults.
    py::dict kpi_map;
    for (py::handle key : nodrix::snapshot(kpi_list)) {
        py::object declared = nodrix::lookup(schema_kpis, key);
        // A falsy lookup result falls back to an empty dict, so each get_or below takes its
        // default.
        py::object entry = py::bool_(declared) ? declared : py::dict();
        py::dict definition;
        // The default attribute name is CURRENT_PREFIX followed by the key's text form.
        definition["usd_attr"] = nodrix::get_or(entry, "usd_attr", py::str(twin::CURRENT_PREFIX + text_form(key)));
        definition["unit"] = nodrix::get_or(entry, "unit", py::str(""));
        definition[py::str(nodrix::DIRECTION_KEY)] =
            nodrix::get_or(entry, nodrix::DIRECTION_KEY, py::str(nodrix::NEUTRAL_WORD));
        kpi_map[key] = definition;
    }
    return kpi_map;
}

// The registry's KPI map for this save: the domain's, unless the solver
// declares its own list.
py::object effective_kpi_map(py::handle schema, py::handle get_solver_config, const std::string &solver) {
    // Indexing with [] means a schema without "kpis" fails here, before any solver is consulted.
    py::object kpi_map = schema["kpis"];
    // Each early return keeps the domain's own map: when there is no solver, no config, no
    // kpi_spec, or no non-empty kpis list.
    if (solver.empty()) return kpi_map;
    py::object config = get_solver_config(solver);
    if (!py::bool_(config)) return kpi_map;
    py::object kpi_spec = nodrix::lookup(config, "kpi_spec");
    if (!py::bool_(kpi_spec)) return kpi_map;
    py::object kpi_list = nodrix::lookup(kpi_spec, "kpis");
    if (!py::bool_(kpi_list)) return kpi_map;
    return solver_kpi_map(kpi_map, kpi_list);
}

// This accepts host True or the text "true" or "1". Any other value, including "yes" or "True",
// counts as not AI-authored.
bool ai_authored(py::handle provenance) {
    py::object flag = nodrix::lookup(provenance, "ai_authored");
    return flag.equal(py::bool_(true)) || nodrix::equals_text(flag, "true") || nodrix::equals_text(flag, "1");
}

// The keys are joined in the mapping's iteration order; for example, {"cd": .., "cl": ..} gives
// "cd, cl" for the log line.
std::string joined_keys(const py::dict &kpis) {
    std::vector<std::string> keys;
    for (const auto &[key, value] : nodrix::snapshot_items(kpis)) keys.push_back(text_form(key));
    return nodrix::joined(keys, ", ");
}

// Holds the checked arguments of write_domain_results, passed to save as one unit. The two flags
// are already converted from host truthiness.
struct SaveArgs {
    py::object usda_path;
    py::str domain;
    py::dict kpis;
    py::str solver;
    py::object provenance;
    py::object extra_meta;
    py::str save_target;
    py::object parameters;
    py::object product_params;
    bool only_missing_targets = false;
    bool converged = true;
};

// The first key carries the count and the second is always 0, so a result reports either KPI
// writes or target writes, never both.
py::dict write_counts(const char *first, int first_count, const char *second) {
    py::dict counts;
    counts[first] = first_count;
    counts[second] = 0;
    return counts;
}

// Resolves the schema and KPI map, opens the stage and finds the default prim's spec in the target
// layer, then makes every write inside edit_then_save. An unknown domain or a missing prim fails
// before any layer edit.
py::dict save(py::handle m, const SaveArgs &args) {
    std::string domain = utf8(args.domain);
    std::string solver = utf8(args.solver);
    std::string target = utf8(args.save_target);
    // A design-intent save derives targets instead of writing KPI values, status, provenance,
    // source labels and history.
    bool design_intent = target == twin::DESIGN_INTENT_LAYER;

    py::object get_domain_schema = host_attr(host::get_domain_schema);
    py::object get_solver_config = host_attr(host::get_solver_config);
    py::object schema = get_domain_schema(args.domain);
    // An unknown domain raises ValueError that lists every name get_domain_schemas returns.
    if (!py::bool_(schema)) {
        py::object schemas = host_attr(host::get_domain_schemas)();
        py::list names;
        for (py::handle name : schemas) names.append(name);
        nodrix::raise(PyExc_ValueError, "Unknown domain: " + domain + ". Valid: " + utf8(py::repr(names)));
    }
    py::object kpi_map = effective_kpi_map(schema, get_solver_config, solver);
    py::object history_pfx = schema["history_prefix"];
    py::object source_prefix = schema["source_prefix"];
    // Source label: for example, source_prefix "sim" with solver "s1" gives "sim:s1", and an empty
    // solver gives the prefix alone.
    py::object source = solver.empty() ? source_prefix : py::str(text_form(source_prefix) + ":" + solver);

    py::object sdf = bound(m, "Sdf");
    py::object stage = open_stage(m, args.usda_path);
    // The path comes from the composed stage's default prim, and the same path is then looked up
    // in the target layer.
    py::object prim_path = stage.attr("GetDefaultPrim")().attr("GetPath")();

    // One UTC instant serves both last_updated and the history line, so the two always agree.
    py::object ts_dt = bound(m, "datetime").attr("now")(bound(m, "UTC"));
    py::object now = ts_dt.attr("isoformat")();

    py::object layer = layer_or_root(m, stage, args.save_target);
    // The spec is read from the chosen layer, not from the composed stage, so the prim must
    // already be defined in that layer.
    py::object prim_spec = layer.attr("GetPrimAtPath")(prim_path);
    if (prim_spec.is_none())
        nodrix::raise(PyExc_RuntimeError, "Prim " + nodrix::text_form(prim_path) + " not found in target layer");

    py::object value_types = sdf.attr("ValueTypeNames");
    py::object double_type = value_types.attr("Double");
    py::object string_type = value_types.attr("String");
    // Every attribute goes onto the same layer PrimSpec, and arg_str makes a non-text attribute
    // name fail.
    auto write_attr = [&](py::handle name, py::handle value, py::handle value_type) {
        nodrix::twin::write_spec_attr(sdf, prim_spec, nodrix::arg_str(name, "name"), value, value_type);
    };
    // Only a design-intent save reads the run's image.
    TargetSave target_save{sdf,
                           prim_spec,
                           double_type,
                           string_type,
                           design_intent ? nodrix::twin::provenance_image(args.provenance) : std::string(),
                           args.only_missing_targets,
                           args.converged};

    // The lambda's return value, the number of KPI values or targets written, becomes `written`.
    int written = nodrix::twin::edit_then_save(layer, [&] {
        int count = 0;
        std::vector<py::object> missing;
        std::vector<py::object> valued;  // the KpiDefs of the KPIs that have a value
        // This walks the effective KPI map, not args.kpis, so values for KPIs outside the map are
        // ignored here; they still reach build_history_entry.
        for (const auto &[key, definition] : nodrix::snapshot_items(kpi_map)) {
            // Raw C API on the save's hot path (bench/bench_twinstage_save.py).
            PyObject *found = PyDict_GetItemWithError(args.kpis.ptr(), key.ptr());
            // A null result with an error set means the lookup itself failed, for example on an
            // unhashable key. A null result with no error means the key is absent.
            if (!found && PyErr_Occurred()) throw py::error_already_set();
            // Held: converting it calls back into the host, which may change the mapping.
            py::object value = py::reinterpret_borrow<py::object>(found);
            // An absent KPI and a None value count the same: each is skipped, and it is recorded
            // as missing unless only_missing_targets is set.
            if (!found || value.is_none()) {
                if (!args.only_missing_targets) missing.push_back(py::reinterpret_borrow<py::object>(key));
                continue;
            }
            // The definition is collected before the unconverged-prototype skip below, so source
            // labels are still written for those KPIs.
            valued.push_back(py::reinterpret_borrow<py::object>(definition));
            if (design_intent) {
                // Only targets that derive_kpi_target reports as written are counted.
                if (derive_kpi_target(target_save, key, definition, value)) ++count;
                continue;
            }
            // An unconverged run's values are not the prototype's results;
            // they still reach its history line.
            if (!args.converged && target == twin::PROTOTYPE_LAYER) continue;
            // The attribute name is read before the value is converted, so a
            // definition without one fails as such whatever the value.
            py::object usd_attr = definition["usd_attr"];
            // The value is stored as a Double through float_value, and a value that cannot be
            // converted fails the whole save.
            write_attr(usd_attr, py::float_(nodrix::float_value(value)), double_type);
            ++count;
        }

        // Design intent returns here, after writing the product parameters. It skips the
        // missing-KPI check, status, provenance, source labels and history.
        if (design_intent) {
            write_design_params(target_save, args.product_params);
            return count;
        }
        // This raises only when every KPI in the map is missing. Map {cd, cl} with kpis {cd: None}
        // raises, naming "cd". With {cd: 0.3} it passes, even though cl is missing. Under
        // only_missing_targets, missing stays empty, so this never raises.
        if (!missing.empty() && missing.size() == py::len(kpi_map)) {
            nodrix::raise(PyExc_ValueError,
                          "Missing required KPI '" + text_form(missing.front()) + "' for domain '" + domain + "'");
        }

        write_attr(py::str(twin::LAST_UPDATED), now, string_type);
        write_attr(py::str(twin::LAST_MODIFIED_BY), py::str("Nodrix"), string_type);
        write_attr(py::str(twin::SIMULATION_STATUS), py::str(twin::SIMULATION_COMPLETE), string_type);

        // Provenance is a dict or None, and an empty dict counts as no provenance.
        bool has_provenance = !args.provenance.is_none() && py::len(args.provenance) > 0;
        if (has_provenance && ai_authored(args.provenance))
            write_attr(py::str(twin::AI_AUTHORED), py::bool_(true), value_types.attr("Bool"));
        if (has_provenance) {
            for (const char *key : RUN_PROVENANCE_KEYS) {
                py::object value = nodrix::lookup(args.provenance, key);
                // A value that is_scalar_value rejects is skipped, and each kept value is written
                // as its text form under PROVENANCE_NS plus ":" plus the key.
                if (!nodrix::is_scalar_value(value)) continue;
                write_attr(py::str(std::string(twin::PROVENANCE_NS) + ":" + key), py::str(text_form(value)),
                           string_type);
            }
        }

        py::dict sources;
        for (const py::object &definition : valued) {
            std::string usd_attr = text_form(py::object(definition["usd_attr"]));
            // The label key is the part of usd_attr after its last ':'; for example, "a:b:cd"
            // gives "cd". A name with no ':' is kept whole, because rfind gives npos and npos + 1
            // wraps to 0.
            sources[py::str(usd_attr.substr(usd_attr.rfind(':') + 1))] = source;
        }
        // These three labels are set after the KPI labels, so they replace any KPI label with the
        // same short name.
        for (const char *status : {"last_updated", "last_modified_by", "simulation_status"})
            sources[status] = "derived";
        nodrix::twin::write_provenance_attrs(sdf, prim_spec, sources, twin::PROVENANCE_NS);

        // The history line receives the raw args.kpis, including entries outside the KPI map.
        py::str line = build_history_entry(m, now, ts_dt, history_pfx, kpi_map, args.kpis, args.solver, args.extra_meta,
                                           args.parameters, args.provenance);
        // The existing history array is read from the spec and extended by one line. The whole
        // array is then written back as the attribute's default.
        py::list lines = layer_lines(prim_spec, twin::RESULTS_HISTORY);
        lines.append(line);
        string_array_spec(m, prim_spec, twin::RESULTS_HISTORY).attr("default") = lines;
        return count;
    });

    // A design-intent save returns {"targets_written": n, "kpis_written": 0} and logs nothing.
    if (design_intent) return write_counts("targets_written", written, "kpis_written");

    bound(m, "logger")
        .attr("info")("Wrote %s results (domain=%s, KPIs=%s, solver=%s, layer=%s)",
                      bound(m, "product_name_from_path")(args.usda_path), args.domain, joined_keys(args.kpis),
                      solver.empty() ? py::str("unknown") : args.solver, args.save_target);
    // For example, three KPI values written gives {"kpis_written": 3, "targets_written": 0}.
    return write_counts("kpis_written", written, "targets_written");
}

// Every host argument is type-checked through the nodrix arg helpers before save opens any stage.
py::dict write_domain_results(py::handle m, py::object usda_path, py::handle domain, py::handle kpis, py::handle solver,
                              py::handle provenance, py::handle assumptions, py::handle extra_meta,
                              py::handle save_target, py::handle parameters, py::object only_missing_targets,
                              py::object converged, py::handle product_params) {
    SaveArgs args;
    args.usda_path = std::move(usda_path);
    args.domain = nodrix::arg_str(domain, "domain");
    args.kpis = nodrix::arg_dict(kpis, "kpis");
    args.solver = nodrix::arg_str(solver, "solver");
    args.provenance = nodrix::arg_dict_or_none(provenance, "provenance");
    nodrix::arg_dict_or_none(assumptions, "assumptions");  // accepted, never written
    args.extra_meta = nodrix::arg_dict_or_none(extra_meta, "extra_meta");
    args.save_target = nodrix::arg_str(save_target, "save_target");
    args.parameters = nodrix::arg_dict_or_none(parameters, "parameters");
    args.product_params = nodrix::arg_dict_or_none(product_params, "product_params");
    // Both flags follow host truthiness, so 0, an empty string and None all count as false.
    args.only_missing_targets = py::bool_(only_missing_targets);
    args.converged = py::bool_(converged);
    return save(m, args);
}

}  // namespace

// save_target defaults to PROTOTYPE_LAYER, so by default an unconverged run writes no KPI values,
// but it still writes status, provenance, labels and history.
void register_results(py::module_ &m) {
    nodrix::def_on_module(
        m, "write_domain_results", &write_domain_results, py::arg("usda_path"), py::arg("domain"), py::arg("kpis"),
        py::arg("solver") = "", py::arg("provenance") = py::none(), py::arg("assumptions") = py::none(),
        py::arg("extra_meta") = py::none(), py::arg("save_target") = twin::PROTOTYPE_LAYER,
        py::arg("parameters") = py::none(), py::arg("only_missing_targets") = false, py::arg("converged") = true,
        py::arg("product_params") = py::none(),
        "Save one run of one domain into the product's twin: KPI values, status, provenance, source labels "
        "and a history line into the save target's layer, or derived targets with origin markers for "
        "save_target \"design_intent\". Returns the write counts.");
}

}  // namespace twinstage
