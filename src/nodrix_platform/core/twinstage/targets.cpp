// Derived design-intent targets, their origin markers, and the hand-set
// targets that a refresh leaves alone.
#include "twinstage.hpp"

#include "nodrix/args.hpp"
#include "nodrix/twin/attrwrite.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/kpi_direction.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/textform.hpp"
#include "nodrix/values.hpp"
#include "nodrix/twin/vocabulary.hpp"
#include "nodrix/twin/history_fields.hpp"

#include <cmath>
#include <vector>

namespace twinstage {

namespace twin = nodrix::twin;
using nodrix::text_form;
using nodrix::utf8;
using nodrix::twin::write_spec_attr;

namespace {

// The range half-width around a derived value: 10 % of its size, and a fixed
// 0.01 for exactly 0 so that the range never collapses.
double target_margin(double value) { return value != 0 ? std::fabs(value) * 0.1 : 0.01; }

// The origin-marker attribute spec of the KPI on this PrimSpec, found under TARGET_SOURCE_PREFIX
// plus the KPI text; callers treat None as "no marker".
py::object marker_spec(py::handle prim_spec, const std::string &kpi) {
    return nodrix::lookup(prim_spec.attr("attributes"), twin::TARGET_SOURCE_PREFIX + kpi);
}

// Scans every attribute name of the PrimSpec. For kpi_key "mass" it matches HAND_SET_TARGET_PREFIX
// + "mass" and names such as HAND_SET_TARGET_PREFIX + "mass_max", but not HAND_SET_TARGET_PREFIX +
// "massive", because the ranged form needs the underscore.
bool layer_hand_set_target(py::handle prim_spec, py::handle kpi_key) {
    std::string exact = twin::HAND_SET_TARGET_PREFIX + utf8(nodrix::arg_str(kpi_key, "kpi_key"));
    std::string ranged = exact + "_";
    for (py::handle name : prim_spec.attr("attributes").attr("keys")()) {
        std::string text = utf8(name);
        if (text == exact || text.starts_with(ranged)) return true;
    }
    return false;
}

// The current image of a marker record: its last "|" segment, cut from the
// given text itself, so each character comes back as it was given (one that
// UTF-8 cannot hold included).
py::str target_src_current(py::handle record) {
    // None is accepted and yields the empty image; any other non-text value is refused by the
    // argument check.
    py::object checked = nodrix::arg_str_or_none(record, "record");
    if (checked.is_none()) return py::str("");
    Py_ssize_t bar = nodrix::last_index_of(checked, twin::FIELD_SEPARATOR);
    // The slice is taken from the host text rather than from a UTF-8 copy. It starts just past the
    // last separator.
    return py::reinterpret_borrow<py::str>(nodrix::text_slice(checked, bar + 1));
}

// Returns None when the PrimSpec has no marker for the KPI. Otherwise it returns the last segment
// of the marker's default value.
py::object layer_derived_target_image(py::handle prim_spec, py::handle kpi_key) {
    std::string kpi = utf8(nodrix::arg_str(kpi_key, "kpi_key"));
    py::object found = marker_spec(prim_spec, kpi);
    if (found.is_none()) return py::none();
    return target_src_current(found.attr("default"));
}

}  // namespace

// Writes the KPI's target bounds and appends this run's image to the origin marker. It returns
// true whenever it writes.
bool derive_kpi_target(const TargetSave &save, py::handle kpi_key, py::handle kpi_def, py::handle value) {
    if (save.only_missing) {
        // A refresh (only_missing) leaves the KPI alone when the run did not converge or when a
        // hand-set target exists. Each case returns before anything is written.
        if (!save.converged || layer_hand_set_target(save.prim_spec, kpi_key)) return false;
        py::object derived_from = layer_derived_target_image(save.prim_spec, kpi_key);
        // A refresh also skips a KPI whose marker already names this run's image as its current
        // one.
        if (!derived_from.is_none() && utf8(derived_from) == save.image) return false;
    }

    double v = nodrix::float_value(value);
    // Worked values: v = 50 gives margin 5, v = -20 gives margin 2 (the size is taken with fabs),
    // and v = 0 gives 0.01.
    double margin = target_margin(v);
    std::string kpi = text_form(kpi_key);
    std::string stem = twin::TARGET_KEY_PREFIX + kpi;
    auto write_bound = [&](const char *suffix, double bound) {
        write_spec_attr(save.sdf, save.prim_spec, py::str(stem + suffix), py::float_(bound), save.double_type);
    };
    // A missing direction key reads as the neutral word. A value that is not text is treated as
    // unrecognised.
    py::object word = nodrix::get_or(kpi_def, nodrix::DIRECTION_KEY, py::str(nodrix::NEUTRAL_WORD));
    nodrix::Direction direction =
        PyUnicode_Check(word.ptr()) ? nodrix::direction_named(utf8(word)) : nodrix::Direction::unrecognised;
    // With v = 50, minimize writes MAX 55 and NOMINAL 50, and maximize writes MIN 45 and NOMINAL
    // 50.
    switch (direction) {
    case nodrix::Direction::minimize:
        write_bound(twin::MAX_SUFFIX, v + margin);
        write_bound(twin::NOMINAL_SUFFIX, v);
        break;
    case nodrix::Direction::maximize:
        write_bound(twin::MIN_SUFFIX, v - margin);
        write_bound(twin::NOMINAL_SUFFIX, v);
        break;
    // Every other direction, including neutral and unrecognised, writes both bounds around the
    // nominal value: MIN 45, NOMINAL 50 and MAX 55 for v = 50.
    default:
        write_bound(twin::MIN_SUFFIX, v - margin);
        write_bound(twin::NOMINAL_SUFFIX, v);
        write_bound(twin::MAX_SUFFIX, v + margin);
    }

    // The marker keeps every image the range came from, oldest first; a
    // repeat of the current image is not appended again.
    py::object marker = marker_spec(save.prim_spec, kpi);
    std::string record;
    if (!marker.is_none()) {
        py::object held = marker.attr("default");
        // A marker whose default is None or empty starts the record afresh.
        if (py::bool_(held)) record = text_form(held);
    }
    std::vector<std::string> origins;
    if (!record.empty()) {
        for (std::string_view origin : twin::split_fields(record)) origins.emplace_back(origin);
    }
    // Only the last origin is compared. With record "a|b": image "b" leaves it as "a|b", image "c"
    // gives "a|b|c", and image "a" gives "a|b|a".
    if (origins.empty() || origins.back() != save.image) origins.push_back(save.image);
    // The marker is rewritten even when the list of origins did not change.
    write_spec_attr(save.sdf, save.prim_spec, py::str(twin::TARGET_SOURCE_PREFIX + kpi),
                    py::str(twin::join_fields(origins)), save.string_type);
    return true;
}

// None writes nothing. The dict's items are read from a snapshot before any attribute is written.
void write_design_params(const TargetSave &save, py::handle product_params) {
    if (product_params.is_none()) return;
    for (const auto &[name, value] : nodrix::snapshot_items(py::reinterpret_borrow<py::dict>(product_params))) {
        PyObject *v = value.ptr();
        // The host's bool is a subclass of its int, so True and False would pass PyLong_Check.
        // They are excluded explicitly.
        bool number = (PyLong_Check(v) && !PyBool_Check(v)) || PyFloat_Check(v);
        if (!number) continue;
        write_spec_attr(save.sdf, save.prim_spec, py::str(twin::PRODUCT_PARAM_PREFIX + text_form(name)),
                        py::float_(nodrix::float_value(value)), save.double_type);
    }
}

void register_targets(py::module_ &m) {
    m.def("_layer_hand_set_target", &layer_hand_set_target, py::arg("prim_spec"), py::arg("kpi_key"),
          "True when the PrimSpec holds a hand-set target of the KPI: nodrix:target:<kpi> or "
          "nodrix:target:<kpi>_<suffix>.");
    m.def("target_src_current", &target_src_current, py::arg("record"),
          "The current image of an origin-marker value: its last \"|\" segment (\"\" for None).");
    m.def("_layer_derived_target_image", &layer_derived_target_image, py::arg("prim_spec"), py::arg("kpi_key"),
          "The current image of the KPI's origin marker on the PrimSpec; None when it has no marker.");
}

}  // namespace twinstage
