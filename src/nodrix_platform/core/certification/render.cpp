// render_certification: the one text of a certification report that the
// command line and the text UI both show.
#include "certification.hpp"

#include "report_text.hpp"

#include "nodrix/args.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/textform.hpp"

#include <string>

namespace certification {

using nodrix::member;
using nodrix::text_form;

namespace {

// mapping.get(key) or fallback, for members that count as absent when None or empty.
py::object member_or(py::handle mapping, const char *key, py::object fallback) {
    py::object value = nodrix::lookup(mapping, key);
    return nodrix::truthy(value) ? value : fallback;
}

FindingText finding_text(py::handle finding) {
    FindingText text;
    py::object verdict = member(finding, "verdict");
    if (py::isinstance<py::str>(verdict)) text.verdict = nodrix::utf8(verdict);
    text.requirement = text_form(member(finding, "requirement"));
    py::object evidence = nodrix::lookup(finding, "evidence");
    if (nodrix::truthy(evidence)) text.evidence = text_form(evidence);
    return text;
}

py::str render_certification(py::handle report) {
    nodrix::arg_dict(report, "report");
    py::object counts = member_or(report, "counts", py::dict());
    // Held for the loop: rendering calls str() on the caller's values.
    py::tuple findings = nodrix::snapshot(member_or(report, "findings", py::list()));

    ReportText text;
    text.release = text_form(nodrix::get_or(report, "release", py::str("?")));
    for (size_t i = 0; i < VERDICTS.size(); ++i)
        text.counts[i] = text_form(nodrix::get_or(counts, nodrix::host_text(VERDICTS[i]), py::int_(0)));
    py::object uncertain = nodrix::get_or(counts, "uncertain", py::int_(0));
    if (nodrix::truthy(uncertain)) text.uncertain = text_form(uncertain);
    for (py::handle finding : findings) text.findings.push_back(finding_text(finding));
    return py::str(render_report_text(text));
}

}  // namespace

void register_render(py::module_ &m) {
    m.def("render_certification", &render_certification, py::arg("report"),
          "The text of a certification report: a header, the counts, one line per finding (with its evidence "
          "below) and the caveat on requirements that could not be judged; lines joined by single line "
          "feeds, with no line feed after the last.");
}

}  // namespace certification
