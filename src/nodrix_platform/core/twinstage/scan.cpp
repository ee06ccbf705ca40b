// The attribute scan of a product prim, the design-intent key scan and load_product.
#include "twinstage.hpp"

#include "layers.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/values.hpp"
#include "nodrix/twin/vocabulary.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace twinstage {

namespace twin = nodrix::twin;
using nodrix::bound;
using nodrix::utf8;

namespace {

// The word that follows the first ":" of a namespace prefix ("current" of "nodrix:current:").
constexpr std::string_view namespace_word(std::string_view prefix) {
    size_t start = prefix.find(':') + 1;
    return prefix.substr(start, prefix.find(':', start) - start);
}

// A hand-set target is listed under its last part and again after "target_".
constexpr std::string_view TARGET_WORD = namespace_word(twin::HAND_SET_TARGET_PREFIX);

// The ranked namespaces, by the word after a name's first ":", strongest
// first: a latest result beats a hand-set target, which beats a design
// parameter. Each is listed under the name's last part.
constexpr std::array<std::string_view, 3> RANKED_NAMESPACES = {namespace_word(twin::CURRENT_PREFIX), TARGET_WORD,
                                                               namespace_word(twin::PRODUCT_PARAM_PREFIX)};

// The place of a namespace word in RANKED_NAMESPACES; none for an unranked one.
std::optional<size_t> namespace_rank(std::string_view word) {
    auto found = std::find(RANKED_NAMESPACES.begin(), RANKED_NAMESPACES.end(), word);
    if (found == RANKED_NAMESPACES.end()) return std::nullopt;
    return static_cast<size_t>(found - RANKED_NAMESPACES.begin());
}

// The KPI a tolerance key belongs to: cd_tol, cd_tolerance, target_cd_tol and
// target_cd_tolerance all name "cd".
std::string tolerance_kpi(std::string_view key) {
    constexpr std::string_view target = twin::TARGET_KEY_PREFIX;
    std::string kpi =
        key.starts_with(target) ? std::string(key.substr(target.size())) : std::string(key.substr(0, key.rfind('_')));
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
        double t = nodrix::float_value(target);
        double d = nodrix::float_value(tolerance);
        scratch[py::str(target_name + twin::MIN_SUFFIX)] = t - d;
        scratch[py::str(target_name + twin::NOMINAL_SUFFIX)] = t;
        scratch[py::str(target_name + twin::MAX_SUFFIX)] = t + d;
    }
    for (auto item : scratch) {
        if (!result.contains(item.first)) result[item.first] = item.second;
    }
}

struct Candidate {
    py::object key;
    py::object value;
};

// A value that two entries may share: one the host cannot change in place.
// Arrays, vectors and the like get a Get of their own for each entry.
bool immutable_value(py::handle value) {
    PyObject *v = value.ptr();
    return PyFloat_CheckExact(v) || PyLong_CheckExact(v) || PyUnicode_CheckExact(v) || PyBool_Check(v) || v == Py_None;
}

// pxr's HasValue, GetName and Get, taken from its attribute class once per
// scan and called unbound: reading a method off an attribute goes through the
// class's validity check at every lookup, and the scan calls three of them on
// each of thousands of attributes that its own stage keeps valid. Anything
// whose type is not exactly that class (a stand-in, a subclass) is asked the
// ordinary way. The raw C API here and in put_if_free is the scan's hot path,
// which bench/bench_twinstage_load.py measures.
class AttributeCalls {
  public:
    explicit AttributeCalls(py::handle m) {
        py::object cls = py::getattr(bound(m, "Usd"), "Attribute", py::none());
        if (!PyType_Check(cls.ptr())) return;
        has_value_ = py::getattr(cls, "HasValue", py::none());
        get_name_ = py::getattr(cls, "GetName", py::none());
        get_ = py::getattr(cls, "Get", py::none());
        if (!has_value_.is_none() && !get_name_.is_none() && !get_.is_none()) type_ = cls;
    }

