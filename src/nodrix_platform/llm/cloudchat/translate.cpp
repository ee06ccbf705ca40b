// The OpenAI-compatible client's translation of request failures into the
// messages a user reads, with the API key kept out of the server's text.
#include "cloudchat.hpp"

#include "keytext.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/classes.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/strings.hpp"
#include "nodrix/textform.hpp"

namespace cloudchat {

using nodrix::text_form;

namespace {

constexpr size_t SHOWN_BODY_CHARS = 200;
constexpr std::string_view REDACTED = "[redacted]";

// Compares with the host's equality, so any status value equal to 401 or 403 counts as a
// credential refusal.
bool is_credential_refusal(py::handle status) { return status.equal(py::int_(401)) || status.equal(py::int_(403)); }

std::string status_message(py::handle self, const std::string &host, py::handle error) {
    py::object response = py::getattr(error, "response", py::none());
    // httpx always attaches the response; one made by hand without it has no status to show.
    if (response.is_none()) return "the LLM endpoint at " + host + " answered HTTP unknown: ";

    py::object status = response.attr("status_code");
    std::string code = text_form(status);
    // Scrubbing happens before the cut to 200 characters. A key that crosses the cut is blanked
    // whole instead of leaving its first part visible.
    std::string detail(nodrix::first_chars(scrubbed(self, text_form(response.attr("text"))), SHOWN_BODY_CHARS));
    if (!is_credential_refusal(status)) return "the LLM endpoint at " + host + " answered HTTP " + code + ": " + detail;
    // A 401 or 403 means the key was refused when one is configured. With no key configured, the
    // message asks the user to set one instead.
    if (nodrix::truthy(self.attr("api_key")))
        return "the LLM endpoint at " + host + " refused the API key (HTTP " + code + "): " + detail;
    return "the LLM endpoint at " + host + " wants a credential (HTTP " + code + "): " + detail +
           "\n   Set NODRIX_LLM_API_KEY to the key this endpoint expects.";
}

py::object unavailable(py::handle m, py::handle self, py::handle exc_arg) {
    py::object exc = nodrix::arg_exception(exc_arg, "exc");
    std::string host = host_of(self);
    std::string message;
    // Connect errors and timeouts get fixed wording that quotes nothing from the failure, so these
    // messages need no scrubbing.
    if (py::isinstance(exc, nodrix::host_attr(host::httpx_connect_error))) {
        message = "could not reach the LLM endpoint at " + host +
                  "\n   Check the server is running and this machine can reach it, or set\n   NODRIX_LLM_URL to the "
                  "right address.";
    } else if (py::isinstance(exc, nodrix::host_attr(host::httpx_timeout_exception))) {
        message = "the LLM endpoint at " + host + " did not answer in time";
    } else if (py::isinstance(exc, nodrix::host_attr(host::httpx_http_status_error))) {
        message = status_message(self, host, exc);
    } else {
        // Any other failure shows its own text, with the key blanked wherever it appears.
        message = "LLM request failed at " + host + ": " + scrubbed(self, text_form(exc));
    }
    // The error is built and returned. The caller raises it, as answered_json does with the
    // failure as its cause.
    return nodrix::make_error(nodrix::bound(m, "LLMUnavailableError"), message);
}

}  // namespace

std::string host_of(py::handle client) { return nodrix::utf8(client.attr("host")); }

std::string scrubbed(py::handle client, std::string_view text) {
    py::object key = client.attr("api_key");
    // With no key configured, the text is returned unchanged.
    if (!nodrix::truthy(key)) return std::string(text);
    std::string out(text);
    for (const std::string &spelling : key_spellings(text_form(key)))
        out = nodrix::replace_all(out, spelling, REDACTED);
    return out;
}

void register_translation(py::module_ &m) {
    nodrix::add_method(m.attr("OpenAIClient"), "_unavailable", nodrix::on_module(m, &unavailable), py::arg("exc"),
                       "The LLMUnavailableError for a failed request `exc`, its message free of the API key; "
                       "returned, not raised.");
}

}  // namespace cloudchat
