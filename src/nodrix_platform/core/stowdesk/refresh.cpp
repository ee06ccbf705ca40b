// The design-intent target refresh after a prototype save: which KPI values
// of each domain go to the design-intent save, under the refresh policy.
#include "stowdesk.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/callargs.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/status.hpp"
#include "nodrix/strings.hpp"
#include "nodrix/textform.hpp"
#include "nodrix/twin/provenance.hpp"
#include "nodrix/twin/vocabulary.hpp"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace stowdesk {

namespace twin = nodrix::twin;
using nodrix::truthy;
using nodrix::utf8;

namespace {

// A KPI has a range target when some "target_<kpi>_..." key other than its
// tolerance exists. The prefix test is deliberately loose: another KPI whose
// key extends this one counts too.
bool has_range(const std::vector<std::string> &existing, const std::string &kpi) {
    std::string prefix = twin::TARGET_KEY_PREFIX + kpi + "_";
    std::string tolerance = twin::TARGET_KEY_PREFIX + kpi + twin::TOLERANCE_SUFFIX;
    for (const std::string &key : existing) {
        if (key.starts_with(prefix) && key != tolerance) return true;
    }
    return false;
}

// Asks on standard input; an interrupted prompt declines.
bool confirmed(const std::string &kpi) {
    py::object answer;
    try {
        answer = nodrix::host_attr(host::builtins_input)(
            py::str("  Solver image changed for " + kpi + " - refresh derived target from this run? [Y/n] "));
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_EOFError) && !err.matches(PyExc_KeyboardInterrupt) && !err.matches(PyExc_OSError)) {
            throw;
        }
        nodrix::host_attr(host::builtins_print)();
        return false;
    }
    std::string text = utf8(answer.attr("strip")().attr("lower")());
    return text.empty() || text == "y" || text == "yes";
}

// The KPIs of one domain whose targets are missing, or derived from another
// image when the policy lets them be refreshed.
py::dict stale_kpis(py::handle kpis, py::handle result, const std::vector<std::string> &existing, py::handle specs) {
    py::object target_src_current = nodrix::host_attr(host::target_src_current);
    py::object refresh = nodrix::host_attr(host::hostprefs)().attr("target_refresh");
    // Compared as text: a str subclass (an enum's word) counts by its value.
    std::string policy = PyUnicode_Check(refresh.ptr()) ? utf8(refresh) : "";
    // The image the run's derived targets would come from ("" when unknown).
    std::string image = nodrix::twin::provenance_image(nodrix::lookup(result, nodrix::PROVENANCE_KEY));

    py::dict filtered;
    for (const auto &[key, value] : nodrix::snapshot_items(kpis)) {
        std::string kpi = nodrix::text_value(key);
        bool chosen;
        if (!has_range(existing, kpi)) {
            chosen = true;
        } else {
            py::object record = nodrix::lookup(specs, py::str(twin::TARGET_SOURCE_KEY_PREFIX + kpi));
            if (record.is_none()) {
                chosen = false;  // a range without an origin record was set by hand
            } else if (nodrix::text_value(target_src_current(record)) == image) {
                chosen = false;
            } else if (policy == "keep") {
                chosen = false;
            } else if (policy == "ask") {
                chosen = confirmed(kpi);
            } else {
                chosen = true;
            }
        }
        if (chosen) filtered[key] = value;
    }
    return filtered;
}

// A host integer: the server's count is not bounded by any C++ type.
py::int_ written_count(py::handle reply) {
    if (!truthy(reply)) return py::int_(0);
    py::object written = nodrix::lookup(reply, "written");
    if (!truthy(written)) return py::int_(0);
    // int(written): a plain int whatever the kind of number or numeric text.
    return nodrix::host_attr(host::builtins_int)(written);
}

std::string summary_of(const py::list &counts) {
    std::vector<std::string> parts;
    for (py::handle item : counts) {
        py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
        py::object count = pair[1];
        bool one = count.equal(py::int_(1));
        parts.push_back(escaped(pair[0]) + ": " + nodrix::text_form(count) + " KPI" + (one ? "" : "s"));
    }
    return nodrix::joined(parts, ", ");
}

void populate_design_intent(py::handle m, py::handle product, py::handle results_by_domain, bool force) {
    py::dict results = nodrix::arg_dict(results_by_domain, "results_by_domain");
    py::object make_client = nodrix::host_attr(host::SolverMCPClient);
    py::object extract_kpis = nodrix::host_attr(host::extract_kpis);
    py::object get_domain_schema = nodrix::host_attr(host::get_domain_schema);
    py::object client = make_client();

    // The product as loaded before this save: targets derived below for one
    // domain do not change the decisions for the next.
    py::object specs = product.attr("specs");
    std::vector<std::string> existing;
    for (py::handle key : specs) {
        if (PyUnicode_Check(key.ptr()) && utf8(key).starts_with(twin::TARGET_KEY_PREFIX)) existing.push_back(utf8(key));
    }

    py::object product_name = product_name_of(product);
    py::list counts;
    for (const auto &[domain, result] : nodrix::snapshot_items(results)) {
        if (!force && !truthy(nodrix::get_or(result, nodrix::CONVERGED_KEY, py::bool_(true)))) continue;
        py::object schema = domain_schema(get_domain_schema, domain);
        py::object kpis = extract_domain_kpis(extract_kpis, result, schema);
        if (!truthy(kpis)) continue;

        py::object filtered = force ? kpis : stale_kpis(kpis, result, existing, specs);
        if (!truthy(filtered)) continue;

        py::object provenance = nodrix::lookup(result, nodrix::PROVENANCE_KEY);
        py::object reply = client.attr("save_results")(
            py::arg("product_name") = product_name, py::arg("domain") = domain, py::arg("kpis") = filtered,
            py::arg("solver") = solver_of(result),
            py::arg("provenance") = truthy(provenance) ? provenance : py::object(py::dict()),
            py::arg("save_target") = twin::DESIGN_INTENT_LAYER, py::arg("only_missing_targets") = !force);
        counts.append(py::make_tuple(domain, written_count(reply)));
    }

    py::list nonzero;
    for (py::handle pair : counts) {
        if (truthy(py::reinterpret_borrow<py::tuple>(pair)[1])) nonzero.append(pair);
    }
    if (py::len(nonzero) == 0) return;
    py::list ordered = nodrix::sorted_list(nonzero);
    print_status(m, "Design intent targets set (" + summary_of(ordered) + ").");
}

void populate_entry(py::handle m, const py::args &args, const py::kwargs &kwargs) {
    static const nodrix::CallShape shape{
        "_populate_design_intent_from_results", {"product", "results_by_domain", "force"}, 2, 2};
    std::vector<py::object> values = nodrix::bind_call(shape, args, kwargs);
    populate_design_intent(m, values[0], values[1], values[2] && truthy(values[2]));
}

}  // namespace

void register_refresh(py::module_ &m) {
    nodrix::def_on_module(m, "_populate_design_intent_from_results", &populate_entry,
                          "_populate_design_intent_from_results(product, results_by_domain, *, force=False)\n\n"
                          "Asks the solver server to fill the design-intent targets of KPIs that have none, and to "
                          "refresh derived targets from another solver image under the target_refresh policy; a forced "
                          "call sends every KPI. Hand-set targets are never sent unforced.");
}

}  // namespace stowdesk