    bool has_value(py::handle attr) const { return nodrix::truthy(call(attr, has_value_, "HasValue")); }
    py::object name(py::handle attr) const { return call(attr, get_name_, "GetName"); }
    py::object get(py::handle attr) const { return call(attr, get_, "Get"); }

  private:
    py::object call(py::handle attr, const py::object &unbound, const char *method) const {
        if (type_ && Py_TYPE(attr.ptr()) == reinterpret_cast<PyTypeObject *>(type_.ptr())) {
            PyObject *result = PyObject_CallOneArg(unbound.ptr(), attr.ptr());
            if (!result) throw py::error_already_set();
            return py::reinterpret_steal<py::object>(result);
        }
        return attr.attr(method)();
    }

    py::object type_, has_value_, get_name_, get_;
};

// Put key -> value unless the key is already there.
void put_if_free(py::dict &result, py::handle key, py::handle value) {
    if (!PyDict_SetDefault(result.ptr(), key.ptr(), value.ptr())) throw py::error_already_set();
}

py::dict scan_prim_attributes(py::handle m, py::handle prim) {
    AttributeCalls calls(m);
    py::dict result;
    // Candidates of the ranked namespaces, by rank; each keeps listing order.
    std::array<std::vector<Candidate>, RANKED_NAMESPACES.size()> ranked;
    struct Bare {
        py::object attr, name;
    };
    std::vector<Bare> bare;

    for (py::handle attr : prim.attr("GetAttributes")()) {
        if (!calls.has_value(attr)) continue;
        py::object name_obj = calls.name(attr);
        std::string name = utf8(name_obj);
        size_t first = name.find(':');
        if (first == std::string::npos) {
            bare.push_back({py::reinterpret_borrow<py::object>(attr), std::move(name_obj)});
            continue;
        }
        size_t second = name.find(':', first + 1);
        std::string_view word = std::string_view(name).substr(
            first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        std::optional<size_t> rank = namespace_rank(word);
        if (!rank) {
            std::replace(name.begin(), name.end(), ':', '_');
            result[py::str(name)] = calls.get(attr);
            continue;
        }
        std::string short_name = name.substr(name.rfind(':') + 1);
        py::object value = calls.get(attr);
        py::object again;
        if (word == TARGET_WORD) again = immutable_value(value) ? value : calls.get(attr);
        ranked[*rank].push_back({py::str(short_name), std::move(value)});
        if (again) ranked[*rank].push_back({py::str(twin::TARGET_KEY_PREFIX + short_name), std::move(again)});
    }

    for (const std::vector<Candidate> &candidates : ranked)
        for (const Candidate &c : candidates) put_if_free(result, c.key, c.value);

    for (const Bare &b : bare)
        if (!result.contains(b.name)) result[b.name] = calls.get(b.attr);

    synthesise_target_ranges(result);
    return result;
}

const char *const DESIGN_DECLARATION = R"(^\s*(?:double|int|float|string|bool)\s+([A-Za-z0-9_:]+)\s*=)";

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
        if (err.matches(PyExc_OSError)) return keys;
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

    py::dict attrs = scan_prim_attributes(m, prim);
    attrs["usd_file"] = py::str(path);
    attrs["_design_keys"] = design_intent_keys(m, path);
    return attrs;
}

}  // namespace

void register_scan(py::module_ &m) {
    nodrix::def_on_module(m, "_scan_prim_attributes", &scan_prim_attributes, py::arg("prim"),
                          "The flat attribute mapping of a prim by short name, with namespace priorities and "
                          "target ranges synthesised from tolerances.");
    nodrix::def_on_module(m, "_design_intent_keys", &design_intent_keys, py::arg("usda_path"),
                          "Short names of the product parameters and bare names that layers/design_intent.usda "
                          "(else the root file) declares with a scalar type word.");
    nodrix::def_on_module(m, "load_product", &load_product, py::arg("usda_path"),
                          "The product's flat attribute mapping (ProductSpec) from the default prim of the composed "
                          "stage, with usd_file and _design_keys; an empty mapping when there is no default prim.");
}

}  // namespace twinstage
