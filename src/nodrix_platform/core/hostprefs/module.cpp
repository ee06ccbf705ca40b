// nodrix_platform.core.hostprefs: the solver server's settings.
#include <pybind11/pybind11.h>

#include "hostprefs.hpp"
#include "nodrix/keywords.hpp"

namespace py = pybind11;

// Order matters: the attributes that register_model looks up on the module (NODRIX_HOME,
// BaseModel, Field, Path) are set before either register call.
NODRIX_MODULE(hostprefs, m) {
    m.doc() = "The solver server's settings, resolved once per process from the environment, "
              "the per-user configuration file and built-in defaults.";

    m.attr("NODRIX_HOME") = py::module_::import("nodrix_platform.core.paths").attr("NODRIX_HOME");
    py::module_ pydantic = py::module_::import("pydantic");
    m.attr("BaseModel") = pydantic.attr("BaseModel");
    m.attr("Field") = pydantic.attr("Field");
    m.attr("Path") = py::module_::import("pathlib").attr("Path");

    hostprefs::register_resolve(m);
    // Runs last because the model's factories call functions defined in resolve.cpp.
    hostprefs::register_model(m);
}
