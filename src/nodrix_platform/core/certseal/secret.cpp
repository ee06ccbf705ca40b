// The per-user signing key: made once, private to its owner, never replaced.
// No message here ever carries the key itself.
#include "certseal.hpp"

#include "nodrix/bind.hpp"
#include "nodrix/closing.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/filewrite.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/textform.hpp"

#include <string>

namespace certseal {

using nodrix::bound;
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
        if (err.matches(PyExc_OSError) || err.matches(PyExc_ValueError)) return false;
        throw;
    }
}

py::bytes read_key(py::module_ &os, py::handle path, long long length) {
    py::object fd = os.attr("open")(path, os_flag(os, "O_RDONLY") | os_flag(os, "O_BINARY"));
    nodrix::Closing closing = nodrix::Closing::descriptor(os, fd);
    // A key that others can read is no secret; close that hole before using it.
    long long mode = os.attr("fstat")(fd).attr("st_mode").cast<long long>();
    if (nodrix::utf8(os.attr("name")) == "posix" && (mode & GROUP_OR_OTHER_BITS))
        os.attr("fchmod")(fd, OWNER_ONLY_FILE);
    py::list chunks;
    while (true) {
        py::bytes chunk = os.attr("read")(fd, 65536);
        if (py::len(chunk) == 0) break;
        chunks.append(chunk);
    }
    closing.close();
    py::bytes key = py::bytes("").attr("join")(chunks);
    long long size = static_cast<long long>(py::len(key));
    // An empty or cut-short key would make signatures cheap to forge, and a new
    // one would void every certificate already issued: refuse, touch nothing.
    if (size < length) {
        std::string message = "the signing key file " + nodrix::text_form(path) + " holds " + std::to_string(size) +
                              " bytes, fewer than the " + std::to_string(length) +
                              " a key needs; it is left as it is, since a new key would void every "
                              "registered solver certificate";
        nodrix::raise(PyExc_RuntimeError, message);
    }
    return key;
}

void unlink_if_present(py::module_ &os, py::handle path) {
    try {
        os.attr("unlink")(path);
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_FileNotFoundError)) throw;
    }
}

// Each creator writes its own key into a temporary file of its own and links
// it to the key path, which never replaces what stands there: of creators
// racing, one publishes and the others read the winner's key, so every
// certificate verifies against the key left on disk.
py::bytes create_key(py::module_ &os, py::handle path, long long length) {
    py::bytes key = host_attr(host::secrets_token_bytes)(length);
    py::object target = host_attr(host::pathlib_path)(path);
    os.attr("makedirs")(target.attr("parent"), py::arg("mode") = OWNER_ONLY_DIRECTORY, py::arg("exist_ok") = true);
    nodrix::TemporaryFile file(os, path, OWNER_ONLY_FILE);
    file.write(key);
    if (file.link_into_place()) return key;
    // A link to nothing is no key: it gives way.
    if (!is_regular_file(os, path) && nodrix::truthy(os.attr("path").attr("islink")(path))) {
        unlink_if_present(os, path);
        if (file.link_into_place()) return key;
    }
    return read_key(os, path, length);
}

py::bytes load_or_create_secret(py::handle m) {
    py::module_ os = nodrix::host_module(host::os);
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
