// Reading one file out of an image through a throw-away container.
#include "imagewell.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/proc.hpp"

namespace imagewell {

namespace {

py::object docker_cat(py::handle m, py::handle image_arg, py::handle path_arg, py::handle timeout_arg) {
    py::str image = nodrix::arg_str(image_arg, "image");
    py::str path = nodrix::arg_str(path_arg, "path");
    double timeout = seconds_arg(timeout_arg, "timeout");
    if (!is_image_reference(image)) return py::none();

    py::object done;
    try {
        py::list argv;
        for (const char *part : {"docker", "run", "--rm"}) argv.append(part);
        // A foreign local image runs under emulation only when asked by name.
        for (py::handle flag : nodrix::bound(m, "platform_flags_for_local_image")(image)) argv.append(flag);
        for (const char *part : {"--entrypoint", "cat"}) argv.append(part);
        argv.append(image);
        argv.append(path);
        done = nodrix::run_captured(argv, timeout, py::none(), nodrix::Decoding::none);
    } catch (py::error_already_set &err) {
        if (is_timeout_or_missing(err)) return py::none();
        throw;
    }
    if (!nodrix::exited_ok(done)) return py::none();
    // Bytes decoded here, never in the locale's encoding, and never re-wrapped.
    return done.attr("stdout").attr("decode")("utf-8", "replace");
}

}  // namespace

void register_file_reads(py::module_ &m) {
    nodrix::def_on_module(m, "docker_cat", &docker_cat, py::arg("image"), py::arg("path"), py::arg("timeout") = 15,
                          "The content of the file at `path` inside the image, read with a throw-away container "
                          "(docker run --rm --entrypoint cat) and decoded as UTF-8; None when the run fails, times "
                          "out or docker is missing.");
}

}  // namespace imagewell
