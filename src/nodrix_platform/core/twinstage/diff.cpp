// Product diffs: two products attribute by attribute, and a product against
// one of the competitors benchmarked inside its twin.
#include "twinstage.hpp"

#include "layers.hpp"
#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/textform.hpp"
#include "nodrix/values.hpp"
#include "nodrix/twin/vocabulary.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace twinstage {

using nodrix::bound;
using nodrix::utf8;

namespace {

// a − b: an integer when both are integers or truth values (the host's own
// integers, exact at any size), else a real.
py::object difference(py::handle a, py::handle b) {
    if (py::isinstance<py::int_>(a) && py::isinstance<py::int_>(b))
        return py::reinterpret_borrow<py::object>(a) - py::reinterpret_borrow<py::object>(b);
    return py::float_(nodrix::float_value(a) - nodrix::float_value(b));
}

py::tuple diff_entry(py::handle a, py::handle b) {
    py::object d = nodrix::is_host_number(a) && nodrix::is_host_number(b) ? difference(a, b) : py::none();
    return py::make_tuple(a, b, d);
}

py::dict diff_products(py::handle m, py::handle path_a, py::handle path_b, py::handle attrs_arg) {
    py::object attrs = nodrix::arg_list_or_none(attrs_arg, "attrs");
    py::object load_product = bound(m, "load_product");
    py::dict spec_a = load_product(path_a);
    py::dict spec_b = load_product(path_b);

    py::dict diff;
    auto value_of = [](const py::dict &product, py::handle key) -> py::object {
        return product.contains(key) ? py::object(product[key]) : py::none();
    };
    if (!attrs.is_none() && py::len(attrs) > 0) {
        // Each lookup hashes a caller's key, which may change the caller's list.
        for (py::handle key : nodrix::snapshot(attrs))
            diff[key] = diff_entry(value_of(spec_a, key), value_of(spec_b, key));
        return diff;
    }

    // Byte order of UTF-8 is code-point order.
    std::map<std::string, py::object> shared;
    for (const auto &[key, value] : nodrix::snapshot_items(spec_a)) {
        if (!nodrix::is_host_number(value) || !spec_b.contains(key) || !nodrix::is_host_number(spec_b[key])) continue;
        shared.emplace(nodrix::text_value(key), key);
    }
    for (const auto &[text, key] : shared) diff[key] = diff_entry(spec_a[key], spec_b[key]);
    return diff;
}

// Every attribute of a prim by full name, provenance apart.
std::map<std::string, py::object> attributes_by_name(py::handle prim) {
    std::map<std::string, py::object> attributes;
    for (py::handle attr : prim.attr("GetAttributes")()) {
        std::string name = utf8(attr.attr("GetName")());
        if (nodrix::twin::in_namespace(name, nodrix::twin::PROVENANCE_NS)) continue;
        attributes.emplace(std::move(name), py::reinterpret_borrow<py::object>(attr));
    }
    return attributes;
}

py::object attribute_value(py::handle attr) {
    return attr.attr("IsValid")().cast<bool>() ? attr.attr("Get")() : py::none();
}

py::dict diff_against_benchmark(py::handle m, py::handle usda_path, py::handle name_arg) {
    py::str name = nodrix::arg_str(name_arg, "competitor_name");
    py::object stage = open_stage(m, usda_path);
    py::object product = stage.attr("GetDefaultPrim")();

    // The competitor is looked up among the children by name rather than by a
    // path built from it, so a name that is no valid prim name is simply not found.
    py::object competitor;
    py::list available;
    if (product.attr("IsValid")().cast<bool>()) {
        py::object competitors = product.attr("GetChild")(nodrix::twin::COMPETITORS_PRIM);
        if (competitors.attr("IsValid")().cast<bool>()) {
            for (py::handle child : competitors.attr("GetAllChildren")()) {
                if (child.attr("GetName")().equal(name)) {
                    competitor = py::reinterpret_borrow<py::object>(child);
                    break;
                }
            }
            for (py::handle child : competitors.attr("GetChildren")()) available.append(child.attr("GetName")());
        }
    }
    if (!competitor)
        nodrix::raise(PyExc_ValueError,
                      "Competitor '" + utf8(name) + "' not found. Available: " + utf8(py::repr(available)));

    std::map<std::string, py::object> own = attributes_by_name(product);
    std::map<std::string, py::object> theirs = attributes_by_name(competitor);
    py::dict diff;
    for (const auto &[attr_name, attr] : own) {
        auto found = theirs.find(attr_name);
        if (found == theirs.end()) continue;
        diff[py::str(attr_name)] = diff_entry(attribute_value(attr), attribute_value(found->second));
    }
    return diff;
}

}  // namespace

void register_diff(py::module_ &m) {
    nodrix::def_on_module(
        m, "diff_products", &diff_products, py::arg("path_a"), py::arg("path_b"), py::arg("attrs") = py::none(),
        "Compare two products' flat attribute mappings: attribute -> (a, b, a - b, or None when either "
        "is no number). Without attrs, every attribute numeric in both, sorted.");
    nodrix::def_on_module(
        m, "diff_against_benchmark", &diff_against_benchmark, py::arg("usda_path"), py::arg("competitor_name"),
        "Compare the product prim with the competitor of that name under its Competitors prim, attribute "
        "by full name (provenance apart): name -> (product, competitor, difference or None).");
}

}  // namespace twinstage
