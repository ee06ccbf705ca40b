// filter_overrides: case parameters a solver owns never reach it from the case.
#include "hostfit.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/textform.hpp"

namespace hostfit {

using nodrix::bound;

namespace {

// Whenever nothing is removed the caller's text goes back as given, comments
// and layout intact; only a real removal re-serialises the document.
py::tuple filter_overrides(py::handle m, py::handle solver, py::handle case_yaml) {
    // Removes the top-level case parameters that a solver's registry entry lists under
    // overrides.reject, and returns the YAML text with one warning per removed key. Every early
    // exit returns the same unchanged tuple, built up front: unknown solver, empty reject list,
    // YAML that fails to parse, a document that is not a mapping, or no rejected key present.
    nodrix::arg_str(solver, "solver");
    nodrix::arg_str(case_yaml, "case_yaml");
    py::tuple unchanged = py::make_tuple(case_yaml, py::list());

    py::object entry = bound(m, "get_solver_config")(solver);
    if (!py::bool_(entry)) return unchanged;
    py::object overrides = nodrix::get_or(entry, "overrides", py::dict());
    // Rejected names go into a set, so duplicates in the list collapse into one entry.
    py::set rejected(nodrix::get_or(overrides, "reject", py::list()));
    if (rejected.empty()) return unchanged;

    py::object document;
    try {
        document = nodrix::host_attr(host::yaml_safe_load)(case_yaml);
    } catch (py::error_already_set &err) {
        // Only YAML errors fall back to the unchanged text; any other error propagates.
        if (err.matches(nodrix::host_attr(host::yaml_yaml_error))) return unchanged;
        throw;
    }
    if (!py::isinstance<py::dict>(document)) return unchanged;

    py::dict parameters = py::reinterpret_borrow<py::dict>(document);
    py::list warnings;
    // The keys are snapshotted first because popping from the dict while iterating over it would
    // raise.
    for (py::handle key : nodrix::snapshot(parameters.attr("keys")())) {
        if (!nodrix::host_in(rejected, key)) continue;
        parameters.attr("pop")(key);
        warnings.append("stripped rejected param '" + nodrix::text_form(key) + "' from case.yaml (solver owns it)");
    }
    if (warnings.empty()) return unchanged;
    // sort_keys=False keeps the remaining parameters in their loaded order, but comments and
    // layout are lost in the new text.
    py::object text = nodrix::host_attr(host::yaml_safe_dump)(parameters, py::arg("default_flow_style") = false,
                                                              py::arg("sort_keys") = false);
    return py::make_tuple(text, warnings);
}

}  // namespace

void register_overrides(py::module_ &m) {
    nodrix::def_on_module(m, "filter_overrides", &filter_overrides, py::arg("solver"), py::arg("case_yaml"),
                          "(case YAML, warnings): the top-level case parameters the solver's registry entry rejects "
                          "removed, one warning line each; the text unchanged when nothing is removed.");
}

}  // namespace hostfit
