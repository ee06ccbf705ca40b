/*
 * Reads host mappings as owned key-value pairs or one value with a fallback, using the dict table
 * directly for exact dicts and items() or get() otherwise.
 */
#include "nodrix/mapping.hpp"

namespace nodrix {

std::vector<std::pair<py::object, py::object>> held_items(py::handle mapping) {
    std::vector<std::pair<py::object, py::object>> items;
    if (PyDict_CheckExact(mapping.ptr())) {
        items.reserve(static_cast<size_t>(PyDict_GET_SIZE(mapping.ptr())));
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(mapping.ptr(), &pos, &key, &value))
            items.emplace_back(py::reinterpret_borrow<py::object>(key), py::reinterpret_borrow<py::object>(value));
        return items;
    }
    // The list copies the items first, so later changes to the mapping do not reach this walk.
    for (py::handle item : py::list(mapping.attr("items")())) items.emplace_back(item[py::int_(0)], item[py::int_(1)]);
    return items;
}

py::object get_or(py::handle mapping, py::handle key, py::handle fallback) {
    if (PyDict_CheckExact(mapping.ptr())) {
        PyObject *found = PyDict_GetItemWithError(mapping.ptr(), key.ptr());
        if (found) return py::reinterpret_borrow<py::object>(found);
        // A missing key and a failed lookup both give null; only the error indicator tells them
        // apart, so an unhashable key raises here.
        if (PyErr_Occurred()) throw py::error_already_set();
        return py::reinterpret_borrow<py::object>(fallback);
    }
    return mapping.attr("get")(key, fallback);
}

}  // namespace nodrix
