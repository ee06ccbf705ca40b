// Log rotation, server start and the ensure step run before each dispatch.
#include "daemonward.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/closing.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/lines.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/proc.hpp"
#include "nodrix/status.hpp"
#include "nodrix/textform.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace daemonward {

using nodrix::bound;
using nodrix::error_status;
using nodrix::host_attr;
using nodrix::status;
using nodrix::text_form;

namespace {

// Default max_bytes of rotate_log_file, so start_server's rotation happens at this size.
constexpr long long ROTATE_AT_BYTES = 20971520;  // 20 MiB
// At most this many trailing log lines are added to a failed start's error message.
constexpr size_t LOG_TAIL_LINES = 15;

// The start's status words besides the error.
constexpr std::string_view STARTED = "started";
// start_server returns these words as its status, and ensure_server compares the status field with
// them to pick its message.
constexpr std::string_view ALREADY_RUNNING = "already_running";

// Built on the host's own text of the path, so a name that is not UTF-8 still
// names the same file.
py::str numbered(const py::str &base, long long n) { return base + py::str("." + std::to_string(n)); }

void rotate_log_file(py::handle path, py::handle max_bytes_arg, py::handle keep_arg) {
    long long max_bytes = nodrix::arg_int(max_bytes_arg, "max_bytes");
    std::optional<long long> keep;
    // None for keep means no backup is ever deleted.
    if (!keep_arg.is_none()) keep = nodrix::arg_int(keep_arg, "keep");

    py::object exists = host_attr(host::os_path_exists);
    try {
        // A missing log, or one under max_bytes, is left alone; a 5 MiB log under the 20 MiB
        // default is not rotated.
        if (!exists(path).cast<bool>()) return;
        if (host_attr(host::os_path_getsize)(path).cast<long long>() < max_bytes) return;

        py::str base(path);
        long long oldest_to_shift = 0;
        if (keep) {
            if (exists(numbered(base, *keep)).cast<bool>()) host_attr(host::os_remove)(numbered(base, *keep));
            // With keep=3, path.3 is removed, then path.2 becomes path.3, path.1 becomes path.2,
            // and finally path becomes path.1.
            oldest_to_shift = *keep - 1;
        } else {
            // Shift only up to the first gap, so no backup is ever overwritten.
            long long free_slot = 1;
            while (exists(numbered(base, free_slot)).cast<bool>()) ++free_slot;
            // With path.1 and path.2 present and path.3 absent, free_slot ends at 3, so path.2
            // becomes path.3 and path.1 becomes path.2 before path becomes path.1.
            oldest_to_shift = free_slot - 1;
        }
        py::object rename = host_attr(host::os_rename);
        // Shifting from the highest number down frees each rename target before it is used.
        for (long long i = oldest_to_shift; i >= 1; --i) {
            if (exists(numbered(base, i)).cast<bool>()) rename(numbered(base, i), numbered(base, i + 1));
        }
        // This rename comes last, once slot 1 is empty; the next append-mode open then creates a
        // fresh log.
        rename(path, numbered(base, 1));
    } catch (py::error_already_set &err) {
        // Rotation is best effort: a file-system race or refusal must not stop the start.
        if (!err.matches(PyExc_OSError)) throw;
    }
}

std::string read_log_tail(py::handle log_path) {
    try {
        py::object file =
            host_attr(host::builtins_open)(log_path, "r", py::arg("encoding") = "utf-8", py::arg("errors") = "replace");
        nodrix::Closing closing(file);
        py::object text = file.attr("read")();
        closing.close();
        // The whole log is read and only its last fifteen lines kept, with undecodable bytes
        // replaced rather than raising.
        return nodrix::last_lines(nodrix::utf8(text), LOG_TAIL_LINES);
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_OSError)) throw;
        // A missing or unreadable log gives an empty tail, so the error message then carries none.
        return "";
    }
}

