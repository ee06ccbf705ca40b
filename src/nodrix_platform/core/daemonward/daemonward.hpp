// Shared declarations of the server lifecycle's concerns.
#pragma once

#include <pybind11/pybind11.h>

#include "nodrix/host.hpp"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace daemonward {
namespace py = pybind11;

void register_probes(py::module_ &m);
void register_start(py::module_ &m);
void register_stop(py::module_ &m);

// A module function looked up at call time, so the host (and tests) can put a
// stand-in in its place.
py::object call(py::handle m, const char *name);

// True when the host reports Windows; asked at each call.
bool on_windows();

// subprocess.run with the output captured as UTF-8 text (bad bytes replaced).
py::object run_captured(std::initializer_list<py::object> argv, double timeout);

// Calls `body`; an ordinary host error (Exception, not KeyboardInterrupt)
// becomes `fallback`.
template <typename Body>
py::object or_fallback(Body &&body, py::object fallback) {
    try {
        return body();
    } catch (py::error_already_set &err) {
        if (!nodrix::error_is(err, PyExc_Exception)) throw;
        return fallback;
    }
}

// The PID on the first netstat line that holds ":<port>" and "LISTENING";
// -1 when no line matches or its last field is no integer.
long long netstat_listener(std::string_view output, long long port);

// The first field of lsof's -t output; -1 when there is none or it is no integer.
long long lsof_listener(std::string_view output);

// The non-empty lines of a container listing, after trimming the whole output.
std::vector<std::string> listed_names(std::string_view output);

// The last `count` lines of a text, joined with "\n".
std::string last_lines(std::string_view text, size_t count);

}  // namespace daemonward
