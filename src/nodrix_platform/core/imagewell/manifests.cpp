// The registry manifest query with its one anonymous retry, the anonymous
// docker configuration, and the texts that recognise credential problems.
#include "imagewell.hpp"

#include "cleaning.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/closing.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/proc.hpp"
#include "nodrix/textform.hpp"

#include <string>

namespace imagewell {

using nodrix::bound;
using nodrix::host_attr;

namespace {

// Owner-only read, write and search, the only mode a reused directory may have.
constexpr int PRIVATE_DIR_MODE = 0700;

// A directory this process made earlier is reused only while it is still a
// private directory of this user: a credential-free configuration is what the
// anonymous retry relies on.
bool still_private(py::handle path) {
    py::module_ os = nodrix::host_module(host::os);
    py::object info;
    try {
        // lstat does not follow links, so a symbolic link at the cached path is not a directory
        // here and is never reused. A path that no longer exists raises OSError and reads as not
        // private.
        info = os.attr("lstat")(path);
    } catch (py::error_already_set &err) {
        if (err.matches(PyExc_OSError)) return false;
        throw;
    }
    py::object mode = info.attr("st_mode");
    if (!nodrix::truthy(nodrix::host_attr(host::stat_s_isdir)(mode))) return false;
    // Without geteuid there is no owner or mode check, and any existing directory is reused.
    if (!py::hasattr(os, "geteuid")) return true;
    // Mode bits such as 0755, or another owner, make the caller build a fresh directory.
    return py::object(info.attr("st_uid")).equal(os.attr("geteuid")()) &&
           nodrix::host_attr(host::stat_s_imode)(mode).equal(py::int_(PRIVATE_DIR_MODE));
}

// config.json holding "{}", written beside and renamed into place.
void write_empty_config(py::handle directory) {
    py::module_ os = nodrix::host_module(host::os);
    py::object target = os.attr("path").attr("join")(directory, "config.json");
    py::object staging = os.attr("path").attr("join")(directory, "config.json.tmp");
    // O_EXCL makes open fail when a staging file is already there. The OSError reaches
    // anonymous_docker_config, which answers None.
    py::object flags = os.attr("O_WRONLY") | os.attr("O_CREAT") | os.attr("O_EXCL");
    py::object fd = os.attr("open")(staging, flags, 0600);
    nodrix::Closing closing = nodrix::Closing::descriptor(os, fd);
    os.attr("write")(fd, py::bytes("{}"));
    // The descriptor is closed before the rename, so the file is complete when it appears as
    // config.json.
    closing.close();
    // os.replace renames over any existing config.json in one step, so a reader sees the old file
    // or "{}", never a partial write.
    os.attr("replace")(staging, target);
}

py::object anonymous_docker_config(py::handle m) {
    // The cache is the module attribute set to None at registration, so each process starts
    // without one.
    py::object cached = bound(m, "_ANON_CONFIG_DIR");
    if (!cached.is_none() && still_private(cached)) return cached;
    try {
        py::object directory = host_attr(host::tempfile_mkdtemp)(py::arg("prefix") = "nodrix-anon-docker-");
        write_empty_config(directory);
        // The path is cached only after its config.json is written, so a failed write leaves the
        // cache unchanged.
        py::setattr(m, "_ANON_CONFIG_DIR", directory);
        return directory;
    } catch (py::error_already_set &err) {
        // No temporary location, space or permission: no retry now; the next call tries again.
        if (err.matches(PyExc_OSError)) return py::none();
        throw;
    }
}

py::object run_manifest_inspect(py::handle m, py::handle image_arg, py::handle verbose, py::handle timeout_arg) {
    py::str image = nodrix::arg_str(image_arg, "image");
    double timeout = seconds_arg(timeout_arg, "timeout");
    py::list argv;
    for (const char *part : {"docker", "manifest", "inspect"}) argv.append(part);
    if (nodrix::truthy(verbose)) argv.append("--verbose");
    argv.append(image);

    // A rejected reference gets a failed CompletedProcess (return code 1) instead of a docker run,
    // so callers handle it like any other failure.
    if (!is_image_reference(image))
        return host_attr(host::subprocess_completed_process)(
            argv, 1, "", nodrix::host_text("invalid image reference: " + nodrix::quoted(image)));

    // Nothing is caught around the first run, so its time-out and a missing docker reach the
    // caller.
    py::object first = nodrix::run_captured(argv, timeout);
    if (nodrix::exited_ok(first)) return first;

    std::string failure;
    // Both streams are searched, stderr first, because a rejection may be printed on either.
    for (const char *stream : {"stderr", "stdout"}) {
        py::object text = first.attr(stream);
        if (nodrix::truthy(text)) failure += nodrix::utf8(text);
    }
    // A failure without a credential marker is returned as it came, with no retry.
    if (!shows_rejected_credentials(failure)) return first;

    // Every solver image is public: a refused login is retried once with none.
    py::object anonymous = bound(m, "_anonymous_docker_config")();
    if (!nodrix::truthy(anonymous)) return first;
    // The copied environment leaves the process's own untouched; DOCKER_CONFIG points only the
    // retry at the credential-free directory.
    py::object env = host_attr(host::os_environ).attr("copy")();
    env["DOCKER_CONFIG"] = anonymous;
    try {
        py::object retry = nodrix::run_captured(argv, timeout, env);
        if (nodrix::exited_ok(retry)) return retry;
    } catch (py::error_already_set &err) {
        // A retry that times out, finds no docker or hits an OSError yields the first result, as a
        // failed retry does.
        if (!(is_timeout_or_missing(err) || err.matches(PyExc_OSError))) throw;
    }
    return first;
}

py::object hint_for(py::handle stderr_arg) {
    py::object text = nodrix::arg_str_or_none(stderr_arg, "stderr");
    if (text.is_none()) return py::none();
    auto hint = credential_helper_hint(nodrix::utf8(text));
    if (!hint) return py::none();
    return py::str(hint->data(), hint->size());
}

py::str strip_escapes(py::handle text) {
    return nodrix::host_text(strip_ansi(kept_utf8(nodrix::arg_str(text, "text")).text()));
}

}  // namespace

std::optional<py::list> manifest_entries(py::handle m, py::handle image, bool verbose) {
    py::object parsed;
    try {
        py::object done = bound(m, "run_manifest_inspect")(image, py::arg("verbose") = verbose);
        // A failed query and the errors below all give nothing, so every caller reads them as
        // unknown.
        if (!nodrix::exited_ok(done)) return std::nullopt;
        parsed = host_attr(host::json_loads)(done.attr("stdout"));
    } catch (py::error_already_set &err) {
        // JSON nested deeper than the parser recurses reads as invalid JSON does.
        if (is_timeout_or_missing(err) || err.matches(PyExc_ValueError) || err.matches(PyExc_TypeError) ||
            err.matches(PyExc_RecursionError))
            return std::nullopt;
        throw;
    }
    // An array is used as the entries directly; any other JSON value, such as one object, becomes
    // the only entry.
    if (py::isinstance<py::list>(parsed)) return py::reinterpret_borrow<py::list>(parsed);
    py::list entries;
    entries.append(parsed);
    return entries;
}

// Only an exact str counts: a str subclass, "Linux" or "linux " does not.
bool names_linux(py::handle os) { return nodrix::is_exact_str(os) && nodrix::utf8(os) == "linux"; }

void register_manifests(py::module_ &m) {
    // The markers are also exposed as host tuples, built from the same arrays the C++ checks use.
    py::tuple rejected(REJECTED_CREDENTIAL_MARKERS.size());
    for (size_t i = 0; i < REJECTED_CREDENTIAL_MARKERS.size(); ++i)
        rejected[i] = py::str(REJECTED_CREDENTIAL_MARKERS[i].data(), REJECTED_CREDENTIAL_MARKERS[i].size());
    py::tuple helper(CREDENTIAL_ERROR_MARKERS.size());
    for (size_t i = 0; i < CREDENTIAL_ERROR_MARKERS.size(); ++i)
        helper[i] = py::str(CREDENTIAL_ERROR_MARKERS[i].data(), CREDENTIAL_ERROR_MARKERS[i].size());
    m.attr("_REJECTED_CREDENTIAL_MARKERS") = rejected;
    m.attr("_CREDENTIAL_ERROR_MARKERS") = helper;
    m.attr("_ANON_CONFIG_DIR") = py::none();
    // The compiled pattern is the same sequence shape strip_ansi removes.
    m.attr("_ANSI") = host_attr(host::re_compile)(R"(\x1b\[[0-9;?]*[A-Za-z])");

    nodrix::def_on_module(m, "run_manifest_inspect", &run_manifest_inspect, py::arg("image"), py::kw_only(),
                          py::arg("verbose") = false, py::arg("timeout") = 30,
                          "docker manifest inspect [--verbose] <image>, captured as UTF-8 text, each run bounded by "
                          "`timeout` seconds. A failure that shows refused credentials is retried once with the "
                          "anonymous configuration; the retry's result is returned only when it succeeds. The first "
                          "run's TimeoutExpired and FileNotFoundError reach the caller.");
    nodrix::def_on_module(m, "_anonymous_docker_config", &anonymous_docker_config,
                          "The private temporary directory (made once per process) whose config.json is \"{}\": "
                          "a docker configuration without credentials. None when it cannot be made.");
    m.def("credential_helper_hint", &hint_for, py::arg("stderr"),
          "The two-line hint when the text shows a failure of docker's credential helper, else None.");
    m.def("_strip_ansi", &strip_escapes, py::arg("text"), "The text without its terminal colour and cursor sequences.");
}

}  // namespace imagewell
