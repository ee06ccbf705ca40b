// Reading a chat-completions reply: the first choice's message, its text and
// its tool calls in either wire form of their arguments.
#include "cloudchat.hpp"

#include "nodrix/errors.hpp"
#include "nodrix/host.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/strings.hpp"
#include "nodrix/textform.hpp"

namespace cloudchat {

using nodrix::truthy;

namespace {

constexpr size_t SHOWN_REPLY_CHARS = 200;

// Arguments come as JSON text (kept as whatever it decodes to) or as an
// object (copied). Malformed arguments never fail the chat: the model's reply
// still reaches the caller, with no arguments. Text nested deeper than the
// decoder goes is malformed too.
py::object decoded_arguments(py::handle raw) {
    try {
        if (py::isinstance<py::str>(raw)) return nodrix::host_attr(host::json_loads)(raw);
        return nodrix::plain_dict(truthy(raw) ? raw : py::dict());
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_ValueError) && !err.matches(PyExc_TypeError) && !err.matches(PyExc_RecursionError))
            throw;
        return py::dict();
    }
}

py::object first_message(py::handle m, py::handle self, py::handle reply) {
    try {
        return reply[py::str("choices")][py::int_(0)][py::str("message")];
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_KeyError) && !err.matches(PyExc_IndexError) && !err.matches(PyExc_TypeError)) throw;
        std::string shown(nodrix::first_chars(scrubbed(self, nodrix::text_form(reply)), SHOWN_REPLY_CHARS));
        nodrix::raise_from(err, nodrix::bound(m, "LLMUnavailableError"),
                           "the LLM endpoint at " + host_of(self) + " returned no choices[0].message: " + shown);
    }
}

}  // namespace

py::object read_chat_reply(py::handle m, py::handle self, py::handle reply) {
    py::object message = first_message(m, self, reply);

    py::object tool_call = nodrix::bound(m, "ToolCall");
    py::list tool_calls;
    py::object calls = nodrix::lookup(message, "tool_calls");
    if (truthy(calls)) {
        for (py::handle entry : nodrix::snapshot(calls)) {
            py::object function = truthy(entry) ? nodrix::lookup(entry, "function") : py::none();
            if (!truthy(function)) function = py::dict();
            py::object arguments = decoded_arguments(nodrix::lookup(function, "arguments"));
            py::object name = nodrix::lookup(function, "name");
            tool_calls.append(tool_call(py::arg("name") = truthy(name) ? py::str(name) : py::str(""),
                                        py::arg("arguments") = arguments));
        }
    }
    py::object content = nodrix::lookup(message, "content");
    return nodrix::bound(m, "LLMResponse")(py::arg("content") = truthy(content) ? py::str(content) : py::str(""),
                                           py::arg("tool_calls") = tool_calls);
}

}  // namespace cloudchat
