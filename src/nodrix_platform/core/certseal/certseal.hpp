// Shared declarations of the solver-certificate concerns.
#pragma once

#include <pybind11/pybind11.h>

#include "nodrix/host.hpp"

namespace certseal {
namespace py = pybind11;

namespace host {
// The host's standard library, looked up at each call.
inline constexpr nodrix::HostName hmac_compare_digest{"hmac", "compare_digest"};
inline constexpr nodrix::HostName hmac_new{"hmac", "new"};
inline constexpr nodrix::HostName json_loads{"json", "loads"};
inline constexpr nodrix::HostName pathlib_path{"pathlib", "Path"};
inline constexpr nodrix::HostName secrets_token_bytes{"secrets", "token_bytes"};
inline constexpr nodrix::HostName time_time{"time", "time"};
// The key file is read and written through os calls, and the one-step file writer takes the module.
inline constexpr nodrix::HostModule os{"os"};
}  // namespace host

void register_secret(py::module_ &m);
void register_certificates(py::module_ &m);

}  // namespace certseal
