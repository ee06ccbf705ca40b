// The per-user signing key: made once, private to its owner, never replaced.
// No message here ever carries the key itself.
#include "certseal.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/host.hpp"

#include <string>

namespace certseal {

using nodrix::bound;
using nodrix::error_is;
using nodrix::host_attr;

namespace {

constexpr int OWNER_ONLY_FILE = 0600;
constexpr int OWNER_ONLY_DIRECTORY = 0700;
constexpr long long GROUP_OR_OTHER_BITS = 0077;

int os_flag(py::module_ &os, const char *name) { return py::hasattr(os, name) ? os.attr(name).cast<int>() : 0; }

// As os.path.isfile: an unreadable or missing path is no key file.
bool is_regular_file(py::module_ &os, py::handle path) {
    constexpr long long FILE_TYPE_BITS = 0170000, REGULAR_FILE = 0100000;
    try {
        return (os.attr("stat")(path).attr("st_mode").cast<long long>() & FILE_TYPE_BITS) == REGULAR_FILE;
    } catch (py::error_already_set &err) {
        if (error_is(err, PyExc_OSError) || error_is(err, PyExc_ValueError)) return false;
        throw;
    }
}

py::bytes read_key(py::module_ &os, py::handle path, long long length) {
    py::object fd = os.attr("open")(path, os_flag(os, "O_RDONLY") | os_flag(os, "O_BINARY"));
    py::list chunks;
    try {
        // A key that others can read is no secret; close that hole before using it.
        long long mode = os.attr("fstat")(fd).attr("st_mode").cast<long long>();
        if (nodrix::utf8(os.attr("name")) == "posix" && (mode & GROUP_OR_OTHER_BITS))
            os.attr("fchmod")(fd, OWNER_ONLY_FILE);
        while (true) {
            py::bytes chunk = os.attr("read")(fd, 65536);
            if (py::len(chunk) == 0) break;
            chunks.append(chunk);
        }
    } catch (...) {
        os.attr("close")(fd);
        throw;
    }
    os.attr("close")(fd);
    py::bytes key = py::bytes("").attr("join")(chunks);
    long long size = static_cast<long long>(py::len(key));
    // An empty or cut-short key would make signatures cheap to forge, and a new
    // one would void every certificate already issued: refuse, touch nothing.
    if (size < length) {
        std::string message = "the signing key file " + nodrix::utf8(py::str(path)) + " holds " +
                              std::to_string(size) + " bytes, fewer than the " + std::to_string(length) +
                              " a key needs; it is left as it is, since a new key would void every "
                              "registered solver certificate";
        nodrix::raise(PyExc_RuntimeError, message);
    }
    return key;
}

void write_all(py::module_ &os, py::handle fd, const py::bytes &data) {
    size_t total = py::len(data), written = 0;
    while (written < total) {
        py::object rest = data[py::slice(static_cast<py::ssize_t>(written), static_cast<py::ssize_t>(total), 1)];
        written += os.attr("write")(fd, rest).cast<size_t>();
    }
}

void unlink_if_present(py::module_ &os, py::handle path) {
    try {
        os.attr("unlink")(path);
    } catch (py::error_already_set &err) {
        if (!error_is(err, PyExc_FileNotFoundError)) throw;
    }
}

// The key goes into the ".tmp" companion first (owner-only before the first
// byte, never through a link) and is published whole.
py::bytes create_key(py::module_ &os, py::handle path, long long length) {
    py::bytes key = host_attr("secrets", "token_bytes")(length);
    py::object target = host_attr("pathlib", "Path")(path);
    os.attr("makedirs")(target.attr("parent"), py::arg("mode") = OWNER_ONLY_DIRECTORY, py::arg("exist_ok") = true);

    py::object tmp = py::str(target).attr("__add__")(".tmp");
    int flags = os_flag(os, "O_WRONLY") | os_flag(os, "O_CREAT") | os_flag(os, "O_EXCL") |
                os_flag(os, "O_NOFOLLOW") | os_flag(os, "O_BINARY");
    py::object fd;
    try {
        fd = os.attr("open")(tmp, flags, OWNER_ONLY_FILE);
    } catch (py::error_already_set &err) {
        if (!error_is(err, PyExc_FileExistsError)) throw;
        // Left by an interrupted creation.
        os.attr("unlink")(tmp);
        fd = os.attr("open")(tmp, flags, OWNER_ONLY_FILE);
    }
    py::object written;
    try {
        write_all(os, fd, key);
        os.attr("fsync")(fd);
        written = os.attr("fstat")(fd);
    } catch (...) {
        os.attr("close")(fd);
        throw;
    }
    os.attr("close")(fd);

    // A hard link never replaces what stands at the key path, so a key another
    // process made in the meantime survives and is used instead of ours.
    try {
        os.attr("link")(tmp, target);
    } catch (py::error_already_set &err) {
        if (error_is(err, PyExc_FileExistsError) && is_regular_file(os, target)) {
            unlink_if_present(os, tmp);
            return read_key(os, target, length);
        }
        if (!error_is(err, PyExc_OSError)) throw;
        // No hard links on this file system, or a leftover that is no key.
        os.attr("replace")(tmp, target);
        return key;
    }
    unlink_if_present(os, tmp);
    // Another creator that took our companion for a stale one may have put its
    // own file under the link; then the key is theirs.
    if (!host_attr("os.path", "samestat")(written, os.attr("stat")(target)).cast<bool>())
        return read_key(os, target, length);
    return key;
}

py::bytes load_or_create_secret(py::handle m) {
    py::module_ os = nodrix::host_module("os");
    py::object path = os.attr("fspath")(bound(m, "_SIGNING_SECRET_PATH"));
    long long length = bound(m, "_SIGNING_SECRET_LENGTH").cast<long long>();
    if (is_regular_file(os, path)) return read_key(os, path, length);
    return create_key(os, path, length);
}

}  // namespace

void register_secret(py::module_ &m) {
    nodrix::def_on_module(m, "_load_or_create_secret", &load_or_create_secret,
                          "The signing key, read afresh from its file; made (random, owner-only) when no key file "
                          "exists yet.");
}

}  // namespace certseal
