// Shared declarations of the OpenAI-compatible client's concerns.
#pragma once

#include <pybind11/pybind11.h>

#include "nodrix/errors.hpp"
#include "nodrix/host.hpp"

#include <string>
#include <string_view>

namespace cloudchat {
namespace py = pybind11;

namespace host {
// The host names looked up at each call.
inline constexpr nodrix::HostName httpx_connect_error{"httpx", "ConnectError"};
inline constexpr nodrix::HostName httpx_timeout_exception{"httpx", "TimeoutException"};
inline constexpr nodrix::HostName httpx_http_status_error{"httpx", "HTTPStatusError"};
inline constexpr nodrix::HostName json_loads{"json", "loads"};
}  // namespace host

// OpenAIClient: construction, headers, routes, chat, generate and the model list.
void register_client(py::module_ &m, py::handle interface);
// _unavailable, the translation of request failures.
void register_translation(py::module_ &m);
// The health check.
void register_health(py::module_ &m);

// The client's `host`, as UTF-8.
std::string host_of(py::handle client);

// A text that came from the server (or from a failure about it) with the
// client's API key blanked out wherever it shows: a server may echo the key,
// and a message must never carry it to a screen or a log.
std::string scrubbed(py::handle client, std::string_view text);

// The chat reply's first choice as an LLMResponse.
py::object read_chat_reply(py::handle m, py::handle self, py::handle reply);

// One request with its status checked and its body decoded as JSON; any
// failure is raised as the client's _unavailable(failure), with the failure
// as its cause.
template <typename Send>
py::object answered_json(py::handle self, Send &&send) {
    try {
        py::object response = send();
        response.attr("raise_for_status")();
        return response.attr("json")();
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        nodrix::raise_object_from(self.attr("_unavailable")(err.value()), err);
    }
}

}  // namespace cloudchat