py::object spawn_server(py::handle m, py::handle log_path) {
    py::object root_of_workspace = host_attr(host::workspace_root);
    // A copy of the environment, so the child's variables leave this process's own untouched.
    py::dict env = py::dict(host_attr(host::os_environ));
    py::object root = root_of_workspace();
    // An explicit NODRIX_ROOT in the caller's environment wins over the workspace root.
    if (!env.contains("NODRIX_ROOT")) env["NODRIX_ROOT"] = py::str(root);
    // The installed package must serve, never a nodrix_platform folder in the caller's directory.
    env["PYTHONSAFEPATH"] = "1";

    py::list argv;
    argv.append(host_attr(host::sys_executable));
    for (const char *item : {"-m", "nodrix_platform.mcp.mcp_server", "--port"}) argv.append(item);
    argv.append(std::to_string(call(m, "_server_port").cast<long long>()));
    argv.append("--host");
    argv.append(py::str(bound(m, "hostprefs")().attr("host")));

    // Append mode keeps earlier output; the file can be closed here after Popen because the child
    // holds its own duplicated descriptors.
    py::object log = host_attr(host::builtins_open)(log_path, "a");
    nodrix::Closing closing(log);
    py::dict options;
    options["env"] = env;
    options["stdout"] = log;
    options["stderr"] = log;
    // A new session detaches the server from the terminal's process group, so signals sent to the
    // CLI's group, such as Ctrl+C, do not reach it.
    if (!nodrix::on_windows()) options["start_new_session"] = true;
    py::object child = host_attr(host::subprocess_popen)(argv, **options);
    closing.close();
    return child;
}

// A server that answers and was not started by this call: ours to use unless
// another installation or account owns it.
py::dict answering_server(py::handle m, py::handle pid) {
    // A foreign server yields an error status carrying the conflict message, rather than being
    // reported as running.
    py::object conflict = bound(m, "_server_owner_conflict")(call(m, "_server_port"));
    if (!conflict.is_none()) return error_status(conflict);
    return status(ALREADY_RUNNING,
                  {{"port", call(m, "_server_port")}, {"pid", py::reinterpret_borrow<py::object>(pid)}});
}

// Whether the server that answers is not `child`: starts racing each other
// all spawn a server, and each loser's child exits when it cannot take the
// port; a listener whose PID is known and another's tells the same sooner.
bool lost_the_port(py::handle child, py::handle listener) {
    // A child that has exited has lost; otherwise a known PID belonging to another process means
    // another start's server holds the port, and -1 cannot tell, so the child is taken as the
    // listener.
    if (!child.attr("poll")().is_none()) return true;
    long long pid = listener.cast<long long>();
    return pid >= 0 && pid != child.attr("pid").cast<long long>();
}

py::dict start_server(py::handle m) {
    py::object pid = call(m, "_is_server_running");
    // A server that already answers skips log rotation and the spawn entirely.
    if (!pid.is_none()) return answering_server(m, pid);

    py::object log_dir = nodrix::path_join(bound(m, "NODRIX_HOME"), "logs");
    host_attr(host::os_makedirs)(log_dir, py::arg("exist_ok") = true);
    py::object log_path = nodrix::path_join(log_dir, "mcp-server.log");
    // Rotation goes through the module attribute with its default size and unlimited backups,
    // before spawn_server opens the log for append.
    bound(m, "rotate_log_file")(log_path);

    py::object child = spawn_server(m, log_path);
    // With the defaults of 30 attempts every 0.5 seconds, the wait lasts up to about 15 seconds.
    long long attempts = bound(m, "_START_ATTEMPTS").cast<long long>();
    double interval = bound(m, "_START_POLL_SECONDS").cast<double>();
    for (long long attempt = 0; attempt < attempts; ++attempt) {
        nodrix::sleep_released(interval);
        py::object listener = call(m, "_is_server_running");
        if (!listener.is_none()) {
            if (lost_the_port(child, listener)) return answering_server(m, listener);
            return status(STARTED,
                          {{"port", call(m, "_server_port")}, {"pid", child.attr("pid")}, {"log", py::str(log_path)}});
        }
        // A child that exited while nothing answers ends the wait early instead of polling the
        // remaining attempts.
        if (!child.attr("poll")().is_none()) break;
    }

    // Joining as py::str keeps the host's own text of the log path in the message.
    py::str message = py::str("MCP server failed to start (check ") + py::str(log_path) + py::str(")");
    std::string tail = read_log_tail(log_path);
    if (!tail.empty()) message = message + py::str("\n" + tail);
    return error_status(message);
}

