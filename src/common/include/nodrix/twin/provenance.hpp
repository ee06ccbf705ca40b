// Reading a run's provenance record: the mapping that a run carries, that a
// results save writes into the twin, and that decides whether a derived
// target came from the run's solver image.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace nodrix::twin {
namespace py = pybind11;

// The text of the provenance's "solver_image"; "" when the provenance or
// that entry is absent or false. An origin marker whose current image equals
// it was derived from the same solver image.
std::string provenance_image(py::handle provenance);

}  // namespace nodrix::twin
