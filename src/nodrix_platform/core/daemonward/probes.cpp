// Read-only probes of the solver server: port, listener PID, owner and version.
#include "daemonward.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/fallback.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/lines.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/numtext.hpp"
#include "nodrix/proc.hpp"
#include "nodrix/textform.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daemonward {

using nodrix::bound;
using nodrix::host_attr;
using nodrix::or_fallback;
using nodrix::text_form;

namespace {

// Seconds allowed for each HTTP probe request, passed to httpx as its timeout.
constexpr double HTTP_TIMEOUT = 3.0;

// The lifecycle always addresses the loopback, whatever host the server binds.
std::string url(long long port, const char *route) { return "http://127.0.0.1:" + std::to_string(port) + route; }

py::object http_get(long long port, const char *route) {
    return host_attr(host::httpx_get)(url(port, route), py::arg("timeout") = HTTP_TIMEOUT);
}

// The health reply as a mapping: an empty one for a false value.
py::object health_body(py::handle response) {
    py::object body = response.attr("json")();
    // A JSON null, false, zero or empty reply becomes an empty dict, so callers look keys up in a
    // dict rather than in None.
    return py::bool_(body) ? body : py::dict();
}

long long server_port(py::handle m) {
    // hostprefs is fetched from the module and called afresh each time, so a changed port setting
    // is seen on the next call.
    py::object port = bound(m, "hostprefs")().attr("port");
    // A port that is not a real number raises a result-type error naming int; a numeric one is
    // then converted by arg_int.
    if (!nodrix::is_real_convertible(port)) nodrix::raise_result_type("int", port);
    return nodrix::arg_int(port, "port");
}

// Goes through the module's _server_port attribute rather than server_port itself, so a
// replacement set on the module is used.
long long port_of(py::handle m) { return call(m, "_server_port").cast<long long>(); }

// True when anything answers HTTP on the health route, whatever its status
// code; a 200 reply whose JSON is no object counts as no answer.
bool health_route_answers(long long port) {
    return or_fallback(
               [&] {
                   py::object response = http_get(port, "/health");
                   // Any status other than 200 counts as an answer at once; only a 200 reply has
                   // its body examined.
                   if (response.attr("status_code").cast<long long>() != 200) return py::bool_(true);
                   py::object body;
                   try {
                       body = response.attr("json")();
                   } catch (py::error_already_set &err) {
                       if (!err.matches(PyExc_ValueError)) throw;
                       return py::bool_(true);  // a body that is not JSON still came from a listener
                   }
                   // JSON that is no object has no get(), and answers no.
                   nodrix::lookup(body, "status");
                   return py::bool_(true);
               },
               py::bool_(false))
        .cast<bool>();
}

// The PID on the first netstat line that holds ":<port>" and "LISTENING";
// -1 when no line matches or its last field is no integer.
long long netstat_listener(std::string_view output, long long port) {
    const std::string needle = ":" + std::to_string(port);
    for (std::string_view line : nodrix::split_lines(output)) {
        if (line.find(needle) == std::string_view::npos || line.find("LISTENING") == std::string_view::npos) continue;
        std::vector<std::string_view> fields = nodrix::split_words(line);
        auto pid = fields.empty() ? std::nullopt : nodrix::ascii_int(fields.back());
        return pid ? *pid : -1;
    }
    return -1;
}

// The first field of lsof's -t output; -1 when there is none or it is no integer.
long long lsof_listener(std::string_view output) {
    std::vector<std::string_view> fields = nodrix::split_words(output);
    // lsof -t prints bare PIDs, one per line; with several listeners the first is taken.
    auto pid = fields.empty() ? std::nullopt : nodrix::ascii_int(fields.front());
    return pid ? *pid : -1;
}

long long listener_pid(long long port) {
    if (nodrix::on_windows()) {
        // Unlike the lsof branch, the netstat output is parsed without checking how the command
        // exited.
        py::object done = nodrix::run_captured({"netstat", "-ano"}, 10);
        return netstat_listener(nodrix::utf8(done.attr("stdout")), port);
    }
    // For port 8000 this is "-tiTCP:8000", and -sTCP:LISTEN limits lsof to sockets in the
    // listening state.
    const std::string listening_on = "-tiTCP:" + std::to_string(port);
    py::object done = nodrix::run_captured({"lsof", listening_on.c_str(), "-sTCP:LISTEN"}, 5);
    if (!nodrix::exited_ok(done)) return -1;
    return lsof_listener(nodrix::utf8(done.attr("stdout")));
}

// Every failure is a value here except one of the settings, which the caller must see.
py::object is_server_running(py::handle m) {
    long long port = port_of(m);
    if (!health_route_answers(port)) {
        port = port_of(m);
        // When /health does not answer, any response from /mcp/ still counts as running; only when
        // this request falls back to None does the probe report nothing.
        py::object fallback = or_fallback([&] { return http_get(port, "/mcp/"); }, py::none());
        if (fallback.is_none()) return py::none();
    }
    port = port_of(m);
    // Once something answers, the result is a PID or -1, never None, so callers treat any non-None
    // value as running.
    return or_fallback([&] { return py::int_(listener_pid(port)); }, py::int_(-1));
}

// realpath resolves symlinks, so two paths to the same interpreter compare equal.
std::string canonical(const std::string &path) { return nodrix::utf8(host_attr(host::os_path_realpath)(path)); }

py::object server_owner_conflict(py::handle m, py::handle port_arg) {
    long long port = nodrix::arg_int(port_arg, "port");
    py::object owner = or_fallback(
        [&]() -> py::object {
            py::object response = http_get(port, "/health");
            if (response.attr("status_code").cast<long long>() != 200) return py::none();
            py::object found = nodrix::lookup(health_body(response), "owner");
            // An empty dict instead of None lets the checks below run and find nothing to compare;
            // a non-200 reply or a failed request means the owner cannot be told and gives None.
            return py::bool_(found) ? found : py::dict();
        },
        py::none());
    if (owner.is_none()) return py::none();

    const std::string head = "the MCP server on port " + std::to_string(port);
    const std::string tail = "Stop it as that user, or set NODRIX_MCP_PORT to a free port.";

    py::object exe = nodrix::lookup(owner, "executable");
    std::string their_exe = py::bool_(exe) ? text_form(exe) : "";
    py::object sys_exe = host_attr(host::sys_executable);
    std::string my_exe = py::bool_(sys_exe) ? text_form(sys_exe) : "";
    // It is another install only when both executables are known and their real paths differ; a
    // symlinked interpreter that resolves to this one is no conflict.
    if (!their_exe.empty() && !my_exe.empty() && canonical(their_exe) != canonical(my_exe)) {
        return py::str(head + " was started by a DIFFERENT nodrix install (" + their_exe + "), not this one (" +
                       my_exe + "). Stop it with that install, or set NODRIX_MCP_PORT to a free port.");
    }

    py::object user = nodrix::lookup(owner, "user");
    py::object their_uid = nodrix::lookup(owner, "uid");
    // Windows has no user ids to compare.
    if (nodrix::host_has(host::os_getuid) && !their_uid.is_none()) {
        py::object my_uid = host_attr(host::os_getuid)();
        // int() lets a uid sent as text, such as "1000", equal the local 1000.
        if (host_attr(host::builtins_int)(their_uid).not_equal(my_uid)) {
            // Without a user name the message names the uid, e.g. "owned by uid 1001 (uid 1001)".
            std::string who = py::bool_(user) ? text_form(user) : "uid " + text_form(their_uid);
            return py::str(head + " is owned by " + who + " (uid " + text_form(their_uid) + "), not you (uid " +
                           text_form(my_uid) + "). " + tail);
        }
    }

    py::object their_home = nodrix::lookup(owner, "home");
    std::string my_home = text_form(bound(m, "NODRIX_HOME"));
    // Homes are compared as their text, without resolving links, and only when the server reported
    // one.
    if (py::bool_(their_home) && text_form(their_home) != my_home) {
        std::string who = py::bool_(user) ? text_form(user) : "another account";
        return py::str(head + " is owned by " + who + " (home " + text_form(their_home) + "), not you (home " +
                       my_home + "). " + tail);
    }
    return py::none();
}

py::object stale_server_version(py::handle port_arg) {
    long long port = nodrix::arg_int(port_arg, "port");
    return or_fallback(
        [&]() -> py::object {
            py::object installed = host_attr(host::installed_version)();
            py::object version = nodrix::lookup(health_body(http_get(port, "/health")), "version");
            // A missing or false version, or one equal to the installed version under host
            // equality, is not stale; for example, "1.2.0" against an installed "1.2.0" gives
            // None.
            if (!py::bool_(version) || !version.not_equal(installed)) return py::none();
            if (py::isinstance<py::str>(version) && nodrix::utf8(version) == "unknown") return py::none();
            // The version comes back through str(), so a numeric 2 is returned as "2".
            return py::str(version);
        },
        py::none());
}

}  // namespace

// Every zero-argument lifecycle step goes through this lookup, e.g. call(m, "_server_port") in
// both probes and start.
py::object call(py::handle m, const char *name) { return bound(m, name)(); }

void register_probes(py::module_ &m) {
    // The functions passed to def_on_module take the module as their first parameter, and only the
    // rest are named as arguments; _stale_server_version, registered with m.def, takes just the
    // port.
    nodrix::def_on_module(m, "_server_port", &server_port,
                          "The configured port of the solver server (hostprefs().port).");
    nodrix::def_on_module(m, "_is_server_running", &is_server_running,
                          "The PID of the process that listens on the server's port when something answers HTTP "
                          "there (-1 when the PID cannot be found); None when nothing answers.");
    nodrix::def_on_module(m, "_server_owner_conflict", &server_owner_conflict, py::arg("port"),
                          "A message when the server on `port` was started by another installation or account; "
                          "None when it is ours or cannot tell.");
    m.def("_stale_server_version", &stale_server_version, py::arg("port"),
          "The version the server on `port` reports when it differs from the installed one; else None.");
}

}  // namespace daemonward
