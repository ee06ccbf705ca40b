// The attribute scan of a product prim, the design-intent key scan and load_product.
#include "twinstage.hpp"

#include "layers.hpp"
#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/host.hpp"
#include "nodrix/values.hpp"
#include "nodrix/vocabulary.hpp"

#include <algorithm>
#include <vector>

namespace twinstage {

namespace twin = nodrix::twin;
using nodrix::bound;
using nodrix::utf8;

namespace {

// Lower wins: a latest result beats a hand-set target, which beats a design parameter.
int ns_prio(std::string_view word) {
    if (word == "current") return 1;
    if (word == "target") return 2;
    if (word == "product") return 3;
    return 99;
}

// The KPI a tolerance key belongs to: cd_tol, cd_tolerance, target_cd_tol and
// target_cd_tolerance all name "cd".
std::string tolerance_kpi(std::string_view key) {
    constexpr std::string_view target = twin::TARGET_KEY_PREFIX;
    std::string kpi = key.starts_with(target) ? std::string(key.substr(target.size()))
                                              : std::string(key.substr(0, key.rfind('_')));
    if (kpi.ends_with(twin::TOLERANCE_SUFFIX)) {
        kpi.resize(kpi.size() - std::string_view(twin::TOLERANCE_SUFFIX).size());
    } else if (kpi.ends_with(twin::TOLERANCE_LONG_SUFFIX)) {
        kpi.resize(kpi.size() - std::string_view(twin::TOLERANCE_LONG_SUFFIX).size());
    }
    return kpi;
}

void synthesise_target_ranges(py::dict &result) {
    std::vector<std::string> keys;
    keys.reserve(py::len(result));
    for (auto item : result) keys.push_back(utf8(item.first));

    py::dict scratch;
    for (const std::string &key : keys) {
        if (!key.ends_with(twin::TOLERANCE_SUFFIX) && !key.ends_with(twin::TOLERANCE_LONG_SUFFIX)) continue;
        std::string kpi = tolerance_kpi(key);
        if (kpi.empty()) continue;
        std::string target_name = twin::TARGET_KEY_PREFIX + kpi;
        py::str target_key(target_name);
        if (!result.contains(target_key)) continue;
        py::object target = result[target_key];
        py::object tolerance = result[py::str(key)];
        if (!nodrix::is_host_number(target) || !nodrix::is_host_number(tolerance)) continue;
        double t = nodrix::host_float(target);
        double d = nodrix::host_float(tolerance);
        scratch[py::str(target_name + "_min")] = t - d;
        scratch[py::str(target_name + "_nominal")] = t;
        scratch[py::str(target_name + "_max")] = t + d;
    }
    for (auto item : scratch) {
        if (!result.contains(item.first)) result[item.first] = item.second;
    }
}

struct Candidate {
    int prio;
    py::str key;
    py::object value;
};

}  // namespace

py::dict scan_prim_attributes(py::handle prim) {
    py::dict result;
    std::vector<Candidate> queue;
    std::vector<py::object> bare;

    for (py::handle attr : prim.attr("GetAttributes")()) {
        if (!attr.attr("HasValue")().cast<bool>()) continue;
        std::string name = utf8(attr.attr("GetName")());
        size_t first = name.find(':');
        if (first == std::string::npos) {
            bare.push_back(py::reinterpret_borrow<py::object>(attr));
            continue;
        }
        size_t second = name.find(':', first + 1);
        std::string_view word = std::string_view(name).substr(
            first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        std::string short_name = name.substr(name.rfind(':') + 1);
        int prio = ns_prio(word);
        if (prio != 99) {
            queue.push_back({prio, py::str(short_name), attr.attr("Get")()});
            if (prio == 2) queue.push_back({2, py::str(twin::TARGET_KEY_PREFIX + short_name), attr.attr("Get")()});
        } else {
            std::replace(name.begin(), name.end(), ':', '_');
            result[py::str(name)] = attr.attr("Get")();
        }
    }

    std::stable_sort(queue.begin(), queue.end(),
                     [](const Candidate &a, const Candidate &b) { return a.prio < b.prio; });
    for (const Candidate &c : queue) {
        if (!result.contains(c.key)) result[c.key] = c.value;
    }

    for (const py::object &attr : bare) {
        py::object name = attr.attr("GetName")();
        if (!result.contains(name)) result[name] = attr.attr("Get")();
    }

    synthesise_target_ranges(result);
    return result;
}

namespace {

const char *const DESIGN_DECLARATION =
    R"(^\s*(?:double|int|float|string|bool)\s+([A-Za-z0-9_:]+)\s*=)";

py::set design_intent_keys(py::handle m, py::handle usda_path) {
    py::object path = bound(m, "Path")(usda_path);
    py::object candidate = nodrix::path_join(nodrix::path_join(path.attr("parent"), "layers"), "design_intent.usda");
    py::object chosen = candidate.attr("is_file")().cast<bool>() ? candidate : path;

    py::set keys;
    if (!chosen.attr("is_file")().cast<bool>()) return keys;

    py::object text;
    try {
        text = chosen.attr("read_text")(py::arg("encoding") = "utf-8");
    } catch (py::error_already_set &err) {
        if (nodrix::error_is(err, PyExc_OSError)) return keys;
        throw;
    }

    py::object re = bound(m, "re");
    py::object names = re.attr("findall")(DESIGN_DECLARATION, text, re.attr("MULTILINE"));
    for (py::handle name_obj : names) {
        std::string name = utf8(name_obj);
        if (name.starts_with(twin::PRODUCT_PARAM_PREFIX)) {
            keys.add(py::str(name.substr(name.rfind(':') + 1)));
        } else if (name.find(':') == std::string::npos) {
            keys.add(name_obj);
        }
    }
    return keys;
}

py::dict load_product(py::handle m, py::handle usda_path) {
    py::object path = bound(m, "Path")(usda_path);
    py::object stage = open_stage(m, path);
    py::object prim = stage.attr("GetDefaultPrim")();
    if (!prim.attr("IsValid")().cast<bool>()) return py::dict();

    py::dict attrs = scan_prim_attributes(prim);
    attrs["usd_file"] = py::str(path);
    attrs["_design_keys"] = design_intent_keys(m, path);
    return attrs;
}

}  // namespace

void register_scan(py::module_ &m) {
    m.def("_scan_prim_attributes", &scan_prim_attributes, py::arg("prim"),
          "The flat attribute mapping of a prim by short name, with namespace priorities and "
          "target ranges synthesised from tolerances.");
    nodrix::def_on_module(
        m, "_design_intent_keys", &design_intent_keys, py::arg("usda_path"),
        "Short names of the product parameters and bare names that layers/design_intent.usda "
        "(else the root file) declares with a scalar type word.");
    nodrix::def_on_module(
        m, "load_product", &load_product, py::arg("usda_path"),
        "The product's flat attribute mapping (ProductSpec) from the default prim of the composed "
        "stage, with usd_file and _design_keys; an empty mapping when there is no default prim.");
}

}  // namespace twinstage
