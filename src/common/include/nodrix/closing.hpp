// Host files, descriptors and clients closed however the work on them ends.
#pragma once

#include <pybind11/pybind11.h>

namespace nodrix {
namespace py = pybind11;

// Owns the closing of one host resource: when the scope ends it is closed,
// unless close() or release() came first. Closing on the way out of an error
// drops close's own error, so the error already leaving is the one the caller
// sees; where close's error matters (a write's last flush), call close().
//   py::object file = open(path, "r");
//   nodrix::Closing closing(file);
//   py::object text = file.attr("read")();
//   closing.close();
class Closing {
  public:
    // `closable.close()`: a file object, a stream, a client.
    explicit Closing(py::object closable);
    // `os.close(fd)`: a descriptor of the host's os module.
    static Closing descriptor(py::handle os, py::object fd);

    Closing(Closing &&other) noexcept = default;
    Closing(const Closing &) = delete;
    Closing &operator=(const Closing &) = delete;
    Closing &operator=(Closing &&) = delete;
    ~Closing();

    // Closes now; an error from the close propagates. Nothing is left to do
    // when the scope ends.
    void close();
    // The resource stays open and is no longer this owner's to close.
    void release();

  private:
    Closing(py::object owner, py::object fd);

    py::object owner_;  // the closable, or the os module of a descriptor
    py::object fd_;     // the descriptor, or null for a closable
};

}  // namespace nodrix
