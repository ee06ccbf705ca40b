// The reachability probe and the staged health check that the command line
// runs before it relies on the server.
#include "localchat.hpp"

#include "call_clock.hpp"
#include "health_plan.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/classes.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/fallback.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/strings.hpp"
#include "nodrix/textform.hpp"

#include <vector>

namespace localchat {

using nodrix::bound;
using nodrix::host_attr;
using nodrix::truthy;

namespace {

// This default also bounds the whole probe, because _BoundedHTTPConnection cuts every wait to what
// is left of the connection's time-out.
constexpr long long PING_TIMEOUT_S = 5;

bool ping(py::handle m, py::handle host_arg, py::handle timeout_arg) {
    py::str host = nodrix::arg_str(host_arg, "host");
    long long timeout = nodrix::arg_int(timeout_arg, "timeout");
    // Always plain http: the probe asks whether anything serves the Ollama API there.
    py::object request = host_attr(host::urllib_request_request)(py::str("http://{}/api/tags").format(host));
    // The clock starts after the request is built, so only the open and close are timed.
    WholeCall call;
    try {
        // The opener uses the bounded handler, so the http: URL goes through
        // _BoundedHTTPConnection.
        py::object opener = host_attr(host::urllib_request_build_opener)(bound(m, "_BoundedHTTPHandler")());
        // The response is closed at once without reading its status or body. Any response that
        // urllib does not raise for counts as reachable.
        opener.attr("open")(request, py::arg("timeout") = timeout).attr("close")();
        return true;
    } catch (py::error_already_set &err) {
        // URL errors (an error status among them) and time-outs are OS errors.
        if (!err.matches(PyExc_OSError)) throw;
        // HTTPError is a URLError and so an OSError, which is why it reaches this branch.
        if (err.matches(host_attr(host::urllib_error_http_error))) {
            // An error status carries the open response.
            nodrix::or_fallback([&] { return err.value().attr("close")(); }, py::none());
        }
        return false;
    }
}

// One load-test attempt: a single generated token, asked through the client's
// own generate so that library failures arrive translated.
bool generates(py::handle self) {
    py::dict options;
    // This caps the reply at one token, keeping the load test short.
    options["num_predict"] = 1;
    try {
        return truthy(nodrix::lookup(self.attr("generate")("hi", options), "done"));
    } catch (py::error_already_set &err) {
        // Every Exception, including a translated LLMUnavailableError, counts as a failed attempt.
        // Interrupts and other BaseExceptions still propagate.
        if (!err.matches(PyExc_Exception)) throw;
        return false;
    }
}

void health_check(py::handle m, py::handle self) {
    py::object error_kind = bound(m, "LLMUnavailableError");
    py::object given_host = self.attr("host");
    std::string host = nodrix::utf8(given_host);
    // This decides both the failure hint and the retry schedule.
    bool remote = !on_this_machine(host);

    // The probe is called through the attribute, so an override on a subclass or instance is used,
    // with its default 5-second time-out.
    if (!truthy(self.attr("_ping_ollama")(given_host))) {
        std::string hint =
            remote ? "   Check the remote machine is running Ollama\n   and is accessible from this network."
                   : std::string(START_HINT);
        nodrix::raise(error_kind, "Ollama not reachable at " + host + "\n" + hint);
    }

    py::object listed;
    try {
        listed = self.attr("list_models")();
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        // The library's failure is kept as the cause, and its text goes into the message.
        nodrix::raise_from(err, error_kind, "Could not list models on " + host + ": " + nodrix::text_form(err.value()));
    }

    std::string model = nodrix::text_form(self.attr("model"));
    std::vector<std::string> names;
    // A snapshot: a name's text form calls back into the host.
    for (py::handle name : nodrix::snapshot(listed)) names.push_back(nodrix::text_form(name));
    // Only the part before ":" is compared, as a prefix. Configured "llama3:8b" is found by listed
    // "llama3:latest", and also by "llama3.1:8b".
    if (!offers_model(names, model)) {
        nodrix::raise(error_kind, "Model '" + model + "' not found on " + host +
                                      "\n   Available: " + (names.empty() ? "none" : nodrix::joined(names, ", ")) +
                                      "\n   Pull it with: ollama pull " + model);
    }

    int attempts = load_test_attempts(remote);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (generates(self)) return;
        // No pause follows the last attempt. Locally there are 3 attempts with pauses of 1 then 2
        // seconds (1<<0, 1<<1); a remote server gets 4 attempts with 3-second pauses.
        if (attempt + 1 < attempts) host_attr(host::time_sleep)(load_test_pause(attempt, remote));
    }
    nodrix::raise(error_kind,
                  "Ollama at " + host +
                      " is reachable but not generating\n   Model may still be loading. Wait a moment and retry.");
}

}  // namespace

void register_health(py::module_ &m) {
    py::object cls = m.attr("OllamaClient");
    nodrix::add_static(cls, "_ping_ollama", nodrix::on_module(m, &ping), py::arg("host"),
                       py::arg("timeout") = PING_TIMEOUT_S,
                       "True when a plain GET of http://<host>/api/tags completes within `timeout` seconds, the "
                       "whole request; false on a URL error (an error status included), an OS error or a time-out.");
    nodrix::add_method(cls, "health_check", nodrix::on_module(m, &health_check),
                       "Reachability, the model list, the configured model among it, then a one-token load test "
                       "(3 attempts on this machine, 4 for a remote server). Raises LLMUnavailableError with the "
                       "first problem found.");
}

}  // namespace localchat
