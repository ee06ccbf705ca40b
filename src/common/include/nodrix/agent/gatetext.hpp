// Gate rows as an agent tool reports them to a model: a header, one line per
// passing, failing or not-run row, and an overall verdict of the report's
// own, which ignores the gate report's "all_passed". Pure C++.
#pragma once

#include "nodrix/gate/words.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace nodrix::agent {

// The three members of a gate row that the report reads, as text; a row
// without a text status has an empty one and prints nothing.
struct GateRowText {
    std::string status;
    std::string kpi;
    std::string message;
};

// The header line, the row lines, an empty line and "Overall: ALL PASS" or,
// once a row failed, "Overall: GATES FAILED"; lines joined by "\n", no final
// one. Rows of any status but PASS, FAIL and NOT RUN print nothing and leave
// the verdict alone, so a report with no failing row passes.
inline std::string gate_results_text(std::string_view header, const std::vector<GateRowText> &rows) {
    std::string out(header);
    bool failed = false;
    for (const GateRowText &row : rows) {
        if (row.status == gate::PASS) {
            out.append("\n  ").append(gate::PASS).append(": ").append(row.kpi);
        } else if (row.status == gate::FAIL) {
            out.append("\n  ").append(row.status).append(": ").append(row.kpi);
            if (!row.message.empty()) out.append(" \u2014 ").append(row.message);
            failed = true;
        } else if (row.status == gate::NOT_RUN) {
            out.append("\n  SKIP: ").append(row.kpi).append(" (not run)");
        }
    }
    out.append("\n\nOverall: ").append(failed ? "GATES FAILED" : "ALL PASS");
    return out;
}

}  // namespace nodrix::agent
