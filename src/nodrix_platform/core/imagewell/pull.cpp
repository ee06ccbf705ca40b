// The image pull: the decision, the plan, one attempt, and one anonymous
// retry after a refused login. An attempt runs `docker pull` on a
// pseudo-terminal (where the tool draws per-layer byte progress) or a pipe,
// and is bounded by the child's silence (the time its reader waits on it with
// nothing arriving), not by total time nor by the time the callbacks take.
#include "imagewell.hpp"

#include "attempt.hpp"
#include "cleaning.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/classes.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/textform.hpp"

#include <algorithm>
#include <chrono>
#include <memory>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace imagewell {

using nodrix::bound;
using nodrix::host_attr;

namespace {

py::object pull_result(py::handle m, bool ok, const std::string &detail = "") {
    return bound(m, "PullResult")(ok, nodrix::decoded_text(detail));
}

py::object callable_or_none(py::handle value, const char *name) {
    if (!value.is_none() && !PyCallable_Check(value.ptr())) nodrix::raise_arg_type(name, "callable", value);
    return py::reinterpret_borrow<py::object>(value);
}

std::string with_note(std::string detail, const std::string &note) {
    if (note.empty()) return detail;
    if (detail.empty()) return note;
    return detail + "\n" + note;
}

// What one attempt found: docker's verdict and its own text (the failure
// text, the stall, a missing docker) apart from the note of an echo or
// callback that raised, so that only docker's words decide a retry.
struct Outcome {
    bool ok = false;
    std::string docker_detail;
    std::string hook_failure;
};

// A success has no detail, whatever a hook did; a failure's text is docker's,
// then the note.
py::object pull_result(py::handle m, const Outcome &outcome) {
    if (outcome.ok) return pull_result(m, true);
    return pull_result(m, false, with_note(outcome.docker_detail, outcome.hook_failure));
}

Outcome docker_missing() { return {false, "Docker not found", ""}; }

void close_fd(int fd) {
#ifndef _WIN32
    ::close(fd);
#else
    (void)fd;
#endif
}

struct Bounds {
    long long stall;  // seconds of silence
    double poll;      // seconds between looks
    double grace;     // seconds the reader is given once the child is killed or gone
};

void check_signals() {
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

// Waits up to `seconds` for the reader's end, in slices of the poll period so
// that Ctrl-C ends the wait at once; true once the reader has ended.
bool wait_reader(Attempt &attempt, double seconds, const Bounds &bounds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
        bool ended = attempt.wait_ended(std::clamp(left, 0.0, bounds.poll));
        check_signals();
        if (ended || left <= bounds.poll) return ended;
    }
}

// The caller gives up on the reader, and waits for the line it may be
// handling, however long its callbacks take (Ctrl-C ends the wait), so no
// callback runs once the pull has returned and the next attempt's never
// overlap it.
void give_up(Attempt &attempt, const Bounds &bounds) {
    attempt.abandon();
    for (;;) {
        bool ended = attempt.wait_ended(bounds.poll);
        check_signals();
        if (ended) return;
    }
}

// Waits for a killed child's exit without letting it hold the caller.
void reap(py::handle proc, double grace) {
    try {
        proc.attr("wait")(py::arg("timeout") = grace);
    } catch (py::error_already_set &err) {
        if (!err.matches(host_attr(host::subprocess_timeout_expired))) throw;
    }
}

// The child is killed and the reader given up on, while an error is on its
// way to the caller; an error here would only hide that one.
void stop_attempt(py::handle proc, Attempt &attempt, double grace) noexcept {
    attempt.abandon();
    try {
        proc.attr("kill")();
        // Only a line being handled is finished.
        attempt.wait_ended(grace);
        reap(proc, grace);
    } catch (...) {
    }
}

Outcome stalled(py::handle proc, Attempt &attempt, const Bounds &bounds) {
    proc.attr("kill")();
    // What the killed child left is read within the grace.
    if (!wait_reader(attempt, bounds.grace, bounds)) give_up(attempt, bounds);
    reap(proc, bounds.grace);
    return {false, stall_text(bounds.stall), attempt.hook_failure()};
}

bool has_exited(py::handle proc) { return !proc.attr("poll")().is_none(); }

// Polls until the output ends and the child exits; kills the child once the
// reader has waited `bounds.stall` seconds on it with nothing arriving.
Outcome supervise(py::handle proc, Attempt &attempt, py::handle reader, const Bounds &bounds) {
    py::object code;
    try {
        bool exited = false;
        for (;;) {
            bool ended = attempt.wait_ended(bounds.poll);
            check_signals();
            if (!ended && has_exited(proc)) {
                exited = true;
                break;
            }
            if (attempt.silence() > bounds.stall) return stalled(proc, attempt, bounds);
            if (ended) break;
        }
        if (exited) {
            // A helper the child started may still hold its output open, so
            // the end of the output may never come. All the child wrote is
            // handled, however long the callbacks take, and then its exit
            // status decides: a child that is gone has not stalled.
            attempt.mark_child_exited();
            for (;;) {
                bool handled = attempt.wait_exit_output_handled(bounds.poll);
                check_signals();
                if (handled) break;
            }
            // Output after that is a helper's: it is read within the grace.
            if (!wait_reader(attempt, bounds.grace, bounds)) give_up(attempt, bounds);
        }
        // The output has ended; the exit is bounded by the same silence.
        for (;;) {
            try {
                code = proc.attr("wait")(py::arg("timeout") = bounds.poll);
                break;
            } catch (py::error_already_set &err) {
                if (!err.matches(host_attr(host::subprocess_timeout_expired))) throw;
            }
            if (attempt.silence() > bounds.stall) return stalled(proc, attempt, bounds);
        }
    } catch (...) {
        stop_attempt(proc, attempt, bounds.grace);
        throw;
    }
    if (attempt.wait_ended(0)) reader.attr("join")(bounds.grace);
    if (code.equal(py::int_(0))) return {true, "", attempt.hook_failure()};
    return {false, failure_text(attempt.tail()), attempt.hook_failure()};
}

Outcome terminal_attempt(py::handle m, const py::list &argv, py::handle env, const std::shared_ptr<Attempt> &attempt,
                         const Bounds &bounds) {
    py::tuple ends = bound(m, "pty").attr("openpty")();
    int master = ends[0].cast<int>();
    int slave = ends[1].cast<int>();
    py::object proc;
    try {
        proc = host_attr(host::subprocess_popen)(argv, py::arg("stdin") = host_attr(host::subprocess_devnull),
                                                 py::arg("stdout") = slave, py::arg("stderr") = slave,
                                                 py::arg("close_fds") = true, py::arg("env") = env);
    } catch (py::error_already_set &err) {
        close_fd(master);
        close_fd(slave);
        if (err.matches(PyExc_FileNotFoundError)) return docker_missing();
        throw;
    }
    // Without the caller's copy, reading the master end ends when the child's side is gone.
    close_fd(slave);
    attempt->touch();
    py::object reader;
    try {
        reader = start_terminal_reader(attempt, master);
    } catch (...) {
        stop_attempt(proc, *attempt, bounds.grace);
        throw;
    }
    return supervise(proc, *attempt, reader, bounds);
}

Outcome pipe_attempt(const py::list &argv, py::handle env, const std::shared_ptr<Attempt> &attempt,
                     const Bounds &bounds) {
    py::object proc;
    try {
        proc = host_attr(host::subprocess_popen)(argv, py::arg("stdin") = host_attr(host::subprocess_devnull),
                                                 py::arg("stdout") = host_attr(host::subprocess_pipe),
                                                 py::arg("stderr") = host_attr(host::subprocess_stdout),
                                                 py::arg("env") = env);
    } catch (py::error_already_set &err) {
        if (err.matches(PyExc_FileNotFoundError)) return docker_missing();
        throw;
    }
    attempt->touch();
    py::object reader;
    try {
        reader = start_pipe_reader(attempt, proc.attr("stdout"));
    } catch (...) {
        stop_attempt(proc, *attempt, bounds.grace);
        throw;
    }
    return supervise(proc, *attempt, reader, bounds);
}

Bounds bounds_of(py::handle m, long long stall) {
    return {stall, bound(m, "_POLL_SECONDS").cast<double>(), bound(m, "_KILL_GRACE_SECONDS").cast<double>()};
}

// What every attempt of one pull is given, checked; each attempt has a child
// environment of its own.
struct Request {
    py::list argv;
    Bounds bounds;
    py::object on_progress;
    py::object on_layers;
    bool echo;
    py::object plan;  // image_layer_plan's answer, or None
};

Outcome run_attempt(py::handle m, const Request &request, py::handle env) {
    py::object none = py::none();
    const py::object &plan = request.plan;
    LayerProgress progress = nodrix::truthy(plan)
                                 ? progress_from(plan[py::int_(0)], plan[py::int_(1)], plan[py::int_(2)])
                                 : progress_from(none, none, none);
    auto attempt = std::make_shared<Attempt>(request.echo, request.on_progress, request.on_layers, std::move(progress));
    if (nodrix::truthy(bound(m, "_HAVE_PTY"))) return terminal_attempt(m, request.argv, env, attempt, request.bounds);
    return pipe_attempt(request.argv, env, attempt, request.bounds);
}

py::object pull_once(py::handle m, py::handle argv_arg, py::handle timeout, py::handle on_progress, py::handle echo,
                     py::handle on_layers, py::handle plan, py::handle env_arg) {
    py::list argv = nodrix::arg_list(argv_arg, "argv");
    Bounds bounds = bounds_of(m, nodrix::arg_int(timeout, "timeout"));
    py::object progress_cb = callable_or_none(on_progress, "on_progress");
    py::object layers_cb = callable_or_none(on_layers, "on_layers");
    bool echoing = nodrix::truthy(echo);
    py::object env = nodrix::arg_dict_or_none(env_arg, "env");
    Request request{argv, bounds, progress_cb, layers_cb, echoing, py::reinterpret_borrow<py::object>(plan)};
    return pull_result(m, run_attempt(m, request, env));
}

py::object pull_image(py::handle m, py::handle image_arg, py::handle timeout_arg, py::handle on_progress,
                      py::handle on_layers, py::handle echo) {
    py::str image = nodrix::arg_str(image_arg, "image");
    long long timeout = nodrix::arg_int(timeout_arg.is_none() ? bound(m, "_STALL_SECONDS") : timeout_arg, "timeout");
    py::object progress_cb = callable_or_none(on_progress, "on_progress");
    py::object layers_cb = callable_or_none(on_layers, "on_layers");
    bool echoing = nodrix::truthy(echo);
    // A reference that is not an image name never reaches docker, where it could read as an option.
    if (!is_image_reference(image)) return pull_result(m, false, "invalid image reference: " + nodrix::quoted(image));

    py::tuple decision = bound(m, "resolve_pull")(image);
    py::object flags = decision[0];
    py::object refusal = decision[1];
    if (nodrix::truthy(refusal)) return bound(m, "PullResult")(false, refusal);

    py::list argv;
    argv.append("docker");
    argv.append("pull");
    for (py::handle flag : flags) argv.append(flag);
    argv.append(image);
    py::object plan = bound(m, "image_layer_plan")(image);
    Request request{argv, bounds_of(m, timeout), progress_cb, layers_cb, echoing, plan};

    Outcome first = run_attempt(m, request, py::none());
    // Docker's words alone show a refused login, never a callback's error.
    if (first.ok || !shows_rejected_credentials(first.docker_detail)) return pull_result(m, first);

    // Every solver image is public: a refused login is retried once with none.
    py::object anonymous = bound(m, "_anonymous_docker_config")();
    if (!nodrix::truthy(anonymous)) return pull_result(m, first);
    py::object env = host_attr(host::os_environ).attr("copy")();
    env["DOCKER_CONFIG"] = anonymous;
    Outcome second = run_attempt(m, request, env);
    return pull_result(m, second.ok ? second : first);
}

}  // namespace

