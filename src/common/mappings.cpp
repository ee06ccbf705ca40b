#include "nodrix/mappings.hpp"

namespace nodrix {

py::dict plain_dict(py::handle value) {
    // py::dict(value) would hand a dict back as it is, not a copy.
    PyObject *copy = PyObject_CallOneArg(reinterpret_cast<PyObject *>(&PyDict_Type), value.ptr());
    if (!copy) throw py::error_already_set();
    return py::reinterpret_steal<py::dict>(copy);
}

std::vector<std::pair<py::object, py::object>> snapshot_items(const py::dict &dict) {
    std::vector<std::pair<py::object, py::object>> items;
    items.reserve(dict.size());
    // Walking the table calls nothing in the host, so it cannot change under us.
    for (auto item : dict)
        items.emplace_back(py::reinterpret_borrow<py::object>(item.first),
                           py::reinterpret_borrow<py::object>(item.second));
    return items;
}

py::tuple snapshot(py::handle iterable) {
    PyObject *items = PySequence_Tuple(iterable.ptr());
    if (!items) throw py::error_already_set();
    return py::reinterpret_steal<py::tuple>(items);
}

}  // namespace nodrix
