// A release file comes into being whole and only once: its text is written to
// a temporary sibling, flushed, and hard-linked to its name, which fails when
// anything holds that name. A failed or racing freeze leaves no file behind,
// and a release that exists is never replaced.
#include "releases.hpp"

#include "nodrix/args.hpp"
#include "nodrix/host.hpp"

namespace releases {

using nodrix::bound;

namespace {

// Hidden and not ending in ".usda", so listing never takes it for a release,
// even when a killed freeze leaves it behind.
py::object temporary_sibling(py::handle os, py::handle path) {
    std::string name = "." + nodrix::utf8(path.attr("name")) + "." +
                       nodrix::utf8(os.attr("urandom")(6).attr("hex")()) + ".tmp";
    return nodrix::path_join(path.attr("parent"), py::str(name));
}

// A new file for writing only; created with the usual permissions (0666 less
// the umask), as a plain save would.
py::object create_new(py::handle os, py::handle path) {
    long flags = os.attr("O_WRONLY").cast<long>() | os.attr("O_CREAT").cast<long>() |
                 os.attr("O_EXCL").cast<long>() | py::getattr(os, "O_BINARY", py::int_(0)).cast<long>();
    return os.attr("open")(path, flags, 0666);
}

void write_all(py::handle os, py::handle fd, const py::bytes &data) {
    py::object rest = py::memoryview(data);
    while (py::len(rest) > 0) {
        Py_ssize_t written = os.attr("write")(fd, rest).cast<Py_ssize_t>();
        rest = rest[py::slice(written, py::len(rest), 1)];
    }
    os.attr("fsync")(fd);
}

void quietly(py::handle os, const char *call, py::handle argument) {
    try {
        os.attr(call)(argument);
    } catch (py::error_already_set &err) {
        if (!nodrix::error_is(err, PyExc_OSError)) throw;
    }
}

}  // namespace

Publish publish_new_file(py::handle m, py::handle path, const py::bytes &data) {
    py::object os = bound(m, "os");
    py::object temporary = temporary_sibling(os, path);
    py::object fd;
    try {
        fd = create_new(os, temporary);
    } catch (py::error_already_set &err) {
        if (!nodrix::error_is(err, PyExc_OSError)) throw;
        return Publish::cannot_create;
    }
    bool open = true;
    auto clean_up = [&] {
        if (open) quietly(os, "close", fd);
        quietly(os, "unlink", temporary);
    };
    try {
        write_all(os, fd, data);
        open = false;
        os.attr("close")(fd);
        os.attr("link")(temporary, path);
    } catch (py::error_already_set &err) {
        clean_up();
        if (nodrix::error_is(err, PyExc_FileExistsError)) return Publish::exists;
        throw;
    } catch (...) {
        clean_up();
        throw;
    }
    quietly(os, "unlink", temporary);
    return Publish::written;
}

}  // namespace releases
