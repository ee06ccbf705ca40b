// Shared declarations of the solver-image concerns.
#pragma once

#include <pybind11/pybind11.h>

#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace imagewell {
namespace py = pybind11;

class LayerProgress;

void register_architecture(py::module_ &m);
void register_manifests(py::module_ &m);
void register_layer_plan(py::module_ &m);
void register_file_reads(py::module_ &m);
void register_progress(py::module_ &m);
void register_pull(py::module_ &m);

namespace host {
// The host facilities the module calls, looked up at each call.
inline constexpr nodrix::HostName platform_machine{"platform", "machine"};
inline constexpr nodrix::HostName json_loads{"json", "loads"};
inline constexpr nodrix::HostName os_environ{"os", "environ"};
inline constexpr nodrix::HostName tempfile_mkdtemp{"tempfile", "mkdtemp"};
inline constexpr nodrix::HostName subprocess_popen{"subprocess", "Popen"};
inline constexpr nodrix::HostName subprocess_completed_process{"subprocess", "CompletedProcess"};
inline constexpr nodrix::HostName subprocess_timeout_expired{"subprocess", "TimeoutExpired"};
inline constexpr nodrix::HostName subprocess_devnull{"subprocess", "DEVNULL"};
inline constexpr nodrix::HostName subprocess_stdout{"subprocess", "STDOUT"};
inline constexpr nodrix::HostName subprocess_pipe{"subprocess", "PIPE"};
inline constexpr nodrix::HostName threading_thread{"threading", "Thread"};
inline constexpr nodrix::HostName builtins_print{"builtins", "print"};
inline constexpr nodrix::HostName re_compile{"re", "compile"};
inline constexpr nodrix::HostName stat_s_isdir{"stat", "S_ISDIR"};
inline constexpr nodrix::HostName stat_s_imode{"stat", "S_IMODE"};
// The private configuration directory is checked and filled through many os calls.
inline constexpr nodrix::HostModule os{"os"};
}  // namespace host

// The entries of the registry's manifest of `image`, read through the
// module's `run_manifest_inspect`: the items of a JSON array, or the one JSON
// value. Nothing when the manifest cannot be read (a failed query, a time-out,
// a missing docker, invalid JSON or JSON nested too deep to parse, a value of
// the wrong type): unknown.
std::optional<py::list> manifest_entries(py::handle m, py::handle image, bool verbose);

// True when a platform's "os" member is the text "linux" exactly.
bool names_linux(py::handle os);

// True when the host str `image` can only be an image name (see references.hpp).
bool is_image_reference(py::handle image);

// True when the caught host error is the container tool's time-out or its
// absence from PATH: what every query answers as "unknown".
bool is_timeout_or_missing(const py::error_already_set &err);

// A number of seconds as the child-process facility takes it (any host number).
double seconds_arg(py::handle value, const char *name);

// The host's text of bytes decoded as UTF-8 with bad sequences replaced, as UTF-8.
std::string decode_replace(const char *data, size_t size);

// str(value).lower() of the host.
py::str lowered_text(py::handle value);

// A count as the host sees it: an int, or None.
py::object count_or_none(std::optional<long long> count);

// The UTF-8 of a host str as the module reads it: a lone surrogate is kept
// as itself, so nodrix::host_text gives the same str back.
inline nodrix::Utf8View kept_utf8(py::handle text) { return {text, nodrix::LoneSurrogates::keep}; }

// The aggregation of one pull attempt, from the constructor arguments of
// `_LayerProgress` (checked as it checks them).
LayerProgress progress_from(py::handle layer_count, py::handle total_bytes, py::handle layer_ids);

}  // namespace imagewell
