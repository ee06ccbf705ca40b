// Expected failures are values: the status mappings that operations answer.
//
// Every status mapping in the system is made here, so "failures are values"
// reads the same everywhere:
//   nodrix::status("stopped", {{"pid", pid}})     -> {"status": "stopped", "pid": pid}
//   nodrix::error_status("MCP server failed ...") -> {"status": "error", "error": "..."}
// Misuse is not a status: it raises (nodrix/errors.hpp).
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string_view>
#include <utility>

namespace nodrix {
namespace py = pybind11;

// The keys of a status mapping, its error word, and the status words of a
// run's result that say the run succeeded.
inline constexpr std::string_view STATUS_KEY = "status";
inline constexpr std::string_view ERROR_KEY = "error";
inline constexpr std::string_view ERROR_WORD = "error";
inline constexpr std::string_view SUCCESS_WORD = "success";
inline constexpr std::string_view OK_WORD = "ok";

// A run's result is a status mapping too; the keys of it that the save, the
// gates and the agent tools read besides its status.
inline constexpr std::string_view CONVERGED_KEY = "converged";
inline constexpr std::string_view PROVENANCE_KEY = "provenance";
inline constexpr std::string_view RUN_ID_KEY = "run_id";

using StatusField = std::pair<std::string_view, py::object>;

// {"status": word, <fields in the order given>}.
py::dict status(std::string_view word, std::initializer_list<StatusField> fields = {});

// {"status": "error", "error": message}.
py::dict error_status(py::handle message);
py::dict error_status(std::string_view message);

}  // namespace nodrix