void say(const std::string &line) { py::print(py::str(line)); }

std::string field(py::handle result, std::string_view key) { return text_form(nodrix::lookup(result, key)); }

py::object ensure_server(py::handle m) {
    // A running server is checked first for a foreign owner, then for a version differing from
    // this install, before it is reused.
    if (!call(m, "_is_server_running").is_none()) {
        py::object conflict = bound(m, "_server_owner_conflict")(call(m, "_server_port"));
        if (!conflict.is_none()) {
            say("Could not use the MCP server: " + text_form(conflict));
            return error_status(conflict);
        }
        py::object stale = bound(m, "_stale_server_version")(call(m, "_server_port"));
        if (stale.is_none()) {
            return status(ALREADY_RUNNING, {{"port", call(m, "_server_port")}});
        }
        say("MCP server was running " + text_form(stale) + ", this CLI is newer \u2014 restarting it ...");
        py::object stopped = call(m, "stop_server");
        // Starting beside a server that would not stop would only report its port as ours.
        if (field(stopped, nodrix::STATUS_KEY) == nodrix::ERROR_WORD) {
            say("Could not use the MCP server: " + field(stopped, nodrix::ERROR_KEY));
            return stopped;
        }
        py::object result = call(m, "start_server");
        std::string word = field(result, nodrix::STATUS_KEY);
        // Any other status from the restart is returned without a message here.
        if (word == STARTED || word == ALREADY_RUNNING)
            say("MCP server ready on port " + std::to_string(call(m, "_server_port").cast<long long>()) + ".");
        return result;
    }

    std::string port = std::to_string(call(m, "_server_port").cast<long long>());
    say("MCP server not running \u2014 starting it on port " + port + " ...");
    py::object result = call(m, "start_server");
    std::string word = field(result, nodrix::STATUS_KEY);
    if (word == STARTED) {
        say("MCP server ready (pid " + field(result, "pid") + ", log " + field(result, "log") +
            "). Running in the background.");
    } else if (word == ALREADY_RUNNING) {
        // This is the path taken when a server started answering between the check above and
        // start_server's own check, or when another start won the port.
        say("MCP server active on port " + port);
    } else {
        say("Could not start the MCP server: " + field(result, nodrix::ERROR_KEY));
        say("Start it manually with: nodrix mcp start");
    }
    return result;
}

}  // namespace

void register_start(py::module_ &m) {
    // These are module attributes so the wait can be tuned on the module; start_server reads them
    // at each call.
    m.attr("_START_ATTEMPTS") = 30;
    m.attr("_START_POLL_SECONDS") = 0.5;

    // keep defaults to None, so the start's rotation never deletes a backup.
    m.def("rotate_log_file", &rotate_log_file, py::arg("path"), py::arg("max_bytes") = ROTATE_AT_BYTES,
          py::arg("keep") = py::none(),
          "Rotate `path` when it has reached `max_bytes`: path.1 is the newest backup, higher numbers are "
          "older; with `keep`, path.<keep> is deleted first, without it nothing is deleted. File-system "
          "errors end the rotation silently.");
    nodrix::def_on_module(m, "start_server", &start_server,
                          "Start the solver server in the background, its output appended to the rotated log, "
                          "and wait until it answers. Returns the server status mapping.");
    nodrix::def_on_module(m, "ensure_server", &ensure_server,
                          "Make sure a usable solver server of this installation and version answers, starting "
                          "or restarting it as needed, and print what was done.");
}

}  // namespace daemonward
