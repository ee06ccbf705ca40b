#include "nodrix/proc.hpp"

#include "nodrix/args.hpp"
#include "nodrix/host.hpp"

namespace nodrix {

py::object run_captured(const py::list &argv, double timeout, Decoding decoding) {
    return run_captured(argv, timeout, py::none(), decoding);
}

py::object run_captured(const py::list &argv, double timeout, py::handle env, Decoding decoding) {
    py::dict options;
    options["capture_output"] = true;
    if (decoding != Decoding::none) options["text"] = true;
    if (decoding == Decoding::utf8_replace) {
        options["encoding"] = "utf-8";
        options["errors"] = "replace";
    }
    options["timeout"] = timeout;
    // Left out when inheriting, so the call reads as it always did to a stand-in for subprocess.run.
    if (!env.is_none()) options["env"] = env;
    return host_attr("subprocess", "run")(argv, **options);
}

py::object run_captured(std::initializer_list<const char *> argv, double timeout, Decoding decoding) {
    py::list command;
    for (const char *part : argv) command.append(part);
    return run_captured(command, timeout, decoding);
}

bool on_windows() { return utf8(host_attr("platform", "system")()) == "Windows"; }

}  // namespace nodrix
