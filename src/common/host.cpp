/*
 * Small helpers over the host runtime: imports by name at each call, truth and text-equality
 * tests, path joining through the / operator, and a sleep that releases the GIL.
 */
#include "nodrix/host.hpp"

#include <chrono>
#include <thread>

namespace nodrix {

// Each call imports again, which after the first time is a lookup in sys.modules.
py::object host_attr(const HostName &name) { return py::module_::import(name.module).attr(name.name); }

bool host_has(const HostName &name) { return py::hasattr(py::module_::import(name.module), name.name); }

py::module_ host_module(const HostModule &module) { return py::module_::import(module.module); }

py::object bound(py::handle module, const char *name) { return module.attr(name); }

bool truthy(py::handle value) { return py::bool_(py::reinterpret_borrow<py::object>(value)); }

bool equals_text(py::handle value, std::string_view text) { return value.equal(py::str(text.data(), text.size())); }

py::object path_join(py::handle base, py::handle part) { return base.attr("__truediv__")(part); }

py::object path_join(py::handle base, const char *part) { return path_join(base, py::str(part)); }

void sleep_released(double seconds) {
    if (seconds <= 0) return;
    // Releasing the GIL lets other host threads run during the wait; a non-positive duration
    // returns before giving it up.
    py::gil_scoped_release release;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace nodrix
