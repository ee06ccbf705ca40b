// nodrix_platform.core.imagewell: solver images for the host's architecture.
#include <pybind11/pybind11.h>

#include "imagewell.hpp"
#include "nodrix/keywords.hpp"

namespace py = pybind11;

NODRIX_MODULE(imagewell, m) {
    m.doc() = "Solver images: the host's and an image's architecture, registry manifests with an anonymous retry, "
              "layer plans, files read out of images, byte-weighted pull progress and the image pull.";

    // The pull draws per-layer byte progress only on a terminal; where the
    // platform has no pseudo-terminal (Windows), it reads a pipe instead.
    py::object pty = py::none();
    try {
        pty = py::module_::import("pty");
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_ImportError)) throw;
    }
    m.attr("pty") = pty;
    m.attr("_HAVE_PTY") = !pty.is_none();

    imagewell::register_architecture(m);
    imagewell::register_manifests(m);
    imagewell::register_layer_plan(m);
    imagewell::register_file_reads(m);
    imagewell::register_progress(m);
    imagewell::register_pull(m);
}
