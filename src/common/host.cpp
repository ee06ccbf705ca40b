#include "nodrix/host.hpp"

#include <chrono>
#include <thread>

namespace nodrix {

py::object host_attr(const HostName &name) { return py::module_::import(name.module).attr(name.name); }

bool host_has(const HostName &name) { return py::hasattr(py::module_::import(name.module), name.name); }

py::module_ host_module(const HostModule &module) { return py::module_::import(module.module); }

py::object bound(py::handle module, const char *name) { return module.attr(name); }

bool error_is(const py::error_already_set &err, py::handle kind) {
    return PyErr_GivenExceptionMatches(err.type().ptr(), kind.ptr()) != 0;
}

bool truthy(py::handle value) {
    int truth = PyObject_IsTrue(value.ptr());
    if (truth < 0) throw py::error_already_set();
    return truth != 0;
}

bool equals_text(py::handle value, const char *text) {
    int same = PyObject_RichCompareBool(value.ptr(), py::str(text).ptr(), Py_EQ);
    if (same < 0) throw py::error_already_set();
    return same == 1;
}

py::object path_join(py::handle base, py::handle part) { return base.attr("__truediv__")(part); }

py::object path_join(py::handle base, const char *part) { return path_join(base, py::str(part)); }

void sleep_released(double seconds) {
    if (seconds <= 0) return;
    py::gil_scoped_release release;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace nodrix
