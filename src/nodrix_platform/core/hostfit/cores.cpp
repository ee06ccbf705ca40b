// physical_cores: how many ranks a parallel solver run may start on this host.
#include "hostfit.hpp"

#include "nodrix/bind.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/lines.hpp"
#include "nodrix/proc.hpp"

#include <algorithm>
#include <climits>
#include <optional>
#include <string_view>
#include <vector>

namespace hostfit {

using nodrix::bound;

namespace {

// lscpu can print absurd numbers; saturating keeps the result what unbounded
// integers would give once it is capped by the logical count.
long long saturating_add(long long a, long long b) { return a > LLONG_MAX - b ? LLONG_MAX : a + b; }
long long saturating_mul(long long a, long long b) { return b != 0 && a > LLONG_MAX / b ? LLONG_MAX : a * b; }

// The digits after a line's first ":" (the whole line without one), read as
// one number: lscpu pads, and some locales group digits.
std::optional<long long> field_value(std::string_view line) {
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) line.remove_prefix(colon + 1);
    std::optional<long long> value;
    for (char c : line) {
        if (c < '0' || c > '9') continue;
        value = saturating_add(saturating_mul(value.value_or(0), 10), c - '0');
    }
    return value;
}

bool contains(std::string_view line, std::string_view label) { return line.find(label) != std::string_view::npos; }

// A report of several clusters prints "Core(s) per socket" once per cluster,
// so the per-socket counts add up; per-CPU core ids are never counted because
// clusters number their cores from zero each.
std::optional<long long> cores_stated(std::string_view text) {
    std::vector<long long> cores, sockets;
    for (std::string_view line : nodrix::split_lines(text)) {
        std::optional<long long> value = field_value(line);
        if (contains(line, "Core(s) per socket")) {
            if (value) cores.push_back(*value);
        } else if (contains(line, "Socket(s)")) {
            if (value) sockets.push_back(*value);
        }
    }
    if (cores.empty()) return std::nullopt;
    long long per_socket = 0;
    for (long long count : cores) per_socket = saturating_add(per_socket, count);
    long long socket_count = sockets.empty() ? 1 : *std::max_element(sockets.begin(), sockets.end());
    long long total = saturating_mul(per_socket, socket_count);
    if (total < 1) return std::nullopt;
    return total;
}

// A heterogeneous processor prints one line per cluster; the widest wins.
long long threads_stated(std::string_view text) {
    long long widest = 0;
    for (std::string_view line : nodrix::split_lines(text)) {
        if (!contains(line, "Thread(s) per core")) continue;
        widest = std::max(widest, field_value(line).value_or(0));
    }
    return widest == 0 ? 1 : widest;
}

py::object lscpu_text() {
    try {
        return nodrix::run_captured({"lscpu"}, PROGRAM_TIMEOUT_SECONDS, nodrix::Decoding::platform_default)
            .attr("stdout");
    } catch (py::error_already_set &err) {
        // Only a missing or failing tool falls back; an undecodable report is a real error.
        if (err.matches(PyExc_OSError) || err.matches(nodrix::host_attr(host::subprocess_subprocess_error))) {
            return py::none();
        }
        throw;
    }
}

py::object cores_from_lscpu(py::handle m) {
    py::object text = bound(m, "_lscpu_text")();
    if (text.is_none()) return py::none();
    std::optional<long long> cores = cores_stated(nodrix::utf8(text));
    return cores ? py::object(py::int_(*cores)) : py::object(py::none());
}

long long threads_per_core(py::handle m) {
    py::object text = bound(m, "_lscpu_text")();
    return text.is_none() ? 1 : threads_stated(nodrix::utf8(text));
}

long long logical_count() {
    py::object count = nodrix::host_attr(host::os_cpu_count)();
    long long logical = count.is_none() ? 0 : count.cast<long long>();
    return logical > 0 ? logical : 1;
}

long long physical_cores(py::handle m) {
    long long logical = logical_count();
    py::object cores = bound(m, "_cores_from_lscpu")();
    if (!cores.is_none()) return std::max(1LL, std::min(cores.cast<long long>(), logical));
    // Right only where every core carries the same number of threads.
    long long threads = std::max(1LL, bound(m, "_threads_per_core")().cast<long long>());
    return std::max(1LL, logical / threads);
}

}  // namespace

void register_cores(py::module_ &m) {
    m.def("_lscpu_text", &lscpu_text,
          "lscpu's standard output (possibly empty), or None when it cannot be run or times out after 5 s.");
    nodrix::def_on_module(m, "_cores_from_lscpu", &cores_from_lscpu,
                          "The physical cores lscpu states (\"Core(s) per socket\" summed over clusters, times the "
                          "largest \"Socket(s)\"), at least 1; None when it states none.");
    nodrix::def_on_module(m, "_threads_per_core", &threads_per_core,
                          "The largest \"Thread(s) per core\" lscpu reports, 1 when it cannot be told.");
    nodrix::def_on_module(m, "physical_cores", &physical_cores,
                          "How many processes a parallel solver run may start: the physical cores lscpu states, "
                          "capped by the logical processor count; without that, the logical count divided by "
                          "threads per core. Never below 1.");
}

}  // namespace hostfit
