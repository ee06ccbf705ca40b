/*
 * Builds the gate-assessment tool an agent calls. The tool reads the domain's last result off the
 * context and asks the context's platform to evaluate gates on it. It then filters the returned
 * rows and renders them with gate_results_text, where row_text turns each row into the three texts
 * the renderer reads. run_succeeded and run_error read a run result's status and error members.
 */
#include "nodrix/agent/agentrun.hpp"

#include "nodrix/agent/gatetext.hpp"
#include "nodrix/gate/words.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/keywords.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/status.hpp"
#include "nodrix/textform.hpp"

#include <vector>

namespace nodrix::agent {

namespace {

GateRowText row_text(py::handle row) {
    py::object status = get_or(row, STATUS_KEY, py::str(gate::UNKNOWN));
    py::object kpi = get_or(row, gate::KPI_KEY, py::str("?"));
    py::object message = get_or(row, gate::MESSAGE_KEY, py::str(""));
    GateRowText text;
    // A status that is not text leaves text.status empty, so gate_results_text prints no line for
    // this row.
    if (py::isinstance<py::str>(status)) text.status = utf8(status);
    text.kpi = text_form(kpi);
    // A falsy message (empty text, None, 0) stays empty, so a FAIL line gets no dash part.
    if (truthy(message)) text.message = text_form(message);
    return text;
}

py::str assess(py::handle ctx, const GateAssessment &how) {
    py::object last_result = ctx.attr(how.last_result);
    // Without a last result the fixed no_result answer comes back and the platform is never
    // called.
    if (last_result.is_none()) return py::str(how.no_result);
    py::dict results;
    results[how.domain] = last_result;
    py::object report = ctx.attr("platform").attr("evaluate_gates")(py::arg("results") = results);
    // A snapshot of the rows: reading them calls back into the host.
    py::tuple rows = snapshot(get_or(report, gate::GATES_KEY, py::list()));
    std::vector<GateRowText> kept;
    for (py::handle row : rows) {
        // With only_domain_rows, a row whose domain is missing (read as None) or differs is
        // dropped.
        if (how.only_domain_rows && !equals_text(get_or(row, gate::DOMAIN_KEY, py::none()), how.domain)) continue;
        kept.push_back(row_text(row));
    }
    if (kept.empty()) return py::str(how.no_rows);
    return py::str(gate_results_text(text_form(ctx.attr("vname")) + how.header, kept));
}

}  // namespace

bool run_succeeded(py::handle result) { return get_or(result, STATUS_KEY, py::none()).equal(py::str(SUCCESS_WORD)); }

std::string run_error(py::handle result) { return text_form(get_or(result, ERROR_KEY, py::str("unknown"))); }

py::object gate_assessment_tool(py::object ctx, const GateAssessment &how) {
    // ctx is captured by value, so the tool keeps the context alive for as long as the tool lives.
    return make_function(
        how.tool, [ctx, how]() { return assess(ctx, how); },
        "Judge the last run of the domain against the product's design-intent targets.");
}

}  // namespace nodrix::agent
