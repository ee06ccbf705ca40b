// _parse: a model's answer read as findings, its shape validated rather than
// trusted, and no verdict outside the vocabulary ever read as compliance.
#include "certification.hpp"

#include "answer_text.hpp"
#include "report_text.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/textform.hpp"

#include <memory>
#include <string>

namespace certification {

using nodrix::bound;

namespace {

constexpr const char *NOT_JSON = "the model's answer was not JSON, so there are no findings to read: ";
constexpr const char *NO_FINDINGS = "the model's answer had no 'findings' list";

std::u32string code_points(py::handle text) {
    std::unique_ptr<Py_UCS4, decltype(&PyMem_Free)> copy(PyUnicode_AsUCS4Copy(text.ptr()), &PyMem_Free);
    if (!copy) throw py::error_already_set();
    return std::u32string(reinterpret_cast<const char32_t *>(copy.get()), static_cast<size_t>(py::len(text)));
}

py::str stripped(py::handle text) { return text.attr("strip")(); }

// The JSON text of an answer: the inside of its first fenced block when it
// has one, else the whole answer, trimmed either way.
py::str json_text(py::handle content) {
    py::str answer = stripped(content);
    std::optional<Span> block = fenced_block(code_points(answer));
    if (!block) return answer;
    py::slice inside(static_cast<py::ssize_t>(block->begin), static_cast<py::ssize_t>(block->end), 1);
    return stripped(answer[inside]);
}

py::object decoded(py::handle m, py::handle text) {
    try {
        return nodrix::host_attr(host::json_loads)(text);
    } catch (py::error_already_set &err) {
        // A nesting deeper than the decoder follows is no more readable than a syntax error.
        if (!err.matches(PyExc_ValueError) && !err.matches(PyExc_RecursionError)) throw;
        nodrix::raise_from(err, bound(m, "CertificationError"), NOT_JSON + nodrix::text_form(err.value()));
    }
}

// A member is missing when it is absent or holds null, false, zero or an empty
// text, array or object; any other value is read as text.
std::optional<py::str> member_text(py::handle element, const char *key) {
    py::object value = nodrix::lookup(element, key);
    if (!nodrix::truthy(value)) return std::nullopt;
    if (PyUnicode_CheckExact(value.ptr())) return py::reinterpret_borrow<py::str>(value);
    return py::str(nodrix::text_form(value));
}

py::str text_or(std::optional<py::str> text, const char *missing) { return text ? *text : py::str(missing); }

py::dict finding(py::handle requirement, py::handle verdict, py::handle evidence, py::handle confidence) {
    py::dict made;
    made["requirement"] = requirement;
    made["verdict"] = verdict;
    made["evidence"] = evidence;
    made["confidence"] = confidence;
    return made;
}

py::dict finding_of(py::handle element) {
    py::str requirement = text_or(member_text(element, "requirement"), "");
    py::str verdict = text_or(member_text(element, "verdict"), "").attr("strip")().attr("lower")();
    if (is_verdict(nodrix::utf8(verdict)))
        return finding(requirement, verdict, text_or(member_text(element, "evidence"), ""),
                       text_or(member_text(element, "confidence"), "low"));
    // The element's own evidence and confidence belong to a verdict we cannot read.
    return finding(requirement, py::str("uncertain"), py::str(not_a_verdict(nodrix::quoted(verdict))), py::str("low"));
}

py::list parse(py::handle m, py::handle content) {
    py::object answer = decoded(m, json_text(nodrix::arg_str(content, "content")));
    py::object findings = py::isinstance<py::dict>(answer) ? nodrix::lookup(answer, "findings") : py::none();
    if (!py::isinstance<py::list>(findings)) nodrix::raise(bound(m, "CertificationError"), NO_FINDINGS);

    py::list parsed;
    for (py::handle element : nodrix::snapshot(findings))
        if (py::isinstance<py::dict>(element)) parsed.append(finding_of(element));
    return parsed;
}

}  // namespace

void register_parse(py::module_ &m) {
    nodrix::def_on_module(m, "_parse", &parse, py::arg("content"),
                          "The findings of a model's answer (JSON, bare or in a fenced block within prose): "
                          "one {'requirement', 'verdict', 'evidence', 'confidence'} per object of its "
                          "'findings' list, a verdict outside VERDICTS made 'uncertain'. Raises "
                          "CertificationError when the answer is not JSON or has no 'findings' list.");
}

}  // namespace certification
