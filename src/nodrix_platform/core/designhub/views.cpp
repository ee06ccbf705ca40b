// The product's views of its attributes: domains, targets, current results and
// benchmarks. Which attributes belong to the product is the registry's answer,
// asked afresh on every read.
#include "designhub.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/classes.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/strings.hpp"
#include "nodrix/twin/twinkeys.hpp"
#include "nodrix/values.hpp"
#include "nodrix/twin/vocabulary.hpp"

#include <vector>

namespace designhub {

using nodrix::ends_with;
using nodrix::starts_with;
namespace twin = nodrix::twin;

namespace {

// Builds the DesignHub product's views from its `_vehicle` attributes. The available domains are
// the 'domain' fields of the solvers that serve the product. Targets and current results keep only
// keys that the registry's get_kpi_domains places in one of those domains, while benchmarks keep
// every benchmark key. Each view takes its own snapshot of the attributes and builds a new dict on
// each read, so no view holds state between calls. Words interns the key prefixes and suffixes
// once, and the helpers compare keys against those objects.
struct Words {
    PyObject *target_, *benchmark_, *product_, *tol, *domain, *aero;
    // The prefixes' lengths in code points, where a key without its prefix starts.
    Py_ssize_t target_length, benchmark_length;
};

// A function-local static: it is built on the first call, so the interned strings and prefix
// lengths are computed once and every caller gets the same reference.
const Words &words() {
    using nodrix::interned;
    static const Words w{interned(twin::TARGET_KEY_PREFIX),
                         interned(twin::BENCHMARK_KEY_PREFIX),
                         interned(twin::PRODUCT_KEY_PREFIX),
                         interned(twin::TOLERANCE_SUFFIX),
                         interned("domain"),
                         interned("aero"),
                         static_cast<Py_ssize_t>(nodrix::code_point_count(twin::TARGET_KEY_PREFIX)),
                         static_cast<Py_ssize_t>(nodrix::code_point_count(twin::BENCHMARK_KEY_PREFIX))};
    return w;
}

// The registry places the key in at least one of the available domains.
bool placed_in(py::handle get_kpi_domains, py::handle kpi_key, py::handle available) {
    py::object domains = get_kpi_domains(kpi_key);
    // A falsy answer from the registry means the key has no domain, so it is never placed.
    if (!nodrix::truthy(domains)) return false;
    for (py::handle domain : nodrix::snapshot(domains))
        if (nodrix::host_in(available, domain)) return true;
    return false;
}

// The arguments are checked before the registry is asked. kpi_key must be a str, and available
// must be an exact set, so a frozenset or a set subclass raises. The host's get_kpi_domains is
// looked up afresh on each call.
bool kpi_in_domains(py::handle kpi_key, py::handle available) {
    nodrix::arg_str(kpi_key, "kpi_key");
    if (!PySet_CheckExact(available.ptr())) nodrix::raise_arg_type("available", "set", available);
    return placed_in(nodrix::host_attr(host::get_kpi_domains), kpi_key, available);
}

// Each solver record for the product's name adds its 'domain' field to a set, so a domain served
// by several solvers is listed once. The set is then returned sorted.
py::list available_domains(py::handle m, py::handle self) {
    py::set domains;
    py::object records = nodrix::bound(m, "get_solvers_for_product")(self.attr("name"));
    for (py::handle record : nodrix::snapshot(records)) domains.add(record[py::handle(words().domain)]);
    return nodrix::sorted_list(domains);
}

bool has_range_competitiveness(py::handle self) {
    // available_domains is reached through attribute lookup, so an override on a subclass is
    // honoured here too.
    return nodrix::host_in(self.attr("available_domains")(), words().aero);
}

// The views test membership against a set rather than the sorted list.
py::set available_set(py::handle self) { return py::set(self.attr("available_domains")()); }

// Makes three passes over one snapshot: plain and bound targets of the available domains, then
// derived plain entries for ranged KPIs, then tolerances. For example, bounds of 1.0 and 3.0 with
// no nominal give the base KPI (1.0 + 3.0) / 2 = 2.0.
py::dict targets(py::handle self) {
    const Words &w = words();
    py::set available = available_set(self);
    py::object lookup = nodrix::host_attr(host::get_kpi_domains);
    auto attributes = nodrix::snapshot_items(self.attr("_vehicle"));

    py::dict out;
    std::vector<py::object> bases;
    for (auto &[key, value] : attributes) {
        // Non-str keys are skipped because the prefix test needs text.
        if (!py::isinstance<py::str>(key) || !starts_with(key, w.target_)) continue;
        // Tolerance keys are left to the last pass, and None values never enter the result.
        if (ends_with(key, w.tol) || value.is_none()) continue;
        // The registry is asked about the key with its prefix removed, range suffix included.
        py::object kpi = nodrix::text_slice(key, w.target_length);
        if (!placed_in(lookup, kpi, available)) continue;
        out[kpi] = nodrix::float_value(value);
    }
    // Bases are collected before any are written, because inserting into out while iterating over
    // it would change the dict mid-loop. A KPI with both bounds pushes its base twice; the
    // contains test below makes the repeat harmless.
    for (auto item : out)
        if (twin::has_range_suffix(item.first))
            bases.push_back(nodrix::text_slice(item.first, 0, nodrix::last_index_of(item.first, '_')));
    // A ranged KPI also gets a plain entry: its nominal (zero included), else the midpoint.
    const twin::RangeSuffixTexts &suffix = twin::range_suffix_texts();
    for (const py::object &base : bases) {
        // A plain entry that is stored explicitly wins over a derived one.
        if (out.contains(base)) continue;
        py::object nominal = nodrix::get_or(out, nodrix::text_concat(base, suffix.nominal), Py_None);
        py::object lower = nodrix::get_or(out, nodrix::text_concat(base, suffix.min), Py_None);
        py::object upper = nodrix::get_or(out, nodrix::text_concat(base, suffix.max), Py_None);
        // With only one bound and no nominal, no plain entry is added.
        if (!nominal.is_none())
            out[base] = nominal;
        else if (!lower.is_none() && !upper.is_none())
            out[base] = (lower.cast<double>() + upper.cast<double>()) / 2.0;
    }
    // Tolerances are kept whatever their domain, under their full key.
    for (auto &[key, value] : attributes) {
        // This runs after the ranged pass, so a tolerance key never feeds the base computation.
        // Its full key cannot collide with the stripped KPI keys.
        if (!py::isinstance<py::str>(key) || !starts_with(key, w.target_)) continue;
        if (!ends_with(key, w.tol) || value.is_none()) continue;
        out[key] = nodrix::float_value(value);
    }
    return out;
}

// Keeps raw values without float conversion. Target, benchmark and product keys are skipped, and
// so is any key with a range suffix. The registry test runs before the None test, so every
// remaining str key costs one registry lookup.
py::dict current(py::handle self) {
    const Words &w = words();
    py::set available = available_set(self);
    py::object lookup = nodrix::host_attr(host::get_kpi_domains);
    py::dict out;
    for (auto &[key, value] : nodrix::snapshot_items(self.attr("_vehicle"))) {
        if (!py::isinstance<py::str>(key)) continue;
        if (starts_with(key, w.target_) || starts_with(key, w.benchmark_) || starts_with(key, w.product_)) continue;
        if (twin::has_range_suffix(key)) continue;
        if (!placed_in(lookup, key, available) || value.is_none()) continue;
        out[key] = value;
    }
    return out;
}

// Applies no domain filter and no None filter: every benchmark attribute, None included, appears
// under its stripped key.
py::dict benchmarks(py::handle self) {
    const Words &w = words();
    py::dict out;
    for (auto &[key, value] : nodrix::snapshot_items(self.attr("_vehicle")))
        if (py::isinstance<py::str>(key) && starts_with(key, w.benchmark_))
            out[nodrix::text_slice(key, w.benchmark_length)] = value;
    return out;
}

}  // namespace

// Needs DesignHub to be on the module already. available_domains is attached as a method; the
// other views become properties that are recomputed on each access.
void register_views(py::module_ &m) {
    py::object cls = m.attr("DesignHub");
    m.def("_kpi_in_domains", &kpi_in_domains, py::arg("kpi_key"), py::arg("available"),
          "True when the registry places `kpi_key` (range suffix and all) in at least one of the `available` "
          "domains.");
    nodrix::add_method(cls, "available_domains", nodrix::on_module(m, &available_domains),
                       "The product's domain names, once each and sorted: the domains of the registered solvers "
                       "that serve it.");
    nodrix::add_property(cls, "has_range_competitiveness", &has_range_competitiveness,
                         "True when 'aero' is among the available domains.");
    nodrix::add_property(cls, "targets", &targets,
                         "The design-intent targets (TargetMap): KPI keys, with range bounds, of the available "
                         "domains, a plain entry for each ranged KPI (nominal, else midpoint), and every "
                         "tolerance under its full key; as floats, built afresh.");
    nodrix::add_property(cls, "benchmarks", &benchmarks,
                         "The benchmark values: each 'benchmark_' attribute under its key without the prefix.");
    nodrix::add_property(cls, "current", &current,
                         "The latest results: attributes that the registry places in an available domain, "
                         "targets, bounds, benchmarks and product parameters apart.");
}

}  // namespace designhub
