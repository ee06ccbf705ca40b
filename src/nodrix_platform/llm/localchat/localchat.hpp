// Shared declarations of the Ollama client's concerns.
#pragma once

#include <pybind11/pybind11.h>

#include "nodrix/host.hpp"

#include <string>
#include <string_view>

namespace localchat {
namespace py = pybind11;

namespace host {
// The host names looked up at each call.
inline constexpr nodrix::HostName os_environ{"os", "environ"};
inline constexpr nodrix::HostName time_sleep{"time", "sleep"};
inline constexpr nodrix::HostName url_request{"urllib.request", "Request"};
inline constexpr nodrix::HostName url_open{"urllib.request", "urlopen"};
inline constexpr nodrix::HostName url_http_error{"urllib.error", "HTTPError"};
inline constexpr nodrix::HostName httpx_timeout{"httpx", "TimeoutException"};
inline constexpr nodrix::HostName httpx_transport_error{"httpx", "TransportError"};
}  // namespace host

// The hint after a failure to reach a server on this machine.
inline constexpr std::string_view START_HINT = "   Make sure Ollama is running: https://ollama.com/download";

// LLMUnavailableError, ToolCall, LLMResponse and the LLMClient interface.
void register_types(py::module_ &m);
// _unavailable_from, the translation of request failures.
void register_translation(py::module_ &m);
// OllamaClient: construction, chat, generate and the model list.
void register_client(py::module_ &m);
// The reachability probe and the staged health check.
void register_health(py::module_ &m);

// The client's `host`, as UTF-8.
std::string host_of(py::handle client);

// _unavailable_from(e, host).
py::object unavailable_from(py::handle m, py::handle e, py::handle host);

}  // namespace localchat
