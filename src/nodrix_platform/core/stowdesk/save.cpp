// The interactive result save: one save request per successful domain.
#include "stowdesk.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/callargs.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/jsontext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/status.hpp"
#include "nodrix/twin/overrides.hpp"
#include "nodrix/twin/vocabulary.hpp"

#include <string>

namespace stowdesk {

namespace twin = nodrix::twin;
using nodrix::truthy;
using nodrix::utf8;

namespace {

// The domains whose run succeeded, in the caller's order.
py::dict successful_domains(py::handle results) {
    // kept is a new dict, so the caller's results mapping is left unchanged. A None results gives
    // an empty dict, which prompt_save_usd reads as nothing to save.
    py::dict kept;
    if (results.is_none()) return kept;
    for (const auto &[domain, result] : nodrix::snapshot_items(py::reinterpret_borrow<py::dict>(results))) {
        // A falsy result, such as None or an empty mapping, is skipped before its status is read.
        if (!truthy(result)) continue;
        // Only a status equal to the success word keeps a domain; any other status, or none, drops
        // it. Insertion order follows the results mapping, so the saves run in the caller's domain
        // order.
        if (nodrix::lookup(result, nodrix::STATUS_KEY).equal(py::str(nodrix::SUCCESS_WORD))) kept[domain] = result;
    }
    return kept;
}

// A provenance record for a result that came without one, made from the
// solver's registry entry and the whole result as JSON text. Its fingerprint
// is the digest of that text and is stored in the twin, so the text keeps the
// encoder's default separators: keys sorted at every level, ASCII only, and
// what JSON cannot hold written as its text.
py::object built_provenance(py::handle result, py::handle solver) {
    // A falsy registry entry becomes an empty dict, so the lookups below fall back to their
    // defaults and verify receives that empty dict.
    py::object config = nodrix::host_attr(host::get_solver_config)(solver);
    if (!truthy(config)) config = py::dict();
    // Passed as case_yaml, so the record's fingerprint depends on exactly this text form of the
    // whole result.
    py::str case_text = nodrix::sorted_json(result, nodrix::JsonSpacing::spaced, nodrix::JsonValues::as_text);
    // A missing or falsy version gives "" as solver_version; otherwise its str form is used, e.g.
    // 2 gives "2".
    py::object version = nodrix::lookup(config, "version");
    py::object verify = nodrix::host_attr(host::verify_solver_cert);
    py::object build = nodrix::host_attr(host::build_provenance_record);
    return build(py::arg("image") = nodrix::get_or(config, "image", py::str("")), py::arg("case_yaml") = case_text,
                 py::arg("solver_version") = truthy(version) ? py::str(version) : py::str(""),
                 py::arg("solver_cert") = verify(config));
}

// The history line's extra fields: the schema's extra result keys the result
// holds, then one "override_<name>" per overridden parameter; None when empty.
py::object extra_fields(py::handle result, py::handle schema) {
    // Schema keys come first, then overrides; a later key with the same name overwrites the
    // earlier value.
    py::dict extra;
    for (py::handle key : nodrix::snapshot(nodrix::get_or(schema, "extra_metadata", py::list()))) {
        // Keys the result lacks are left out rather than set to None.
        if (nodrix::host_in(result, key)) extra[key] = result[key];
    }
    py::object parameters = nodrix::get_or(result, "parameters", py::dict());
    // Missing or empty parameters skip the override walk.
    if (truthy(parameters)) {
        twin::for_each_override(
            parameters, [&extra](const std::string &key, const py::object &value) { extra[py::str(key)] = value; });
    }
    // An empty mapping goes out as None, so the save request never receives {}.
    return py::len(extra) ? py::object(extra) : py::object(py::none());
}

// The reply's error wins over its message. Both are escaped because the text goes into console
// markup. With neither true, the fallback text is used.
std::string failure_text(py::handle reply) {
    py::object error = nodrix::lookup(reply, nodrix::ERROR_KEY);
    if (truthy(error)) return escaped(error);
    py::object message = nodrix::lookup(reply, "message");
    if (truthy(message)) return escaped(message);
    return "unknown error";
}

py::bool_ prompt_save_usd(py::handle m, const py::args &args, const py::kwargs &kwargs) {
    static const nodrix::CallShape shape{
        "prompt_save_usd",
        {"product", "results", "all_gates_passed", "save_target", "force_targets", "gates_payload"},
        1,
        1};
    // One slot per name in the shape's order. An omitted argument leaves a null object, which each
    // line below tests before use to pick that parameter's default.
    std::vector<py::object> values = nodrix::bind_call(shape, args, kwargs);
    py::object product = values[0];
    py::object results = values[1] ? nodrix::arg_dict_or_none(values[1], "results") : py::none();
    // The two flags take the argument's truth value and are false when it is omitted.
    bool all_gates_passed = values[2] && truthy(values[2]);
    // The save target defaults to the prototype layer name.
    py::str save_target = values[3] ? nodrix::arg_str(values[3], "save_target") : py::str(twin::PROTOTYPE_LAYER);
    bool force_targets = values[4] && truthy(values[4]);
    py::object gates_payload = values[5] ? nodrix::arg_dict_or_none(values[5], "gates_payload") : py::none();

    py::object extract_kpis = nodrix::host_attr(host::extract_kpis);
    py::object get_domain_schema = nodrix::host_attr(host::get_domain_schema);

    py::dict results_by_domain = successful_domains(results);
    // With no successful domain, nothing is printed, no client is made, and the call returns
    // False.
    if (py::len(results_by_domain) == 0) return py::bool_(false);

    // all_gates_passed picks the header first, then force_targets, else the plain text.
    const char *header = all_gates_passed ? "All gates passed — saving ..."
                         : force_targets  ? "--set-targets — saving + updating targets ..."
                                          : "Saving results ...";
    print_status(m, header, true);

    // One client instance serves every domain's save.
    py::object client = nodrix::host_attr(host::SolverMCPClient)();
    py::object product_name = product_name_of(product);
    // Compared as UTF-8 text. It decides both the baseline tag in each request and the refresh
    // after the loop.
    bool to_prototype = utf8(save_target) == twin::PROTOTYPE_LAYER;
    bool saved = false;

    for (auto item : results_by_domain) {
        py::handle domain = item.first;
        py::handle result = item.second;
        py::object schema = domain_schema(get_domain_schema, domain);
        py::object kpis = extract_domain_kpis(extract_kpis, result, schema);
        // A result with no KPIs for its schema is reported and skipped. It does not count as
        // saved, and later domains still run.
        if (!truthy(kpis)) {
            print_status(m, "⚠ No KPIs in " + escaped(domain) + " result — skipping save");
            continue;
        }
        py::object solver = solver_of(result);
        // Provenance carried by the result is used as is; only a missing or falsy one is built
        // from the registry entry and the result.
        py::object provenance = nodrix::get_or(result, nodrix::PROVENANCE_KEY, py::dict());
        if (!truthy(provenance)) provenance = built_provenance(result, solver);
        // A falsy run id is sent as "".
        py::object run_id = nodrix::lookup(result, nodrix::RUN_ID_KEY);

        // A failed reply does not end the loop; each remaining domain still gets its own request.
        py::object reply = client.attr("save_results")(
            py::arg("product_name") = product_name, py::arg("domain") = domain, py::arg("kpis") = kpis,
            py::arg("solver") = solver, py::arg("provenance") = provenance,
            py::arg("assumptions") = nodrix::lookup(result, "assumptions"),
            py::arg("extra_meta") = extra_fields(result, schema), py::arg("save_target") = save_target,
            py::arg("tag_baseline") = to_prototype && all_gates_passed,
            py::arg("converged") = truthy(nodrix::get_or(result, nodrix::CONVERGED_KEY, py::bool_(true))),
            py::arg("gates") = gates_payload, py::arg("run_id") = truthy(run_id) ? py::str(run_id) : py::str(""));

        // Only a status equal to the ok word counts as saved; anything else prints the domain and
        // the failure text.
        if (nodrix::lookup(reply, nodrix::STATUS_KEY).equal(py::str(nodrix::OK_WORD))) {
            saved = true;
        } else {
            print_status(m, "⚠ Save failed (" + escaped(domain) + "): " + failure_text(reply));
        }
    }

    // One closing line naming the target, printed only when at least one domain saved.
    if (saved) print_status(m, "Results saved (" + escaped(save_target) + ").");
    // Looked up at call time, so a refresh the host puts in its place is the one that runs.
    if (to_prototype) {
        // Runs after any prototype save attempt, even when no domain saved. It receives only the
        // successful domains' results, and force_targets is passed through as force.
        nodrix::bound(m, "_populate_design_intent_from_results")(product, results_by_domain,
                                                                 py::arg("force") = force_targets);
    }
    return py::bool_(saved);
}

}  // namespace

void register_save(py::module_ &m) {
    // Registers prompt_save_usd on the module with the docstring as its help text.
    nodrix::def_on_module(m, "prompt_save_usd", &prompt_save_usd,
                          "prompt_save_usd(product, *, results=None, all_gates_passed=False, save_target='prototype', "
                          "force_targets=False, gates_payload=None)\n\n"
                          "Saves each successful domain's KPIs, provenance and history line into the product's twin "
                          "through the solver server (a baseline line too when every gate passed and the save goes to "
                          "the prototype), then refreshes missing or stale derived targets after a prototype save. "
                          "True when at least one domain saved.");
}

}  // namespace stowdesk
