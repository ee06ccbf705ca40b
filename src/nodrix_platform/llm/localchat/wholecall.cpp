// Time-outs that bound a call to a model server as a whole. The HTTP layers
// take a time-out per read, so every connection the clients open is wrapped:
// each connect, read and write waits at most what is left of the running
// call's time-out (call_clock.hpp), and fails as a time-out of that layer once
// nothing is left. The waits themselves stay the layers' own socket waits,
// which release the GIL.
#include "localchat.hpp"

#include "call_clock.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/classes.hpp"
#include "nodrix/closing.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/host.hpp"
#include "nodrix/keywords.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/values.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace localchat {

using nodrix::bound;
using nodrix::host_attr;

namespace {

// A write goes out in pieces of this size, each bounded afresh: one long write
// to a server that reads slowly would otherwise wait per send, not in all.
constexpr size_t WRITE_PIECE_BYTES = 16 * 1024;

// The bound for one wait given `wait` (None: unbounded) inside a call allowed
// `time_out` seconds; raises `expired` once the call has nothing left.
py::object wait_bound(py::handle wait, double time_out, py::handle expired) {
    std::optional<double> left = seconds_left(time_out);
    if (!left) return py::reinterpret_borrow<py::object>(wait);
    if (*left <= 0) nodrix::raise(expired, "timed out");
    std::optional<double> given;
    if (!wait.is_none()) given = py::cast<double>(wait);
    return py::float_(*cut_wait(given, *left));
}

// -- the HTTP client library's connections (its network backend) -----------

struct BoundedStream {
    py::object inner;
    double time_out;
};

struct BoundedBackend {
    py::object inner;
    double time_out;
};

py::object read(BoundedStream &self, py::handle max_bytes, py::handle timeout) {
    py::object wait = wait_bound(timeout, self.time_out, host_attr(host::httpcore_read_timeout));
    return self.inner.attr("read")(max_bytes, wait);
}

void write(BoundedStream &self, py::handle buffer, py::handle timeout) {
    py::object expired = host_attr(host::httpcore_write_timeout);
    std::string_view data;
    if (py::isinstance<py::bytes>(buffer)) data = py::reinterpret_borrow<py::bytes>(buffer);
    if (data.size() <= WRITE_PIECE_BYTES) {
        self.inner.attr("write")(buffer, wait_bound(timeout, self.time_out, expired));
        return;
    }
    for (size_t at = 0; at < data.size(); at += WRITE_PIECE_BYTES) {
        size_t piece = std::min(WRITE_PIECE_BYTES, data.size() - at);
        self.inner.attr("write")(py::bytes(data.data() + at, piece), wait_bound(timeout, self.time_out, expired));
    }
}

BoundedStream start_tls(BoundedStream &self, py::handle ssl_context, py::handle server_hostname, py::handle timeout) {
    py::object wait = wait_bound(timeout, self.time_out, host_attr(host::httpcore_connect_timeout));
    return {self.inner.attr("start_tls")(ssl_context, server_hostname, wait), self.time_out};
}

BoundedStream connect_tcp(BoundedBackend &self, py::handle host, py::handle port, py::handle timeout,
                          py::handle local_address, py::handle socket_options) {
    py::object wait = wait_bound(timeout, self.time_out, host_attr(host::httpcore_connect_timeout));
    return {self.inner.attr("connect_tcp")(host, port, wait, local_address, socket_options), self.time_out};
}

BoundedStream connect_unix_socket(BoundedBackend &self, py::handle path, py::handle timeout,
                                  py::handle socket_options) {
    py::object wait = wait_bound(timeout, self.time_out, host_attr(host::httpcore_connect_timeout));
    return {self.inner.attr("connect_unix_socket")(path, wait, socket_options), self.time_out};
}

void register_library_connections(py::module_ &m) {
    py::class_<BoundedStream> stream(m, "_BoundedStream",
                                     "A connection of the HTTP client library whose waits end with the running "
                                     "call's time-out.");
    stream.def("read", &read, py::arg("max_bytes"), py::arg("timeout") = py::none());
    stream.def("write", &write, py::arg("buffer"), py::arg("timeout") = py::none());
    stream.def("close", [](BoundedStream &self) { self.inner.attr("close")(); });
    stream.def("start_tls", &start_tls, py::arg("ssl_context"), py::arg("server_hostname") = py::none(),
               py::arg("timeout") = py::none());
    stream.def(
        "get_extra_info", [](BoundedStream &self, py::handle info) { return self.inner.attr("get_extra_info")(info); },
        py::arg("info"));

    py::class_<BoundedBackend> backend(m, "_BoundedBackend",
                                       "The HTTP client library's network backend with every connection it opens "
                                       "bounded by the running call's time-out.");
    backend.def("connect_tcp", &connect_tcp, py::arg("host"), py::arg("port"), py::arg("timeout") = py::none(),
                py::arg("local_address") = py::none(), py::arg("socket_options") = py::none());
    backend.def("connect_unix_socket", &connect_unix_socket, py::arg("path"), py::arg("timeout") = py::none(),
                py::arg("socket_options") = py::none());
    backend.def(
        "sleep", [](BoundedBackend &self, py::handle seconds) { self.inner.attr("sleep")(seconds); },
        py::arg("seconds"));
}

// -- the standard library's connections, for the reachability probe --------

// A method that replaces an inherited one of a host class (a sibling
// overload would have to be a function of our own).
template <typename Func, typename... Extra>
void override_method(py::object cls, const char *name, Func &&fn, const Extra &...extra) {
    py::setattr(cls, name, nodrix::make_function(name, std::forward<Func>(fn), py::is_method(cls), extra...));
}

// socket.recv_into and socket.sendall with the wait cut to the running call.
py::object socket_recv_into(py::handle self, py::handle buffer, py::handle nbytes, py::handle flags) {
    double time_out = py::cast<double>(self.attr("_time_out"));
    self.attr("settimeout")(wait_bound(self.attr("_time_out"), time_out, PyExc_TimeoutError));
    return host_attr(host::socket_socket).attr("recv_into")(self, buffer, nbytes, flags);
}

py::object socket_sendall(py::handle self, py::handle data, py::handle flags) {
    double time_out = py::cast<double>(self.attr("_time_out"));
    self.attr("settimeout")(wait_bound(self.attr("_time_out"), time_out, PyExc_TimeoutError));
    return host_attr(host::socket_socket).attr("sendall")(self, data, flags);
}

// http.client's connect, then the socket taken over by one whose reads and
// writes are cut to the running call. The connection's time-out bounds each
// wait and the call alike.
void connection_connect(py::handle m, py::handle self) {
    py::object plain_connect = host_attr(host::http_client_http_connection).attr("connect");
    py::object time_out = self.attr("timeout");
    if (!nodrix::is_host_number(time_out)) {
        plain_connect(self);
        return;
    }
    self.attr("timeout") = wait_bound(time_out, py::cast<double>(time_out), PyExc_TimeoutError);
    try {
        plain_connect(self);
    } catch (py::error_already_set &) {
        self.attr("timeout") = time_out;
        throw;
    }
    self.attr("timeout") = time_out;
    py::object sock = bound(m, "_BoundedSocket")(py::arg("fileno") = self.attr("sock").attr("detach")());
    sock.attr("_time_out") = py::float_(time_out);
    self.attr("sock") = sock;
}

py::object handler_http_open(py::handle m, py::handle self, py::handle request) {
    return self.attr("do_open")(bound(m, "_BoundedHTTPConnection"), request);
}

void register_probe_connections(py::module_ &m) {
    py::object sock = nodrix::make_host_class(m, "_BoundedSocket", py::make_tuple(host_attr(host::socket_socket)),
                                              "A connected socket whose waits end with the running call's "
                                              "time-out (_time_out).");
    override_method(sock, "recv_into", &socket_recv_into, py::arg("buffer"), py::arg("nbytes") = 0,
                    py::arg("flags") = 0);
    override_method(sock, "sendall", &socket_sendall, py::arg("data"), py::arg("flags") = 0);

    py::object connection = nodrix::make_host_class(
        m, "_BoundedHTTPConnection", py::make_tuple(host_attr(host::http_client_http_connection)),
        "An HTTP connection whose time-out bounds the whole call, not each read.");
    override_method(connection, "connect", nodrix::on_module(m, &connection_connect));

    py::object handler =
        nodrix::make_host_class(m, "_BoundedHTTPHandler", py::make_tuple(host_attr(host::urllib_request_http_handler)),
                                "urllib's http handler over _BoundedHTTPConnection.");
    override_method(handler, "http_open", nodrix::on_module(m, &handler_http_open), py::arg("req"));
}

// _send_within(seconds, send): the other client's requests, bounded the same way.
py::object send_within(py::handle seconds_arg, py::handle send) {
    double seconds = nodrix::arg_float(seconds_arg, "seconds");
    WholeCall call;
    py::object client = host_attr(host::httpx_client)(py::arg("timeout") = seconds);
    nodrix::Closing closing(client);
    bound_http_client(client, seconds);
    py::object response = send(client);
    closing.close();
    return response;
}

}  // namespace

void bound_http_client(py::handle client, double time_out) {
    // Every transport the client may pick: the direct one and those of the
    // proxies it found in the environment.
    py::list transports;
    transports.append(client.attr("_transport"));
    for (py::handle mounted : nodrix::snapshot(client.attr("_mounts").attr("values")())) transports.append(mounted);
    for (py::handle transport : transports) {
        if (transport.is_none()) continue;
        py::object pool = transport.attr("_pool");
        pool.attr("_network_backend") = BoundedBackend{pool.attr("_network_backend"), time_out};
    }
}

void register_whole_call(py::module_ &m) {
    register_library_connections(m);
    register_probe_connections(m);
    m.def("_send_within", &send_within, py::arg("seconds"), py::arg("send"),
          "send(client) with a new httpx client whose every wait, connect, read and write alike, ends `seconds` "
          "after this call began; returns what send returns. The client is closed afterwards.");
}

}  // namespace localchat
