// How the run_simulation schema words each registered solver: a brief phrase
// for the tool's description, a parameter phrase for its "solver" parameter.
// Pure C++.
#pragma once

#include <string>

namespace aero {

// What the wording reads of a solver summary, as text.
struct SolverWording {
    std::string alias;
    std::string name;
    bool gpu = false;  // "gpu" is true
    std::string kind;  // "kind" when it is text; empty for none
};

inline std::string brief_phrase(const SolverWording &s) {
    std::string out = "'" + s.alias + "' for " + s.name;
    if (s.gpu) out += " (fast GPU)";
    if (s.kind == "ml") out += " (instant surrogate)";
    return out;
}

// Without a GPU, every solver but one of kind "surrogate" is worded as the
// most accurate, an "ml" surrogate included.
inline std::string parameter_phrase(const SolverWording &s) {
    std::string out = "'" + s.alias + "'=" + s.name;
    if (s.gpu) out += " (GPU, fast)";
    if (s.kind == "ml") out += " (instant surrogate)";
    if (!s.gpu && s.kind != "surrogate") out += " (highest accuracy)";
    return out;
}

}  // namespace aero
