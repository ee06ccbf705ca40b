// What the agent tools share around a simulation run: its outcome as they
// read it, and the tool that assesses the last run against the product's
// targets. The tools reach the product and the last results only through the
// agent context's attributes ("platform", "vname", and the last result of
// each domain), read at each call; no type is checked, any object with them
// serves.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace nodrix::agent {
namespace py = pybind11;

// The result's "status" is "success".
bool run_succeeded(py::handle result);

// The text of the result's "error"; "unknown" when it has none.
std::string run_error(py::handle result);

// One domain's assessment tool. The texts are literals: the tool keeps them.
struct GateAssessment {
    const char *tool;         // the tool's name
    const char *domain;       // the key of the last result in the evaluation's results
    const char *last_result;  // the context attribute that holds the domain's last result
    bool only_domain_rows;    // keep only the rows whose "domain" is `domain`
    const char *no_result;    // the answer while the last result is None
    const char *no_rows;      // the answer when no row is kept
    const char *header;       // after the context's display name, on the first line
};

// A tool without parameters, bound to `ctx`: the product object's
// evaluate_gates(results={domain: last result}) rendered as the gate text
// (gatetext.hpp), or the answers of `how` for no result and no rows. Errors
// of the evaluation reach the caller.
py::object gate_assessment_tool(py::object ctx, const GateAssessment &how);

}  // namespace nodrix::agent
