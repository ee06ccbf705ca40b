// The validation summary read from a product's composed stage.
#include "releases.hpp"

#include "validation_rules.hpp"

#include "nodrix/hosttext.hpp"
#include "nodrix/textform.hpp"
#include "nodrix/values.hpp"
#include "nodrix/twin/vocabulary.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace releases {

namespace {

// The value of a hand-set bound as a float, none when the twin holds none. A
// bound that is no number raises: the summary, and the freeze, end there.
std::optional<double> target_bound(py::handle prim, const std::string &name) {
    py::object attribute = prim.attr("GetAttribute")(name);
    if (!py::bool_(attribute) || !attribute.attr("HasValue")().cast<bool>()) return std::nullopt;
    return nodrix::float_value(attribute.attr("Get")());
}

std::vector<std::string> history_lines(py::handle prim) {
    std::vector<std::string> lines;
    py::object attribute = prim.attr("GetAttribute")(nodrix::twin::RESULTS_HISTORY);
    if (!py::bool_(attribute) || !attribute.attr("HasValue")().cast<bool>()) return lines;
    py::object value = attribute.attr("Get")();
    if (value.is_none()) return lines;
    for (py::handle line : value) lines.push_back(nodrix::text_form(line));
    return lines;
}

// The root path is accepted for callers that pass it; the stage says everything.
py::str summary_of(py::handle stage, py::handle) { return build_validation_summary(stage); }

}  // namespace

py::str build_validation_summary(py::handle stage) {
    py::object prim = stage.attr("GetDefaultPrim")();
    if (!prim.attr("IsValid")().cast<bool>()) return py::str(std::string(NO_GATE_RESULTS));
    std::vector<std::string> history = history_lines(prim);
    std::string summary = validation_summary(
        history,
        [&prim](const std::string &kpi) {
            std::string target = nodrix::twin::HAND_SET_TARGET_PREFIX + kpi;
            return TargetRange{target_bound(prim, target + nodrix::twin::MIN_SUFFIX),
                               target_bound(prim, target + nodrix::twin::MAX_SUFFIX)};
        },
        nodrix::lower_text);
    return py::str(summary);
}

void register_validation(py::module_ &m) {
    m.def("_build_validation_summary", &summary_of, py::arg("stage"), py::arg("usda_path"),
          "One line on how the latest history line of each domain fares against the product's hand-set "
          "target ranges, e.g. 'aero 2/2 pass \xc2\xb7 dynamics 1/1 pass'; '(no gate results recorded)' "
          "when nothing is gated.");
}

}  // namespace releases
