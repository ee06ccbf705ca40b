// Files that come into being or change whole: a reader, a crash or a full
// disk never sees half a file.
//
// Each write fills a fresh temporary sibling of the target (same directory,
// so the final step is a rename or link within one file system; hidden, and
// named ".<target>.<random>.tmp", followed by an extension of the writer's
// when it must name the file's format), flushes it to disk and then puts it
// in place in one step. On any failure the temporary file is removed, the
// target is left as it was and the error goes on.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <string>

namespace nodrix {
namespace py = pybind11;

// A temporary sibling of `target` being written, removed again unless it is
// put in place. `os` is the host's os module as the caller binds it.
class TemporaryFile {
  public:
    // Created new (never a file that stands there already, nor through a
    // link) with `mode` less the umask, before its first byte; its name ends
    // in ".tmp" and `suffix`. A creation error propagates.
    TemporaryFile(py::handle os, py::handle target, int mode, const std::string &suffix = "");
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    const py::object &path() const { return path_; }

    // Write all of `data`, flush it to disk and close the file.
    void write(const py::bytes &data);
    // Close the file, let `fill` write it by path (it may put a new file in
    // its place), then flush what stands there to disk.
    void fill_by_path(const std::function<void(py::handle)> &fill);
    // Link the file to the target's name, which never replaces anything, and
    // make the new name durable: false when something holds that name
    // (nothing changed then).
    bool link_into_place();
    // Give the file the permission bits `mode` (when not None) and rename it
    // over the target. The rename is atomic; the old file stays on disk
    // until it is done, so a crash leaves one whole file or the other.
    void rename_into_place(py::handle mode);

  private:
    void close();

    py::object os_;
    py::object target_;
    py::object path_;
    py::object fd_;
    bool placed_ = false;
};

// Replace the file at `path` (following a symbolic link to the file it names,
// as a plain save does) with `data` in one step: a TemporaryFile renamed over
// it, keeping the old file's permission bits; a new file gets the usual ones
// (0666 less the umask).
void replace_file(py::handle path, const py::bytes &data);

// As replace_file, with the content written by `fill` (TemporaryFile's
// fill_by_path) into a temporary file whose name ends in `suffix`, for writers
// that choose a format by the file's extension.
void replace_file_with(py::handle path, const std::function<void(py::handle)> &fill, const std::string &suffix);

}  // namespace nodrix