void register_pull(py::module_ &m) {
    nodrix::make_record(m, "PullResult", {nodrix::field("ok"), nodrix::field("detail", py::str(""))},
                        "The outcome of one image pull: ok, and the reason when it failed.", true);
    m.attr("_STALL_SECONDS") = 900;
    m.attr("_POLL_SECONDS") = 1.0;
    m.attr("_KILL_GRACE_SECONDS") = 5.0;

    nodrix::def_on_module(m, "pull_image", &pull_image, py::arg("image"), py::kw_only(),
                          py::arg_v("timeout", py::none(), "900"), py::arg("on_progress") = py::none(),
                          py::arg("on_layers") = py::none(), py::arg("echo") = false,
                          "Pull the image for the host's architecture. `timeout` bounds docker's silence (whole "
                          "seconds), not the duration nor the time the echo and callbacks take: a callback is "
                          "waited for however long it runs. `on_progress(percent)` and `on_layers(finished, "
                          "planned)` are called on the pull's reader thread; with `echo`, each cleaned line of "
                          "docker's output is printed. A refused login that docker's output shows is retried once "
                          "anonymously. Returns a PullResult: an empty detail on success; on failure docker's last "
                          "lines, then the error of an echo or callback that raised, each cut to a bounded length.");
    nodrix::def_on_module(m, "_pull_once", &pull_once, py::arg("argv"), py::kw_only(), py::arg("timeout"),
                          py::arg("on_progress"), py::arg("echo"), py::arg("on_layers") = py::none(),
                          py::arg("plan") = py::none(), py::arg("env") = py::none(),
                          "One pull attempt: runs `argv` on a pseudo-terminal (or a pipe where there is none), "
                          "reads its output on a daemon thread and kills it after `timeout` seconds without "
                          "output, not counting the time the echo and callbacks take. Once the child has exited, "
                          "all it wrote is read and handled; what a helper it "
                          "left behind writes after that is read within a short grace, and the exit status "
                          "decides: a success has an empty detail, a failure gives docker's last lines and then the "
                          "error of an echo or callback that raised. No callback runs once it has returned. `env`, "
                          "when given, is the child's "
                          "whole environment.");
}

}  // namespace imagewell
