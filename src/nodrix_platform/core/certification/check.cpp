// check_release and _ask: one chat request per check, carrying the whole
// regulation and only what the release recorded.
#include "certification.hpp"

#include "prompt.hpp"
#include "report_text.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/release/record.hpp"
#include "nodrix/textform.hpp"

#include <array>
#include <string>
#include <vector>

namespace certification {

using nodrix::bound;

namespace {

// Raised when the regulation is empty after stripping, before any facts are gathered or the client
// is called.
constexpr const char *EMPTY_REGULATION = "the regulation text is empty - there is nothing to check against";

// Builds one entry of the role/content list the client's chat method receives.
py::dict chat_message(const char *role, py::handle content) {
    py::dict message;
    message["role"] = role;
    message["content"] = content;
    return message;
}

// Joined as host text, so the regulation reaches the model exactly as given.
py::str user_message(py::handle regulation, py::handle facts) {
    // The pieces are joined with nothing between them; the headings carry their own line feeds, so
    // the facts JSON begins right after FACTS_HEADING.
    py::tuple pieces =
        py::make_tuple(nodrix::host_text(REGULATION_HEADING), regulation, nodrix::host_text(FACTS_HEADING),
                       facts_json(facts), nodrix::host_text(ANSWER_REQUEST));
    return py::str("").attr("join")(pieces);
}

// The reply's answer text: "" when it has no content, or None, or an empty one.
py::object answer_of(py::handle reply) {
    // A reply without a content attribute reads as None, and so becomes "".
    py::object content = py::getattr(reply, "content", py::none());
    return nodrix::truthy(content) ? content : py::str("");
}

// Both arguments are validated before any client is chosen, so bad input never reaches the model.
py::object ask(py::handle m, py::handle client, py::handle facts, py::handle regulation_text) {
    nodrix::arg_dict(facts, "facts");
    nodrix::arg_str(regulation_text, "regulation_text");
    // The package is asked only now, so the configuration of the moment holds.
    py::object chosen =
        client.is_none() ? nodrix::host_attr(host::get_client)() : py::reinterpret_borrow<py::object>(client);

    py::list messages;
    // The system text is read from the module's _SYSTEM attribute at each call, and the system
    // message always comes first.
    messages.append(chat_message("system", bound(m, "_SYSTEM")));
    messages.append(chat_message("user", user_message(regulation_text, facts)));
    // Errors raised by the client are not caught here, so they reach the caller unchanged.
    py::object reply = chosen.attr("chat")(messages);
    // The answer goes through the module's _parse, which raises CertificationError when the answer
    // cannot be read.
    return bound(m, "_parse")(answer_of(reply));
}

// The text form of the recorded version, "?" when there is none.
py::str release_name(py::handle release) {
    // No metadata, or no version in it, gives "?"; a version whose text form is empty also gives
    // "?". Version 3 gives "3".
    py::object version = nodrix::lookup(release_metadata(release), nodrix::release::VERSION_KEY);
    if (version.is_none()) return py::str("?");
    std::string name = nodrix::text_form(version);
    return py::str(name.empty() ? "?" : name);
}

py::dict counts_of(py::handle findings) {
    std::vector<std::string> verdicts;
    for (py::handle finding : nodrix::snapshot(findings)) {
        py::object verdict = finding[py::str("verdict")];
        // A verdict that is not text is counted as "", so it cannot match any verdict; a finding
        // without a "verdict" key raises KeyError.
        verdicts.push_back(py::isinstance<py::str>(verdict) ? nodrix::utf8(verdict) : std::string());
    }
    std::array<long long, 3> counts = verdict_counts(verdicts);
    py::dict by_verdict;
    // The counts are keyed by each entry of VERDICTS in order, and counts[i] belongs to
    // VERDICTS[i].
    for (size_t i = 0; i < VERDICTS.size(); ++i) by_verdict[nodrix::host_text(VERDICTS[i])] = counts[i];
    return by_verdict;
}

py::dict check_release(py::handle m, py::handle release, py::handle regulation_text, py::handle client) {
    nodrix::arg_dict(release, "release");
    // The stripped regulation is the one sent to the model, not the caller's original text.
    py::object regulation = nodrix::arg_str(regulation_text, "regulation_text").attr("strip")();
    if (py::len(regulation) == 0) nodrix::raise(bound(m, "CertificationError"), EMPTY_REGULATION);

    // release_facts and _ask are looked up on the module by name rather than called directly.
    py::object facts = bound(m, "release_facts")(release);
    py::object findings = bound(m, "_ask")(client, facts, regulation);
    py::dict report;
    report["release"] = release_name(release);
    report["findings"] = findings;
    report["counts"] = counts_of(findings);
    return report;
}

}  // namespace

void register_check(py::module_ &m) {
    // The client is keyword-only; None means nodrix_platform.llm.get_client() is asked at call
    // time.
    nodrix::def_on_module(m, "check_release", &check_release, py::arg("release"), py::arg("regulation_text"),
                          py::kw_only(), py::arg("client") = py::none(),
                          "Has a language model check the release record against the regulation: "
                          "{'release', 'findings', 'counts'}. The client is the one passed, else "
                          "nodrix_platform.llm.get_client()'s at this moment. Raises CertificationError "
                          "for an empty regulation or an answer that cannot be read; the client's errors "
                          "pass through.");
    // _ask is exposed on the module because check_release reaches it only through the module.
    nodrix::def_on_module(m, "_ask", &ask, py::arg("client"), py::arg("facts"), py::arg("regulation_text"),
                          "Sends the one chat request (system message, then the regulation and the facts as "
                          "JSON) and returns the findings _parse makes of the reply's content.");
}

}  // namespace certification
