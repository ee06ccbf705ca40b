// Server stop with escalation, and the stop of the server's solver containers.
#include "daemonward.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/fallback.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/lines.hpp"
#include "nodrix/proc.hpp"
#include "nodrix/status.hpp"

#include <chrono>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace daemonward {

using nodrix::bound;
using nodrix::error_status;
using nodrix::host_attr;
using nodrix::status;

namespace {

// Whether process `pid` still exists, without disturbing it.
bool alive(long long pid) {
#ifdef _WIN32
    // Windows has no null signal: os.kill would terminate the process.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return false;
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
#else
    // A server this process started and that has exited stays a zombie until
    // reaped, and a zombie still answers the null signal.
    try {
        py::tuple reaped = host_attr(host::os_waitpid)(pid, host_attr(host::os_wnohang));
        if (reaped[0].cast<long long>() != 0) return false;
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_ChildProcessError)) throw;
    }
    try {
        host_attr(host::os_kill)(pid, 0);
        return true;
    } catch (py::error_already_set &err) {
        if (err.matches(PyExc_ProcessLookupError) || err.matches(PyExc_PermissionError)) return false;
        throw;
    }
#endif
}

// Polls until the process is gone or `seconds` have passed; true when it is gone.
// The deadline is on the monotonic clock, so a step of the wall clock can
// neither stretch the wait nor cut the grace period short.
bool wait_gone(py::handle m, long long pid, double seconds) {
    double interval = bound(m, "_STOP_POLL_SECONDS").cast<double>();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline && alive(pid)) nodrix::sleep_released(interval);
    return !alive(pid);
}

py::object stop_server(py::handle m) {
    py::object found = call(m, "_is_server_running");
    if (found.is_none()) return status("not_running");
    long long pid = found.cast<long long>();
    if (pid == -1) return error_status("MCP server running but PID unknown");

    // Only our own server is ever signalled: a listener of another install or account is left alone.
    py::object conflict = bound(m, "_server_owner_conflict")(call(m, "_server_port"));
    if (!conflict.is_none()) return error_status(conflict);

    try {
        host_attr(host::os_kill)(pid, host_attr(host::signal_sigterm));
    } catch (py::error_already_set &err) {
        if (err.matches(PyExc_ProcessLookupError)) return status("not_running");
        if (err.matches(PyExc_PermissionError)) return error_status("Cannot kill PID " + std::to_string(pid));
        throw;
    }

    if (!wait_gone(m, pid, bound(m, "_STOP_GRACE_SECONDS").cast<double>())) {
        // A kill that failed shows as the process still being there below.
        nodrix::or_fallback([&] { return bound(m, "_force_kill")(pid); }, py::none());
        if (!wait_gone(m, pid, bound(m, "_KILL_WAIT_SECONDS").cast<double>())) {
            return error_status("MCP server (PID " + std::to_string(pid) +
                                ") did not exit after SIGTERM and force-kill");
        }
    }
    return status("stopped", {{"pid", found}});
}

void force_kill(py::handle pid_arg) {
    long long pid = nodrix::arg_int(pid_arg, "pid");
    if (nodrix::on_windows()) {
        const std::string target = std::to_string(pid);
        nodrix::run_captured({"taskkill", "/F", "/PID", target.c_str()}, 10);
        return;
    }
    host_attr(host::os_kill)(pid, host_attr(host::signal_sigkill));
}

py::list stop_running_solvers() {
    return nodrix::or_fallback(
               [] {
                   py::object listing = nodrix::run_captured(
                       {"docker", "ps", "--filter", "name=nodrix-solver", "--format", "{{.Names}}", "--no-trunc"}, 5);
                   const std::string output = nodrix::utf8(listing.attr("stdout"));
                   py::list names;
                   for (std::string_view name : nodrix::listed_lines(output))
                       names.append(py::str(name.data(), name.size()));
                   if (py::len(names) == 0) return names;

                   py::list argv;
                   for (const char *item : {"docker", "stop", "--time", "5"}) argv.append(item);
                   for (py::handle name : names) argv.append(name);
                   // Discarded rather than captured: nothing reads the stop's output.
                   py::object devnull = host_attr(host::subprocess_devnull);
                   host_attr(host::subprocess_run)(argv, py::arg("stdout") = devnull, py::arg("stderr") = devnull,
                                                   py::arg("timeout") = 10);
                   return names;
               },
               py::list())
        .cast<py::list>();
}

}  // namespace

void register_stop(py::module_ &m) {
    m.attr("_STOP_GRACE_SECONDS") = 10.0;
    m.attr("_KILL_WAIT_SECONDS") = 5.0;
    m.attr("_STOP_POLL_SECONDS") = 0.25;

    nodrix::def_on_module(m, "stop_server", &stop_server,
                          "Stop the solver server that listens on the configured port: SIGTERM, a 10-second grace "
                          "period, then a force kill and 5 seconds more. Returns the server status mapping.");
    m.def("_force_kill", &force_kill, py::arg("pid"),
          "Kill process `pid` outright: taskkill /F on Windows, SIGKILL elsewhere. Errors pass to the caller.");
    m.def("stop_running_solvers", &stop_running_solvers,
          "Stop every container whose name holds \"nodrix-solver\"; returns the names asked to stop, an empty "
          "list when the container tool fails.");
}

}  // namespace daemonward
