// Which solver runs a domain for this product, and one dispatch of a run to
// the local solver server. Domain names are the registry's and match exactly:
// a platform that certifies results never guesses what the caller meant.
// Nothing is kept between calls; the backend is resolved or validated afresh
// on every dispatch.
#include "designhub.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/classes.hpp"
#include "nodrix/classmethod.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/status.hpp"
#include "nodrix/strings.hpp"
#include "nodrix/textform.hpp"

#include <string>
#include <vector>

namespace designhub {

using namespace pybind11::literals;
using nodrix::bound;
using nodrix::get_or;
using nodrix::host_attr;
using nodrix::quoted;
using nodrix::sorted_list;
using nodrix::text_form;
using nodrix::truthy;

namespace {

// The host's list notation of texts: ['a', 'auto', 'b'].
std::string listed(py::handle items) {
    // Each item is passed through quoted, so a sorted list such as a, auto, b reads as ['a',
    // 'auto', 'b'] in the refusal message.
    std::vector<std::string> shown;
    for (py::handle item : items) shown.push_back(quoted(item));
    return "[" + nodrix::joined(shown, ", ") + "]";
}

// Sorted so the names come back in the same order whatever order the registry's schema mapping
// holds them in.
py::list known_domains() { return sorted_list(host_attr(host::get_domain_schemas)()); }

// The domain is only checked to be text and is returned unchanged, with no case folding or
// aliasing, so 'CFD' and 'cfd' remain two different domains.
py::str normalise_domain(py::handle, py::handle domain) { return nodrix::arg_str(domain, "domain"); }

py::set valid_backends_for_domain(py::handle, py::handle domain) {
    py::str wanted = nodrix::arg_str(domain, "domain");
    py::set valid;
    for (auto &[alias, record] : nodrix::snapshot_items(host_attr(host::all_enriched)())) {
        // A record with no 'domains' entry, or None there, is skipped rather than failing.
        // Membership uses the host's own `in`, so 'domains' may be any container the host can
        // search.
        py::object domains = get_or(record, "domains", Py_None);
        if (domains.is_none()) continue;
        if (nodrix::host_in(domains, wanted)) valid.add(alias);
    }
    return valid;
}

// Why a registered backend was refused: its image is not here yet, or it does
// not declare the domain. Empty for a backend the registry does not know.
std::string refusal_hint(py::handle backend, py::handle domain) {
    py::object all_solvers = host_attr(host::all_solvers);
    py::object image_available_locally = host_attr(host::image_available_locally);
    py::object info = get_or(all_solvers(), backend, Py_None);
    // Two empty cases: a backend absent from the registry, and a registered one with no image.
    // Either way the refusal message gets no hint line.
    if (!truthy(info)) return "";
    py::object image = get_or(info, "image", Py_None);
    if (!truthy(image)) return "";
    std::string solver = "  Solver " + quoted(backend);
    // The image is checked first, so a solver whose image is missing is reported as not pulled
    // even when it also lacks the domain.
    if (!truthy(image_available_locally(image)))
        return solver + " is registered (image " + text_form(image) +
               ") but not available locally — run `nodrix pull " + nodrix::utf8(backend) + "` first.";
    return solver + " is registered but declares no " + quoted(domain) + " domain.";
}

py::dict set_solver(py::handle m, py::handle self, py::handle domain, py::handle backend) {
    // Both arguments are type-checked before the domain is normalised, so a non-text argument
    // fails under its own name.
    nodrix::arg_str(domain, "domain");
    py::str chosen = nodrix::arg_str(backend, "backend");
    py::object wanted = self.attr("_normalise_domain")(domain);

    // A set of its own: the answer may be a set that someone else holds.
    py::set valid;
    for (py::handle backend : nodrix::snapshot(self.attr("_valid_backends_for_domain")(wanted))) valid.add(backend);
    // 'auto' is added after the registry's aliases, so it passes this membership test for any
    // domain. The config checks below still run for it.
    valid.add(py::str("auto"));
    if (!valid.contains(chosen)) {
        // The hint is only worked out on refusal; an empty hint adds no second line.
        std::string hint = refusal_hint(chosen, wanted);
        nodrix::raise(PyExc_ValueError, "Unknown backend " + quoted(chosen) + " for domain " + quoted(wanted) +
                                            ". Options: " + listed(sorted_list(valid)) +
                                            (hint.empty() ? "" : "\n" + hint));
    }

    // The name is read once and used by both compatibility checks and the result.
    py::object name = self.attr("name");
    py::object config = bound(m, "get_solver_config")(chosen);
    // Without a truthy config, both checks are skipped and the backend is selected on domain
    // membership alone.
    if (truthy(config)) {
        py::object scope = get_or(config, "scope", Py_None);
        py::object compatible = truthy(scope) ? get_or(scope, "products", Py_None) : py::none();
        // An absent or empty scope.products accepts every product. Otherwise the name must be in
        // it: with products ['a', 'b'], product 'c' is refused with 'Compatible products: a, b'.
        if (truthy(compatible) && !nodrix::host_in(compatible, name)) {
            std::vector<std::string> products;
            for (py::handle product : nodrix::snapshot(compatible)) products.push_back(text_form(product));
            nodrix::raise(PyExc_ValueError, text_form(nodrix::member(config, "name")) + " is not compatible with " +
                                                quoted(name) +
                                                ". Compatible products: " + nodrix::joined(products, ", "));
        }
        // A solver may serve this product under a domain of its own choosing.
        py::object per_product = get_or(config, "products", Py_None);
        py::object own = truthy(per_product) ? get_or(per_product, name, Py_None) : py::none();
        py::object declared = truthy(own) ? get_or(own, "domain", Py_None) : py::none();
        // Only a truthy declared domain that differs refuses. A product entry with no 'domain'
        // leaves the requested domain in force.
        if (truthy(declared) && declared.not_equal(wanted)) {
            py::object label = get_or(config, "name", chosen);
            nodrix::raise(PyExc_ValueError, text_form(label) + " serves " + quoted(name) + " under domain " +
                                                quoted(declared) + ", not " + quoted(wanted) + ".");
        }
    }
    return nodrix::status("selected", {{"domain", wanted}, {"backend", chosen}, {"product", name}});
}

py::object checked_alias(py::object alias) {
    // None passes through unchanged. Any other non-text alias from the registry raises a
    // result-type error instead of being dispatched.
    if (!alias.is_none() && !py::isinstance<py::str>(alias)) nodrix::raise_result_type("str", alias);
    return alias;
}

py::object resolve_dispatch_backend(py::handle m, py::handle self, py::handle domain) {
    nodrix::arg_str(domain, "domain");
    py::object wanted = self.attr("_normalise_domain")(domain);
    py::object first;
    // Every record's domain is read, as the registry's contract requires one.
    for (py::handle record : nodrix::snapshot(bound(m, "get_solvers_for_product")(self.attr("name")))) {
        py::object declared = nodrix::member(record, "domain");
        // `first` is set only on the first match, so later matches never replace it. With records
        // x and y both for the wanted domain, x's alias is dispatched.
        if (!first && declared.equal(wanted)) first = py::reinterpret_borrow<py::object>(record);
    }
    if (first) return checked_alias(nodrix::member(first, "alias"));

    // The domain default is used only when no product record matches. Its 'domain_alias' wins over
    // 'name', and a falsy default raises ValueError naming the domain.
    py::object fallback = bound(m, "default_solver_for")(wanted);
    if (!truthy(fallback)) nodrix::raise(PyExc_ValueError, "No solver found for domain " + quoted(wanted));
    py::object alias = get_or(fallback, "domain_alias", Py_None);
    return checked_alias(truthy(alias) ? alias : get_or(fallback, "name", Py_None));
}

py::object simulate(py::handle self, py::handle domain, py::kwargs options) {
    nodrix::arg_str(domain, "domain");
    py::object wanted = self.attr("_normalise_domain")(domain);
    py::object solver = get_or(options, "solver", Py_None);
    py::object given = get_or(options, "overrides", Py_None);
    // A caller's non-empty mapping is used as it is, and receives the entries below.
    py::object overrides = truthy(given) ? given : py::dict();

    // A refused or unresolvable backend fails before the solver server is touched.
    py::object backend;
    // An explicit solver other than 'auto' goes through set_solver, whose ValueError stops the
    // run; the alias as given is then dispatched.
    if (truthy(solver) && solver.not_equal(py::str("auto"))) {
        self.attr("set_solver")(wanted, solver);
        backend = solver;
    } else {
        // 'auto', None or an empty solver are resolved from the product's records, else the domain
        // default.
        backend = self.attr("resolve_dispatch_backend")(wanted);
    }

    // The client class is looked up before ensure_server runs, so failing to find it comes before
    // any server start.
    py::object client_class = host_attr(host::SolverMCPClient);
    // Whatever it reports, the dispatch goes on: its lines are printed, and a
    // server that did not start fails the client's call in the client's way.
    host_attr(host::ensure_server)();

    py::object merge_solver_inputs = host_attr(host::merge_solver_inputs);
    py::object nprocs = get_or(options, "nprocs", Py_None);
    // nprocs is written whenever given, even 0, but manoeuvre only when truthy. So nprocs=0
    // reaches the inputs while manoeuvre='' does not.
    if (!nprocs.is_none()) overrides[py::str("nprocs")] = nprocs;
    py::object manoeuvre = get_or(options, "manoeuvre", Py_None);
    if (truthy(manoeuvre)) overrides[py::str("manoeuvre")] = manoeuvre;

    py::object name = self.attr("name");
    py::object vehicle = self.attr("_vehicle");
    // Merging combines the product's attributes, this backend and the overrides, and passes the
    // product's design keys along.
    py::object merged = merge_solver_inputs(vehicle, backend, overrides, "product_name"_a = name,
                                            "design_keys"_a = get_or(vehicle, "_design_keys", Py_None));
    py::object geometry = host_attr(host::collect_file_inputs)(merged, backend, name);
    py::object case_yaml =
        host_attr(host::yaml_safe_dump)(merged, "default_flow_style"_a = false, "sort_keys"_a = false);
    // The merged inputs' nprocs replaces the option, so the value sent to the client matches the
    // one written into case_yaml.
    if (nodrix::host_in(merged, "nprocs")) nprocs = merged[py::str("nprocs")];

    // A new client is made for every run.
    py::object result = client_class().attr("simulate")(
        "domain"_a = wanted, "product_name"_a = name, "solver"_a = backend, "nprocs"_a = nprocs,
        "case_yaml"_a = case_yaml, "attribution"_a = get_or(options, "attribution", Py_None), "geometry"_a = geometry);
    // None is passed back as it is; any other non-dict result raises a result-type error.
    if (!result.is_none() && !py::isinstance<py::dict>(result)) nodrix::raise_result_type("dict", result);
    return result;
}

py::object solvers(py::handle m) {
    py::object domains = bound(m, "list_domains")();
    // The registry's answer is passed on only if it is a list.
    if (!py::isinstance<py::list>(domains)) nodrix::raise_result_type("list", domains);
    return domains;
}

py::object checked_mapping(py::object result) {
    if (!py::isinstance<py::dict>(result)) nodrix::raise_result_type("dict", result);
    return result;
}

py::object diff(py::handle self, py::handle other) {
    py::object diff_products = host_attr(host::diff_products);
    // Both paths are converted to host text, so diff_products receives strings even when _usd_path
    // is a Path.
    return checked_mapping(diff_products(py::str(self.attr("_usd_path")), py::str(other.attr("_usd_path"))));
}

py::object range_competitiveness(py::handle self, py::handle cd) {
    // cd is checked as a float before the estimator is looked up, so a bad argument fails first.
    double value = nodrix::arg_float(cd, "cd");
    py::object estimate = host_attr(host::range_competitiveness);
    return checked_mapping(estimate(self.attr("_vehicle"), self.attr("_usd_path"), value));
}

}  // namespace

void register_dispatch(py::module_ &m) {
    py::object cls = m.attr("DesignHub");
    nodrix::add_static(cls, "_known_domains", &known_domains, "The registry's domain names, sorted.");
    nodrix::add_classmethod(cls, "_normalise_domain", &normalise_domain, py::arg("cls"), py::arg("domain"),
                            "The domain unchanged: domain names are the registry's and match exactly.");
    nodrix::add_classmethod(cls, "_valid_backends_for_domain", &valid_backends_for_domain, py::arg("cls"),
                            py::arg("domain"), "The aliases of every registered solver that declares `domain`.");
    // set_solver and resolve_dispatch_backend receive the module first, so get_solver_config,
    // get_solvers_for_product and default_solver_for are read from it at each call.
    nodrix::add_method(cls, "set_solver", nodrix::on_module(m, &set_solver), py::arg("domain"),
                       py::arg("backend") = "auto",
                       "Validates `backend` (an alias, or 'auto' for the domain's default) for `domain` and this "
                       "product: {'status': 'selected', 'domain', 'backend', 'product'}, or a ValueError saying why "
                       "not.");
    nodrix::add_method(cls, "resolve_dispatch_backend", nodrix::on_module(m, &resolve_dispatch_backend),
                       py::arg("domain"),
                       "The alias to dispatch `domain` to: the product's first solver for it, else the domain's "
                       "default; a ValueError when there is none.");
    // Every option arrives as a keyword argument collected into kwargs.
    nodrix::add_method(cls, "simulate", &simulate, py::arg("domain"),
                       "Runs `domain` for this product on the local solver server (started when none answers) and "
                       "answers the run's result mapping. Options: solver (alias or 'auto'), overrides (case-input "
                       "mapping, receives nprocs and manoeuvre), nprocs, manoeuvre, attribution; others are ignored.");
}

void register_comparisons(py::module_ &m) {
    py::object cls = m.attr("DesignHub");
    nodrix::add_static(cls, "solvers", nodrix::on_module(m, &solvers),
                       "The registry's per-domain records: domain, kpis, status, solvers, default_solver.");
    nodrix::add_method(cls, "diff", &diff, py::arg("other"),
                       "The floating-point attributes of this product and `other` side by side: name -> (this, other, "
                       "difference).");
    nodrix::add_method(cls, "range_competitiveness", &range_competitiveness, py::arg("cd"),
                       "The highway-range report of this product at drag coefficient `cd`, against the benchmarked "
                       "competitors of its twin.");
}

}  // namespace designhub
