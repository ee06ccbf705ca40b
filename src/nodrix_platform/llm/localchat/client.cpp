// OllamaClient: construction, chat, generation and the model list, through
// the Ollama client library.
#include "localchat.hpp"

#include "call_clock.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/classes.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/host.hpp"
#include "nodrix/mappings.hpp"

namespace localchat {

using nodrix::bound;
using nodrix::truthy;

namespace {

// The failures of the library and of the HTTP layer under it that a user can
// act on; anything else is a fault to see as it is.
bool is_request_failure(py::handle m, const py::error_already_set &err) {
    // The library module is read from the extension module on each call. Its RequestError and
    // ResponseError classes are taken from it. An httpx time-out is also a transport error, so it
    // counts here as well. ConnectionError covers refusals raised by the OS rather than by httpx.
    py::object ollama = bound(m, "ollama");
    return err.matches(nodrix::host_attr(host::httpx_transport_error)) || err.matches(PyExc_ConnectionError) ||
           err.matches(ollama.attr("RequestError")) || err.matches(ollama.attr("ResponseError"));
}

// One library request; a request failure is raised as LLMUnavailableError
// with the failure as its cause.
template <typename Send>
py::object translated(py::handle m, py::handle self, Send &&send) {
    // This starts the clock that the wrapped backends read, so that every connect, read and write
    // of this request is cut to what is left of _REQUEST_TIMEOUT_S. When translated returns or
    // throws, the destructor restores the start of any outer call.
    WholeCall call;
    try {
        return send();
    } catch (py::error_already_set &err) {
        // Any other exception, such as a TypeError from bad arguments, is rethrown unchanged.
        if (!is_request_failure(m, err)) throw;
        // unavailable_from only builds the error, using the client's host property for the
        // message. It is raised here with the library failure as its cause.
        nodrix::raise_object_from(unavailable_from(m, err.value(), self.attr("host")), err);
    }
}

// Only stores settings and builds the library client; no request is sent.
void initialise(py::handle m, py::handle self, py::handle config) {
    py::object base_url = config.attr("base_url");
    self.attr("model") = config.attr("model");
    self.attr("base_url") = base_url;
    // One number serves twice: it is the per-read time-out given to the library, and through
    // bound_http_client it also bounds the request as a whole.
    py::object timeout = bound(m, "_REQUEST_TIMEOUT_S");
    py::object library = bound(m, "ollama").attr("Client")(py::arg("host") = base_url, py::arg("timeout") = timeout);
    // The library adds OLLAMA_API_KEY as a bearer header to every request: a
    // key for the hosted service, which must not travel to whatever server
    // this client is pointed at.
    py::object http = library.attr("_client");
    // Passing None as the default keeps this a no-op when no key was set.
    http.attr("headers").attr("pop")("authorization", py::none());
    // This must come after the library client exists, because it wraps the network backends of
    // that client's connection pools. The wrapped waits are only cut while a WholeCall is alive.
    bound_http_client(http, py::cast<double>(timeout));
    self.attr("_client") = library;
    // The value is read once, defaulting to the string "0", and passed unchanged as keep_alive to
    // every chat and generate. Changing the variable later does not affect this client.
    self.attr("_keep_alive") =
        nodrix::get_or(nodrix::host_attr(host::os_environ), "NODRIX_OLLAMA_KEEP_ALIVE", py::str("0"));
}

py::object chat(py::handle m, py::handle self, py::handle messages, py::handle tools) {
    py::list checked = nodrix::arg_list(messages, "messages");
    py::object tool_list = nodrix::arg_list_or_none(tools, "tools");
    // An empty list is sent as None: tools=[] and tools=None give the same request.
    if (!tool_list.is_none() && py::len(tool_list) == 0) tool_list = py::none();

    py::object reply = translated(m, self, [&] {
        return self.attr("_client").attr("chat")(py::arg("model") = self.attr("model"), py::arg("messages") = checked,
                                                 py::arg("tools") = tool_list,
                                                 py::arg("keep_alive") = self.attr("_keep_alive"));
    });

    py::object message = reply.attr("message");
    // tool_calls may be missing or None on the reply; either case yields an empty list.
    py::object calls = py::getattr(message, "tool_calls", py::none());
    py::object tool_call = bound(m, "ToolCall");
    py::list tool_calls;
    if (truthy(calls)) {
        for (py::handle entry : nodrix::snapshot(calls)) {
            py::object function = entry.attr("function");
            // The arguments are copied into a plain dict, so the ToolCall does not hold the
            // library's own object.
            tool_calls.append(tool_call(py::arg("name") = function.attr("name"),
                                        py::arg("arguments") = nodrix::plain_dict(function.attr("arguments"))));
        }
    }
    py::object content = py::getattr(message, "content", py::none());
    // Content that is None or empty becomes "", so content is always a string.
    return bound(m, "LLMResponse")(py::arg("content") = truthy(content) ? content : py::str(""),
                                   py::arg("tool_calls") = tool_calls);
}

py::dict generate(py::handle m, py::handle self, py::handle prompt, py::handle options) {
    py::str text = nodrix::arg_str(prompt, "prompt");
    py::object settings = nodrix::arg_dict_or_none(options, "options");
    // None and {} both become a new empty dict, so the caller's mapping is never passed on.
    if (settings.is_none() || py::len(settings) == 0) settings = py::dict();

    py::object reply = translated(m, self, [&] {
        return self.attr("_client").attr("generate")(py::arg("model") = self.attr("model"), py::arg("prompt") = text,
                                                     py::arg("options") = settings,
                                                     py::arg("keep_alive") = self.attr("_keep_alive"));
    });
    // The whole reply is returned as a mapping; the health check's load test reads "done" from it.
    return nodrix::plain_dict(reply);
}

// Untranslated: the health check reports a failure here in its own words.
py::list list_models(py::handle self) {
    // The call is bounded the same way as chat, but not translated, so health_check can word its
    // own message.
    WholeCall call;
    py::object models = self.attr("_client").attr("list")().attr("models");
    py::list names;
    // A snapshot: the library's entries answer through the host.
    for (py::handle entry : nodrix::snapshot(models)) {
        py::object name = entry.attr("model");
        // Entries whose name is None or empty are skipped.
        if (truthy(name)) names.append(name);
    }
    return names;
}

}  // namespace

void register_client(py::module_ &m) {
    // The class derives from LLMClient, so register_types must run first. Its methods replace the
    // interface's not_offered stubs, and register_health later reads this class from the module.
    py::object cls = nodrix::make_host_class(m, "OllamaClient", py::make_tuple(m.attr("LLMClient")),
                                             "The language-model client for an Ollama server, on this machine or "
                                             "another one, through the Ollama client library.");
    nodrix::add_init(cls, nodrix::on_module(m, &initialise), py::arg("config"),
                     "A client for the server and model of `config` (any object with model and base_url). "
                     "Reads NODRIX_OLLAMA_KEEP_ALIVE once; contacts no server and never sends it a credential.");
    nodrix::add_method(cls, "chat", nodrix::on_module(m, &chat), py::arg("messages"), py::arg("tools") = py::none(),
                       "One non-streamed chat request; an empty tool list sends none. Returns an LLMResponse; "
                       "raises LLMUnavailableError when the server cannot be used.");
    nodrix::add_method(cls, "generate", nodrix::on_module(m, &generate), py::arg("prompt"),
                       py::arg("options") = py::none(),
                       "One non-streamed generation with the given server options; returns every field of the "
                       "server's reply as a mapping. Raises LLMUnavailableError when the server cannot be used.");
    nodrix::add_method(cls, "list_models", &list_models,
                       "The names of the server's models, in its order, without empty names. Failures propagate "
                       "as the library raised them.");
}

}  // namespace localchat
