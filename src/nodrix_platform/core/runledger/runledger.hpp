// The run ledger's concerns as the module wires them, and what they look up.
#pragma once

#include <pybind11/pybind11.h>

#include "nodrix/host.hpp"

namespace runledger {
namespace py = pybind11;

// What the ledger looks up from its home module at each call. The datetime
// type, its UTC zone, the path type and the USD bindings are bound when the
// module loads (module.cpp) and read through the module's attributes.
namespace host {
inline constexpr nodrix::HostName run_dir{"nodrix_platform.core.run_store", "run_dir"};
inline constexpr nodrix::HostName extract_kpis{"nodrix_platform.schema", "extract_kpis"};
inline constexpr nodrix::HostName get_domain_schema{"nodrix_platform.core.solver", "get_domain_schema"};
inline constexpr nodrix::HostName canonical_json{"nodrix_platform.core.provenance", "_canonical_json"};
inline constexpr nodrix::HostName zoneinfo_zone_info{"zoneinfo", "ZoneInfo"};
inline constexpr nodrix::HostName os_environ{"os", "environ"};
inline constexpr nodrix::HostName builtins_open{"builtins", "open"};
}  // namespace host

void register_localtime(py::module_ &m);
void register_record(py::module_ &m);

}  // namespace runledger
