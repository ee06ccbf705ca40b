// The types both clients share: the error kind, the reply records and the
// client interface.
#include "localchat.hpp"

#include "address.hpp"

#include "nodrix/classes.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/textform.hpp"

namespace localchat {

namespace {

py::str host_property(py::handle self) { return py::str(server_host(nodrix::text_value(self.attr("base_url")))); }

// The interface's operations, for a client class that leaves one out.
[[noreturn]] void not_offered(py::handle self, const char *operation) {
    // The runtime class is used, so the message names the subclass that lacks the method. A
    // subclass Foo calling chat gets "Foo does not offer chat()".
    std::string client = nodrix::utf8(py::type::handle_of(self).attr("__qualname__"));
    nodrix::raise(PyExc_NotImplementedError, client + " does not offer " + operation + "()");
}

// Each stub takes the same arguments as the method it stands for, so overrides and stubs are
// called alike. The arguments are ignored.
py::object chat(py::handle self, py::handle, py::handle) { not_offered(self, "chat"); }
py::object generate(py::handle self, py::handle, py::handle) { not_offered(self, "generate"); }
py::object list_models(py::handle self) { not_offered(self, "list_models"); }
void health_check(py::handle self) { not_offered(self, "health_check"); }

}  // namespace

// This reads the host property, or a subclass's override of it, as UTF-8.
std::string host_of(py::handle client) { return nodrix::utf8(client.attr("host")); }

void register_types(py::module_ &m) {
    // Deriving from RuntimeError means any handler for RuntimeError or Exception also catches
    // these errors, including the load test's handler.
    nodrix::make_host_class(m, "LLMUnavailableError", py::make_tuple(py::handle(PyExc_RuntimeError)),
                            "A language-model server is unreachable, misconfigured, does not serve the configured "
                            "model or gave an unusable answer. The message is the complete text for the user.");
    nodrix::make_record(m, "ToolCall", {nodrix::field("name"), nodrix::field("arguments")},
                        "One tool call that a model asks for: the tool's name and its decoded arguments.");
    nodrix::make_record(m, "LLMResponse", {nodrix::field("content"), nodrix::field("tool_calls")},
                        "A model's reply: its text (empty when it carries none) and its tool calls, in order.");

    // The interface has no base class. Its stubs raise NotImplementedError until a client class
    // replaces them.
    py::object client = nodrix::make_host_class(
        m, "LLMClient", py::tuple(),
        "The operations every language-model client offers; OllamaClient and OpenAIClient implement them.");
    nodrix::add_property(
        client, "host", &host_property,
        "The configured base_url without \"http://\" and \"https://\": the server's name in messages.");
    nodrix::add_method(client, "chat", &chat, py::arg("messages"), py::arg("tools") = py::none(),
                       "One chat request: the messages and tool descriptions as given; returns an LLMResponse.");
    nodrix::add_method(client, "generate", &generate, py::arg("prompt"), py::arg("options") = py::none(),
                       "One text generation for `prompt`; returns a mapping with at least 'response' and 'done'.");
    nodrix::add_method(client, "list_models", &list_models, "The names of the models the server offers.");
    nodrix::add_method(client, "health_check", &health_check,
                       "Returns when the server answers with the configured model; else raises LLMUnavailableError.");
}

}  // namespace localchat
