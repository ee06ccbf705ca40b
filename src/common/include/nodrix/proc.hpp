// Short-lived child processes, run through the host's subprocess module so
// that its results and errors (CompletedProcess, TimeoutExpired,
// FileNotFoundError) are the host's own, and a test can put a fake program on
// PATH or a stand-in for subprocess.run in place.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>

namespace nodrix {
namespace py = pybind11;

// How a child's captured output is decoded.
enum class Decoding {
    utf8_replace,      // UTF-8 with bad bytes replaced: the container tool, netstat, lsof, git
    platform_default,  // the platform's default encoding: the hardware tools
    none,              // bytes, taken whole: file contents the caller decodes itself
};

// subprocess.run(argv, capture_output=True, text=True, timeout=timeout, ...):
// the exit status is left to the caller.
py::object run_captured(const py::list &argv, double timeout, Decoding decoding = Decoding::utf8_replace);
py::object run_captured(std::initializer_list<const char *> argv, double timeout,
                        Decoding decoding = Decoding::utf8_replace);

// The same run with `env` as the child's whole environment (None: the caller's).
py::object run_captured(const py::list &argv, double timeout, py::handle env,
                        Decoding decoding = Decoding::utf8_replace);

// The same, run in directory `cwd` (a host path or text; None for the current one).
py::object run_captured_in(py::handle cwd, std::initializer_list<const char *> argv, double timeout,
                           Decoding decoding = Decoding::utf8_replace);

// True when a finished run's exit status (its returncode) is 0.
bool exited_ok(py::handle completed);

// True when the host reports Windows (platform.system()); asked at each call.
bool on_windows();

}  // namespace nodrix
