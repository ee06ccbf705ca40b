// nodrix_platform.core.certification: a language model checks a frozen
// release against a regulation; its findings are validated and rendered.
#include <pybind11/pybind11.h>

#include "certification.hpp"
#include "prompt.hpp"
#include "report_text.hpp"

#include "nodrix/classes.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/keywords.hpp"

namespace py = pybind11;

NODRIX_MODULE(certification, m) {
    m.doc() = "Certification: a language model checks a release's recorded facts against a regulation, "
              "requirement by requirement, for a person to read.";

    // VERDICTS keeps the order of certification::VERDICTS, because counts_of and
    // render_certification match counts to verdicts by position.
    py::list verdicts;
    for (std::string_view verdict : certification::VERDICTS) verdicts.append(nodrix::host_text(verdict));
    m.attr("VERDICTS") = py::tuple(verdicts);
    // _ask reads the system message from this attribute at each check.
    m.attr("_SYSTEM") = nodrix::host_text(certification::SYSTEM_MESSAGE);
    // The error subclasses ValueError, so callers that catch ValueError also catch failed checks
    // and unreadable answers.
    nodrix::make_host_class(m, "CertificationError", py::make_tuple(py::handle(PyExc_ValueError)),
                            "The check could not be made, or its answer could not be read.");

    certification::register_facts(m);
    // check_release needs release_facts, _ask and _parse, which are registered here alongside it
    // and looked up by name when it runs.
    certification::register_check(m);
    certification::register_parse(m);
    certification::register_render(m);
}
