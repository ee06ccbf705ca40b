#include "nodrix/proc.hpp"

#include "nodrix/args.hpp"
#include "nodrix/host.hpp"

namespace nodrix {

py::object run_captured(const py::list &argv, double timeout, Decoding decoding) {
    py::object run = host_attr("subprocess", "run");
    if (decoding == Decoding::platform_default)
        return run(argv, py::arg("capture_output") = true, py::arg("text") = true, py::arg("timeout") = timeout);
    return run(argv, py::arg("capture_output") = true, py::arg("text") = true, py::arg("encoding") = "utf-8",
               py::arg("errors") = "replace", py::arg("timeout") = timeout);
}

py::object run_captured(std::initializer_list<const char *> argv, double timeout, Decoding decoding) {
    py::list command;
    for (const char *part : argv) command.append(part);
    return run_captured(command, timeout, decoding);
}

bool on_windows() { return utf8(host_attr("platform", "system")()) == "Windows"; }

}  // namespace nodrix
