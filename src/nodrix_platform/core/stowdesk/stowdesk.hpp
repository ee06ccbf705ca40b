// Shared declarations of the save step's concerns: the status line and the
// save request's common parts.
#pragma once

#include <pybind11/pybind11.h>

#include "nodrix/host.hpp"

#include <string>

namespace stowdesk {
namespace py = pybind11;

// What the save step looks up from its home module at each call: loading
// binds only the console and its style name (module.cpp).
namespace host {
inline constexpr nodrix::HostName SolverMCPClient{"nodrix_platform.mcp.mcp_client", "SolverMCPClient"};
inline constexpr nodrix::HostName extract_kpis{"nodrix_platform.schema", "extract_kpis"};
inline constexpr nodrix::HostName get_domain_schema{"nodrix_platform.core.solver", "get_domain_schema"};
inline constexpr nodrix::HostName get_solver_config{"nodrix_platform.core.solver", "get_solver_config"};
inline constexpr nodrix::HostName build_provenance_record{"nodrix_platform.core.provenance", "build_provenance_record"};
inline constexpr nodrix::HostName verify_solver_cert{"nodrix_platform.core.certseal", "verify_solver_cert"};
inline constexpr nodrix::HostName hostprefs{"nodrix_platform.core.hostprefs", "hostprefs"};
inline constexpr nodrix::HostName target_src_current{"nodrix_platform.core.twinstage", "target_src_current"};
inline constexpr nodrix::HostName builtins_input{"builtins", "input"};
inline constexpr nodrix::HostName builtins_int{"builtins", "int"};
inline constexpr nodrix::HostName builtins_print{"builtins", "print"};
inline constexpr nodrix::HostName rich_markup_escape{"rich.markup", "escape"};
inline constexpr nodrix::HostName pathlib_path{"pathlib", "Path"};
}  // namespace host

void register_save(py::module_ &m);
void register_refresh(py::module_ &m);

// Prints "  │ <message>" (a blank line above it for a header) with the bar in
// the header style. `message` is console markup: outside texts go in through
// escaped().
void print_status(py::handle m, const std::string &message, bool header = false);

// The text form of an outside value, escaped so the console prints it as it
// stands (an error text holding "[/...]" would otherwise abort the print).
std::string escaped(py::handle value);

// The product name of a save request: the directory that holds the root file.
py::object product_name_of(py::handle product);

// The solver of a result: its "executor_id" when true, else its "solver" ("").
py::object solver_of(py::handle result);

// The domain schema from the registry, an empty mapping when it has none.
py::object domain_schema(py::handle get_domain_schema, py::handle domain);

// The KPI values that the extraction finds in the result for the schema's KPIs.
py::object extract_domain_kpis(py::handle extract_kpis, py::handle result, py::handle schema);

}  // namespace stowdesk
