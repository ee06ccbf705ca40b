// OpenAIClient: construction, the bearer header, the routes, chat, generation
// over the chat shape, and the model list, through httpx.
#include "cloudchat.hpp"

#include "keytext.hpp"
#include "routes.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/classes.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/keywords.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/textform.hpp"

namespace cloudchat {

using nodrix::bound;
using nodrix::truthy;

namespace {

py::str route(py::handle self, std::string_view path) {
    return py::str(api_route(nodrix::utf8(self.attr("base_url")), path));
}

void initialise(py::handle self, py::handle config) {
    self.attr("model") = config.attr("model");
    self.attr("base_url") = config.attr("base_url").attr("rstrip")("/");
    self.attr("api_key") = config.attr("api_key");
}

// A header with an empty key is another request than none, and a server
// that takes no credential may refuse it. A key the HTTP layer would refuse
// (one read with its line end) is refused here, in words that do not quote
// it: the layer's own error would.
py::dict headers(py::handle self) {
    py::dict out;
    py::object key = self.attr("api_key");
    // A key that is None or empty sends no Authorization header at all, rather than one with an
    // empty key.
    if (!truthy(key)) return out;
    // The check runs on the key's text form. The raised message names only the flaw, so the key
    // never appears in it.
    if (std::optional<std::string_view> flaw = key_flaw(nodrix::text_form(key))) {
        nodrix::raise(PyExc_ValueError, "the API key " + std::string(*flaw) +
                                            ", which an HTTP header cannot carry\n   Set NODRIX_LLM_API_KEY to the "
                                            "key alone.");
    }
    out["Authorization"] = py::str("Bearer {}").format(key);
    return out;
}

py::str endpoint(py::handle self) { return route(self, "/chat/completions"); }

py::object chat(py::handle m, py::handle self, py::handle messages, py::handle tools) {
    py::list checked = nodrix::arg_list(messages, "messages");
    py::object tool_list = nodrix::arg_list_or_none(tools, "tools");
    // A missing model is refused before any request is made. In that case, the request body is
    // never built.
    if (!truthy(self.attr("model"))) {
        nodrix::raise(bound(m, "LLMUnavailableError"),
                      "no model is set for the endpoint at " + host_of(self) +
                          "\n   Its model names are its own, so there is nothing to default to. Set one:\n   "
                          "NODRIX_MODEL=<a model this endpoint serves>");
    }

    py::dict body;
    body["model"] = self.attr("model");
    body["messages"] = checked;
    // An empty tool list is left out of the body, just as None is.
    if (!tool_list.is_none() && py::len(tool_list) > 0) body["tools"] = tool_list;

    // The headers are built inside the send. A ValueError about the key is therefore caught by
    // answered_json, and the caller receives the _unavailable error with that ValueError as its
    // cause.
    py::object reply = answered_json(self, [&] {
        // Both the address and the headers are read through the object's attributes, so an
        // override of _endpoint or _headers is used.
        py::object url = self.attr("_endpoint")();
        py::object headers = self.attr("_headers")();
        py::object post = nodrix::make_function("post_chat", [url, body, headers](py::handle client) {
            return client.attr("post")(url, py::arg("json") = body, py::arg("headers") = headers);
        });
        // The timeout is read from the module at each request. _send_within receives it together
        // with a function of the client that makes the POST.
        return bound(m, "_send_within")(bound(m, "_REQUEST_TIMEOUT_S"), post);
    });
    return read_chat_reply(m, self, reply);
}

// The protocol has no generation route of its own; server options are not
// portable between servers and are left out.
py::dict generate(py::handle self, py::handle prompt, py::handle options) {
    py::str text = nodrix::arg_str(prompt, "prompt");
    // The options are checked as a dict or None and then dropped.
    nodrix::arg_dict_or_none(options, "options");
    py::dict message;
    message["role"] = "user";
    message["content"] = text;
    py::list messages;
    messages.append(message);

    py::dict out;
    // The call goes through the object's own chat. Generation therefore shares chat's model check,
    // failure translation and reply reading.
    out["response"] = self.attr("chat")(messages).attr("content");
    out["done"] = true;
    return out;
}

py::list list_models(py::handle m, py::handle self) {
    // Like chat, this request goes through answered_json, so a failure reaches the caller as
    // _unavailable's error. Unlike chat, no model needs to be set.
    py::object reply = answered_json(self, [&] {
        py::object url = route(self, "/models");
        py::object headers = self.attr("_headers")();
        py::object get = nodrix::make_function("get_models", [url, headers](py::handle client) {
            return client.attr("get")(url, py::arg("headers") = headers);
        });
        return bound(m, "_send_within")(bound(m, "_MODELS_TIMEOUT_S"), get);
    });
    py::list names;
    // A reply without "data", or with an empty "data", gives an empty list.
    py::object data = nodrix::lookup(reply, "data");
    if (truthy(data)) {
        // A snapshot: each entry's get answers through the host.
        for (py::handle entry : nodrix::snapshot(data)) {
            py::object id = nodrix::lookup(entry, "id");
            // Entries whose id is missing or empty are skipped. Each kept id is converted to the
            // host's str.
            if (truthy(id)) names.append(py::str(id));
        }
    }
    return names;
}

}  // namespace

void register_client(py::module_ &m, py::handle interface) {
    // The class derives from the given interface, and its methods are attached one by one below.
    py::object cls = nodrix::make_host_class(m, "OpenAIClient", py::make_tuple(interface),
                                             "The language-model client for any OpenAI-compatible chat-completions "
                                             "endpoint, with a bearer key when one is configured.");
    nodrix::add_init(cls, &initialise, py::arg("config"),
                     "A client for the endpoint, model and key of `config` (any object with model, base_url and "
                     "api_key); trailing slashes leave the address. Contacts no server.");
    nodrix::add_method(cls, "_headers", &headers,
                       "{'Authorization': 'Bearer <key>'} when a key is configured; otherwise no header at all. "
                       "A key that no header can carry (a line end, a control character, a character outside "
                       "ASCII, a trailing space) raises ValueError, in words that do not show it.");
    nodrix::add_method(cls, "_endpoint", &endpoint,
                       "The chat-completions address: base_url + '/chat/completions' when it ends with '/v1', "
                       "else base_url + '/v1/chat/completions'.");
    nodrix::add_method(cls, "chat", nodrix::on_module(m, &chat), py::arg("messages"), py::arg("tools") = py::none(),
                       "One chat-completions request; the tool descriptions are sent only when there are any. "
                       "Returns an LLMResponse; raises LLMUnavailableError when the endpoint cannot be used.");
    nodrix::add_method(cls, "generate", &generate, py::arg("prompt"), py::arg("options") = py::none(),
                       "`prompt` as one user message of a chat; returns {'response': <text>, 'done': True}. "
                       "`options` is accepted and ignored.");
    nodrix::add_method(cls, "list_models", nodrix::on_module(m, &list_models),
                       "The ids of the endpoint's models, in its order, without empty ones.");
}

}  // namespace cloudchat
