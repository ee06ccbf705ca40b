#include "nodrix/closing.hpp"

#include <utility>

namespace nodrix {

Closing::Closing(py::object closable) : owner_(std::move(closable)) {}

Closing::Closing(py::object owner, py::object fd) : owner_(std::move(owner)), fd_(std::move(fd)) {}

Closing Closing::descriptor(py::handle os, py::object fd) {
    return Closing(py::reinterpret_borrow<py::object>(os), std::move(fd));
}

Closing::~Closing() {
    if (!owner_) return;
    // A host error set but not yet raised stays set for whoever raises it.
    py::error_scope pending;
    try {
        close();
    } catch (...) {
        // The error on its way out, or the caller's early return, wins over
        // the close's: nothing may leave a destructor.
    }
}

void Closing::close() {
    if (!owner_) return;
    py::object owner = std::move(owner_);
    py::object fd = std::move(fd_);
    if (fd)
        owner.attr("close")(fd);
    else
        owner.attr("close")();
}

void Closing::release() {
    owner_ = py::object();
    fd_ = py::object();
}

}  // namespace nodrix
