// Read-only probes of the solver server: port, listener PID, owner and version.
#include "daemonward.hpp"

#include "nodrix/args.hpp"
#include "nodrix/host.hpp"
#include "nodrix/numtext.hpp"
#include "nodrix/textform.hpp"

namespace daemonward {

using nodrix::bound;
using nodrix::host_attr;
using nodrix::text_form;

namespace {

constexpr double HTTP_TIMEOUT = 3.0;

// The lifecycle always addresses the loopback, whatever host the server binds.
std::string url(long long port, const char *route) { return "http://127.0.0.1:" + std::to_string(port) + route; }

py::object http_get(long long port, const char *route) {
    return host_attr("httpx", "get")(url(port, route), py::arg("timeout") = HTTP_TIMEOUT);
}

// The health reply as a mapping: an empty one for a false value.
py::object health_body(py::handle response) {
    py::object body = response.attr("json")();
    return py::bool_(body) ? body : py::dict();
}

long long server_port(py::handle m) {
    py::object port = bound(m, "hostprefs")().attr("port");
    PyObject *p = port.ptr();
    if (PyUnicode_Check(p) || PyBytes_Check(p) || PyComplex_Check(p) || !PyNumber_Check(p)) {
        std::string got = py::str(py::type::handle_of(port).attr("__name__"));
        PyErr_Format(PyExc_TypeError, "Expected %.200s, got %.200s", "int", got.c_str());
        throw py::error_already_set();
    }
    return nodrix::arg_int(port, "port");
}

long long port_of(py::handle m) { return call(m, "_server_port").cast<long long>(); }

bool health_answers(long long port) {
    py::object response = http_get(port, "/health");
    if (response.attr("status_code").cast<long long>() != 200) return true;
    py::object body;
    try {
        body = response.attr("json")();
    } catch (py::error_already_set &err) {
        if (!nodrix::error_is(err, PyExc_ValueError)) throw;
        return true;  // a body that is not JSON still came from a listener
    }
    body.attr("get")("status");  // JSON that is no object counts as no health answer
    return true;
}

long long listener_pid(long long port) {
    if (on_windows()) {
        py::object done = run_captured({py::str("netstat"), py::str("-ano")}, 10);
        return netstat_listener(nodrix::utf8(done.attr("stdout")), port);
    }
    py::object done = run_captured({py::str("lsof"), py::str("-tiTCP:" + std::to_string(port)), py::str("-sTCP:LISTEN")}, 5);
    if (done.attr("returncode").cast<long long>() != 0) return -1;
    return lsof_listener(nodrix::utf8(done.attr("stdout")));
}

// Every failure is a value here except one of the settings, which the caller must see.
py::object is_server_running(py::handle m) {
    long long port = port_of(m);
    bool answers = or_fallback([&] { return py::bool_(health_answers(port)); }, py::bool_(false)).cast<bool>();
    if (!answers) {
        port = port_of(m);
        py::object fallback = or_fallback([&] { return http_get(port, "/mcp/"); }, py::none());
        if (fallback.is_none()) return py::none();
    }
    port = port_of(m);
    return or_fallback([&] { return py::int_(listener_pid(port)); }, py::int_(-1));
}

std::string canonical(const std::string &path) {
    return nodrix::utf8(host_attr("os.path", "realpath")(path));
}

py::object server_owner_conflict(py::handle m, py::handle port_arg) {
    long long port = nodrix::arg_int(port_arg, "port");
    py::object owner = or_fallback(
        [&]() -> py::object {
            py::object response = http_get(port, "/health");
            if (response.attr("status_code").cast<long long>() != 200) return py::none();
            py::object found = health_body(response).attr("get")("owner");
            return py::bool_(found) ? found : py::dict();
        },
        py::none());
    if (owner.is_none()) return py::none();

    const std::string head = "the MCP server on port " + std::to_string(port);
    const std::string tail = "Stop it as that user, or set NODRIX_MCP_PORT to a free port.";

    py::object exe = owner.attr("get")("executable");
    std::string their_exe = py::bool_(exe) ? text_form(exe) : "";
    py::object sys_exe = host_attr("sys", "executable");
    std::string my_exe = py::bool_(sys_exe) ? text_form(sys_exe) : "";
    if (!their_exe.empty() && !my_exe.empty() && canonical(their_exe) != canonical(my_exe)) {
        return py::str(head + " was started by a DIFFERENT nodrix install (" + their_exe + "), not this one (" + my_exe +
                       "). Stop it with that install, or set NODRIX_MCP_PORT to a free port.");
    }

    py::object user = owner.attr("get")("user");
    py::object os = nodrix::host_module("os");
    py::object their_uid = owner.attr("get")("uid");
    if (py::hasattr(os, "getuid") && !their_uid.is_none()) {
        py::object my_uid = os.attr("getuid")();
        py::object as_int = py::module_::import("builtins").attr("int");
        if (as_int(their_uid).not_equal(my_uid)) {
            std::string who = py::bool_(user) ? text_form(user) : "uid " + text_form(their_uid);
            return py::str(head + " is owned by " + who + " (uid " + text_form(their_uid) + "), not you (uid " +
                           text_form(my_uid) + "). " + tail);
        }
    }

    py::object their_home = owner.attr("get")("home");
    std::string my_home = text_form(bound(m, "NODRIX_HOME"));
    if (py::bool_(their_home) && text_form(their_home) != my_home) {
        std::string who = py::bool_(user) ? text_form(user) : "another account";
        return py::str(head + " is owned by " + who + " (home " + text_form(their_home) + "), not you (home " + my_home +
                       "). " + tail);
    }
    return py::none();
}

py::object stale_server_version(py::handle port_arg) {
    long long port = nodrix::arg_int(port_arg, "port");
    return or_fallback(
        [&]() -> py::object {
            py::object installed = host_attr("nodrix_platform.core.paths", "installed_version")();
            py::object version = health_body(http_get(port, "/health")).attr("get")("version");
            if (!py::bool_(version) || !version.not_equal(installed)) return py::none();
            if (PyUnicode_Check(version.ptr()) && nodrix::utf8(version) == "unknown") return py::none();
            return py::str(version);
        },
        py::none());
}

}  // namespace

py::object call(py::handle m, const char *name) { return bound(m, name)(); }

bool on_windows() { return nodrix::utf8(host_attr("platform", "system")()) == "Windows"; }

py::object run_captured(std::initializer_list<py::object> argv, double timeout) {
    py::list args;
    for (const py::object &arg : argv) args.append(arg);
    return host_attr("subprocess", "run")(args, py::arg("capture_output") = true, py::arg("text") = true,
                                          py::arg("encoding") = "utf-8", py::arg("errors") = "replace",
                                          py::arg("timeout") = timeout);
}

long long netstat_listener(std::string_view output, long long port) {
    const std::string needle = ":" + std::to_string(port);
    size_t start = 0;
    while (start <= output.size()) {
        size_t end = output.find('\n', start);
        std::string_view line = output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.find(needle) != std::string_view::npos && line.find("LISTENING") != std::string_view::npos) {
            std::string_view trimmed = nodrix::trim_blanks(line);
            size_t cut = trimmed.find_last_of(" \t\n\v\f\r");
            auto pid = nodrix::parse_int(cut == std::string_view::npos ? trimmed : trimmed.substr(cut + 1));
            return pid ? *pid : -1;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return -1;
}

long long lsof_listener(std::string_view output) {
    std::string_view trimmed = nodrix::trim_blanks(output);
    if (trimmed.empty()) return -1;
    auto pid = nodrix::parse_int(trimmed.substr(0, trimmed.find_first_of(" \t\n\v\f\r")));
    return pid ? *pid : -1;
}

void register_probes(py::module_ &m) {
    py::handle module = m;
    m.def(
        "_server_port", [module]() { return server_port(module); },
        "The configured port of the solver server (hostprefs().port).");
    m.def(
        "_is_server_running", [module]() { return is_server_running(module); },
        "The PID of the process that listens on the server's port when something answers HTTP there "
        "(-1 when the PID cannot be found); None when nothing answers.");
    m.def(
        "_server_owner_conflict", [module](py::handle port) { return server_owner_conflict(module, port); },
        py::arg("port"),
        "A message when the server on `port` was started by another installation or account; None when it "
        "is ours or cannot tell.");
    m.def("_stale_server_version", &stale_server_version, py::arg("port"),
          "The version the server on `port` reports when it differs from the installed one; else None.");
}

}  // namespace daemonward
