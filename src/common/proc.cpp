/*
 * Runs external commands through the host's subprocess.run with output captured and a timeout,
 * optionally in a directory, with an environment, or decoded as text; exited_ok and on_windows
 * read results.
 */
#include "nodrix/hosttext.hpp"
#include "nodrix/proc.hpp"

#include "nodrix/host.hpp"

namespace nodrix {

namespace {

namespace host {
inline constexpr HostName subprocess_run{"subprocess", "run"};
inline constexpr HostName platform_system{"platform", "system"};
}  // namespace host

py::list command_of(std::initializer_list<const char *> argv) {
    py::list command;
    for (const char *part : argv) command.append(part);
    return command;
}

// cwd and env are left out when None, so the call reads as it always did to a
// stand-in for subprocess.run.
py::object run_in(py::handle cwd, py::handle env, const py::list &argv, double timeout, Decoding decoding) {
    py::dict options;
    options["capture_output"] = true;
    // Any decoding other than none asks for text output; utf8_replace also fixes UTF-8 and
    // replaces undecodable bytes instead of raising.
    if (decoding != Decoding::none) options["text"] = true;
    if (decoding == Decoding::utf8_replace) {
        options["encoding"] = "utf-8";
        options["errors"] = "replace";
    }
    // subprocess.run raises TimeoutExpired when the command runs past this many seconds.
    options["timeout"] = timeout;
    if (!cwd.is_none()) options["cwd"] = cwd;
    if (!env.is_none()) options["env"] = env;
    // A nonzero exit does not raise here, since check keeps its default; callers read it through
    // exited_ok.
    return host_attr(host::subprocess_run)(argv, **options);
}

}  // namespace

py::object run_captured(const py::list &argv, double timeout, Decoding decoding) {
    return run_in(py::none(), py::none(), argv, timeout, decoding);
}

py::object run_captured(const py::list &argv, double timeout, py::handle env, Decoding decoding) {
    return run_in(py::none(), env, argv, timeout, decoding);
}

py::object run_captured(std::initializer_list<const char *> argv, double timeout, Decoding decoding) {
    return run_captured(command_of(argv), timeout, decoding);
}

py::object run_captured_in(py::handle cwd, std::initializer_list<const char *> argv, double timeout,
                           Decoding decoding) {
    return run_in(cwd, py::none(), command_of(argv), timeout, decoding);
}

// Any return code other than 0, including a negative one, answers false.
bool exited_ok(py::handle completed) { return py::object(completed.attr("returncode")).equal(py::int_(0)); }

bool on_windows() { return utf8(host_attr(host::platform_system)()) == "Windows"; }

}  // namespace nodrix
