// Shared declarations of the solver-vetting concerns.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nodrix/host.hpp"

namespace hostfit {
namespace py = pybind11;

void register_cores(py::module_ &m);
void register_probe(py::module_ &m);
void register_gate(py::module_ &m);
void register_overrides(py::module_ &m);

constexpr long long MEBIBYTE = 1048576;

// Every hardware command gets the same bound, so a hung tool costs at most this.
constexpr double PROGRAM_TIMEOUT_SECONDS = 5;

// subprocess.run(argv, capture_output=True, text=True, timeout=5): output in
// the platform's default encoding, exit status left to the caller.
py::object run_program(std::initializer_list<const char *> argv);

// Python's floor division for a non-negative divisor.
long long floor_div(long long value, long long divisor);

// The lines of a text. Line feed, carriage return and both together always
// break a line; with all_boundaries also the host's other line separators
// (\v, \f, \x1c-\x1e, U+0085, U+2028, U+2029), as str.splitlines() does.
std::vector<std::string_view> split_lines(std::string_view text, bool all_boundaries);

// The fields of a text split at runs of ASCII whitespace.
std::vector<std::string_view> split_fields(std::string_view text);

// Absorb the host's ordinary errors (Exception and below) of a best-effort
// step, giving None; interrupts and exits still leave.
template <typename Step>
py::object guarded(Step &&step) {
    try {
        return step();
    } catch (py::error_already_set &err) {
        if (nodrix::error_is(err, PyExc_Exception)) return py::none();
        throw;
    } catch (py::builtin_exception &) {
        return py::none();
    }
}

}  // namespace hostfit
