// Shared declarations of the Ollama client's concerns.
#pragma once

#include <pybind11/pybind11.h>

#include "nodrix/host.hpp"

#include <string>
#include <string_view>

namespace localchat {
namespace py = pybind11;

namespace host {
// The host names looked up where they are used: at each call, and the bases
// of the bounded connections (socket, HTTP connection, HTTP handler) when the
// module loads.
inline constexpr nodrix::HostName os_environ{"os", "environ"};
inline constexpr nodrix::HostName time_sleep{"time", "sleep"};
inline constexpr nodrix::HostName urllib_request_request{"urllib.request", "Request"};
inline constexpr nodrix::HostName urllib_error_http_error{"urllib.error", "HTTPError"};
inline constexpr nodrix::HostName httpx_timeout_exception{"httpx", "TimeoutException"};
inline constexpr nodrix::HostName httpx_transport_error{"httpx", "TransportError"};
inline constexpr nodrix::HostName httpx_client{"httpx", "Client"};
inline constexpr nodrix::HostName httpcore_connect_timeout{"httpcore", "ConnectTimeout"};
inline constexpr nodrix::HostName httpcore_read_timeout{"httpcore", "ReadTimeout"};
inline constexpr nodrix::HostName httpcore_write_timeout{"httpcore", "WriteTimeout"};
inline constexpr nodrix::HostName urllib_request_build_opener{"urllib.request", "build_opener"};
inline constexpr nodrix::HostName urllib_request_http_handler{"urllib.request", "HTTPHandler"};
inline constexpr nodrix::HostName http_client_http_connection{"http.client", "HTTPConnection"};
inline constexpr nodrix::HostName socket_socket{"socket", "socket"};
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
// The connections that bound a call as a whole, and _send_within.
void register_whole_call(py::module_ &m);

// Wraps every connection pool of an httpx client so that its waits end
// `time_out` seconds after the running call began (call_clock.hpp).
void bound_http_client(py::handle client, double time_out);

// The client's `host`, as UTF-8.
std::string host_of(py::handle client);

// _unavailable_from(e, host).
py::object unavailable_from(py::handle m, py::handle e, py::handle host);

}  // namespace localchat
