// Best-effort steps: probes, rotations and kills that fall back to a value
// instead of failing the operation around them.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace nodrix {
namespace py = pybind11;

// What a best-effort step absorbs. Interrupts and exits always leave.
enum class Absorb {
    host_errors,           // the host's ordinary errors (Exception and below)
    host_and_cast_errors,  // those, and a host value of the wrong kind met in C++
};

// Calls `body`; an error that `absorb` covers becomes `fallback`.
template <typename Body>
py::object or_fallback(Body &&body, py::object fallback, Absorb absorb = Absorb::host_errors) {
    try {
        return std::forward<Body>(body)();
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        return fallback;
    } catch (py::builtin_exception &) {
        if (absorb != Absorb::host_and_cast_errors) throw;
        return fallback;
    }
}

}  // namespace nodrix
