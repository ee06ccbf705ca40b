// render_release_diff: the one text of a release diff that the command line
// and the text UI both show.
#include "releases.hpp"

#include "text_rules.hpp"

#include "nodrix/args.hpp"
#include "nodrix/host.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/release/record.hpp"
#include "nodrix/status.hpp"
#include "nodrix/textform.hpp"
#include "nodrix/values.hpp"

#include <optional>
#include <string>
#include <vector>

namespace releases {

using nodrix::member;
using nodrix::text_form;

namespace {

// None stays empty rather than becoming the text "None". layer_line can then show it as
// "(absent)", while composed_line prints such a side as "None".
std::optional<std::string> side_text(py::handle value) {
    if (value.is_none()) return std::nullopt;
    return text_form(value);
}

// Each element of the sequence becomes its text form, in order.
std::vector<std::string> texts(py::handle values) {
    std::vector<std::string> out;
    for (py::handle value : nodrix::snapshot(values)) out.push_back(text_form(value));
    return out;
}

// The delta stays empty when the entry's delta is None. Layers are read only for composed entries
// (with_layers); layer-section lines are rendered without them, so a layer entry need not carry
// that member.
EntryText entry_text(py::handle entry, bool with_layers) {
    EntryText text;
    text.key = text_form(member(entry, diff_key::KEY));
    text.a = side_text(member(entry, diff_key::A));
    text.b = side_text(member(entry, diff_key::B));
    py::object delta = member(entry, diff_key::DELTA);
    if (!delta.is_none()) text.delta = nodrix::float_value(delta);
    if (with_layers) text.layers = texts(member(entry, diff_key::LAYERS));
    return text;
}

// A report without a version shows "?". A timestamp that looks up as None leaves the time text
// empty.
SideText side_of(py::handle metadata) {
    SideText side;
    side.version = text_form(nodrix::get_or(metadata, nodrix::release::VERSION_KEY, py::str("?")));
    py::object timestamp = nodrix::lookup(metadata, nodrix::release::TIMESTAMP_KEY);
    if (!timestamp.is_none()) side.timestamp = text_form(timestamp);
    return side;
}

bool error_report(py::handle report) {
    return nodrix::equals_text(nodrix::lookup(report, nodrix::STATUS_KEY), nodrix::ERROR_WORD);
}

py::str render_release_diff(py::handle report) {
    nodrix::arg_dict(report, "report");
    // An error report is rendered from its error message alone. No diff member is read, so the
    // report may lack all of them.
    if (error_report(report)) return py::str(error_text(text_form(member(report, nodrix::ERROR_KEY))));

    DiffText diff;
    diff.product = text_form(member(report, diff_key::PRODUCT));
    diff.from = side_of(member(report, diff_key::A));
    diff.to = side_of(member(report, diff_key::B));
    py::object composed = member(report, diff_key::COMPOSED);
    py::object layers = member(report, diff_key::LAYERS);
    py::object only_in_a = member(report, diff_key::ONLY_IN_A);
    py::object only_in_b = member(report, diff_key::ONLY_IN_B);

    for (py::handle entry : nodrix::snapshot(composed)) diff.composed.push_back(entry_text(entry, true));
    // The layers member maps a layer name to its entries. Its items are taken here in report
    // order, and render_diff_text sorts them by name.
    for (py::handle item : nodrix::snapshot(layers.attr("items")())) {
        std::vector<EntryText> entries;
        for (py::handle entry : nodrix::snapshot(item[py::int_(1)])) entries.push_back(entry_text(entry, false));
        diff.layers.emplace_back(text_form(item[py::int_(0)]), std::move(entries));
    }
    diff.only_in_a = texts(only_in_a);
    diff.only_in_b = texts(only_in_b);
    return py::str(render_diff_text(diff));
}

}  // namespace

void register_render(py::module_ &m) {
    m.def("render_release_diff", &render_release_diff, py::arg("report"),
          "The text of a release diff (or of its error), lines joined by single line feeds, with no "
          "line feed after the last.");
}

}  // namespace releases
