#include "nodrix/filewrite.hpp"

#include "nodrix/closing.hpp"
#include "nodrix/host.hpp"

namespace nodrix {

namespace {

namespace host {
// Temporary files are made, flushed and put in place through many os calls.
inline constexpr HostModule os{"os"};
}  // namespace host

constexpr int OWNER_ONLY = 0600;
constexpr int USUAL_MODE = 0666;
constexpr long long PERMISSION_BITS = 07777;

long os_flag(py::handle os, const char *name) { return py::hasattr(os, name) ? os.attr(name).cast<long>() : 0; }

// A clean-up step on a path that is already failing or finished: its own
// file-system error would only hide the one that matters.
void quietly(py::handle os, const char *call, py::handle argument) {
    try {
        os.attr(call)(argument);
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_OSError)) throw;
    }
}

void flush_and_close(py::handle os, py::handle fd) {
    Closing closing = Closing::descriptor(os, py::reinterpret_borrow<py::object>(fd));
    os.attr("fsync")(fd);
    closing.close();
}

// Makes a new directory entry itself durable, for a file made once that must
// not be lost (a key, a release). Best effort: not every platform can open a
// directory.
void sync_directory(py::handle os, py::handle path) {
    try {
        py::object fd = os.attr("open")(os.attr("path").attr("dirname")(path), os_flag(os, "O_RDONLY"));
        flush_and_close(os, fd);
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_OSError)) throw;
    }
}

// The permission bits of the file at `path`, or None when there is none.
py::object existing_mode(py::handle os, py::handle path) {
    try {
        long long mode = os.attr("stat")(path).attr("st_mode").cast<long long>();
        return py::int_(mode & PERMISSION_BITS);
    } catch (py::error_already_set &err) {
        if (err.matches(PyExc_FileNotFoundError)) return py::none();
        throw;
    }
}

using Write = std::function<void(TemporaryFile &)>;

void replace_through(py::handle path, const std::string &suffix, const Write &write) {
    py::module_ os = host_module(host::os);
    py::object target = os.attr("path").attr("realpath")(path);
    py::object mode = existing_mode(os, target);
    // Owner-only while it fills when it is to take over another file's bits.
    TemporaryFile file(os, target, mode.is_none() ? USUAL_MODE : OWNER_ONLY, suffix);
    write(file);
    file.rename_into_place(mode);
}

}  // namespace

TemporaryFile::TemporaryFile(py::handle os, py::handle target, int mode, const std::string &suffix)
    : os_(py::reinterpret_borrow<py::object>(os)), target_(py::reinterpret_borrow<py::object>(target)) {
    py::object parts = os.attr("path").attr("split")(os.attr("fspath")(target));
    py::object name = py::str(".{}.{}.tmp{}").format(parts[py::int_(1)], os.attr("urandom")(6).attr("hex")(), suffix);
    path_ = os.attr("path").attr("join")(parts[py::int_(0)], name);
    long flags = os_flag(os, "O_WRONLY") | os_flag(os, "O_CREAT") | os_flag(os, "O_EXCL") | os_flag(os, "O_BINARY");
    fd_ = os.attr("open")(path_, flags, mode);
}

TemporaryFile::~TemporaryFile() {
    try {
        close();
        if (!placed_) quietly(os_, "unlink", path_);
    } catch (...) {
        // Nothing may leave a destructor; the file name is random and hidden.
    }
}

void TemporaryFile::close() {
    if (!fd_) return;
    py::object fd = std::move(fd_);
    quietly(os_, "close", fd);
}

void TemporaryFile::write(const py::bytes &data) {
    py::object rest = py::memoryview(data);
    while (py::len(rest) > 0) {
        Py_ssize_t written = os_.attr("write")(fd_, rest).cast<Py_ssize_t>();
        rest = rest[py::slice(written, static_cast<Py_ssize_t>(py::len(rest)), 1)];
    }
    py::object fd = std::move(fd_);
    flush_and_close(os_, fd);
}

void TemporaryFile::fill_by_path(const std::function<void(py::handle)> &fill) {
    close();
    fill(path_);
    flush_and_close(os_, os_.attr("open")(path_, os_flag(os_, "O_WRONLY") | os_flag(os_, "O_BINARY")));
}

bool TemporaryFile::link_into_place() {
    try {
        os_.attr("link")(path_, target_);
    } catch (py::error_already_set &err) {
        if (err.matches(PyExc_FileExistsError)) return false;
        throw;
    }
    // The target's name now holds the file; the temporary name goes.
    quietly(os_, "unlink", path_);
    placed_ = true;
    sync_directory(os_, target_);
    return true;
}

void TemporaryFile::rename_into_place(py::handle mode) {
    if (!mode.is_none()) os_.attr("chmod")(path_, mode);
    os_.attr("replace")(path_, target_);
    placed_ = true;
}

void replace_file(py::handle path, const py::bytes &data) {
    replace_through(path, "", [&](TemporaryFile &file) { file.write(data); });
}

void replace_file_with(py::handle path, const std::function<void(py::handle)> &fill, const std::string &suffix) {
    replace_through(path, suffix, [&](TemporaryFile &file) { file.fill_by_path(fill); });
}

}  // namespace nodrix
