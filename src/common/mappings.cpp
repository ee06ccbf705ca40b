#include "nodrix/mappings.hpp"

namespace nodrix {

py::dict plain_dict(py::handle value) {
    // py::dict(value) would hand a dict back as it is, not a copy.
    PyObject *copy = PyObject_CallOneArg(reinterpret_cast<PyObject *>(&PyDict_Type), value.ptr());
    if (!copy) throw py::error_already_set();
    return py::reinterpret_steal<py::dict>(copy);
}

py::object member(py::handle mapping, std::string_view key) { return mapping[py::str(key.data(), key.size())]; }

namespace {

// A plain dict's member without a method call, nullptr when missing.
PyObject *dict_member(py::handle dict, py::handle key) {
    PyObject *found = PyDict_GetItemWithError(dict.ptr(), key.ptr());
    if (!found && PyErr_Occurred()) throw py::error_already_set();
    return found;
}

}  // namespace

py::object lookup(py::handle mapping, py::handle key) {
    if (PyDict_CheckExact(mapping.ptr())) {
        PyObject *found = dict_member(mapping, key);
        return found ? py::reinterpret_borrow<py::object>(found) : py::none();
    }
    return mapping.attr("get")(key);
}

py::object lookup(py::handle mapping, std::string_view key) { return lookup(mapping, py::str(key.data(), key.size())); }

py::object get_or(py::handle mapping, py::handle key, py::handle fallback) {
    if (PyDict_CheckExact(mapping.ptr())) {
        PyObject *found = dict_member(mapping, key);
        return py::reinterpret_borrow<py::object>(found ? found : fallback.ptr());
    }
    return mapping.attr("get")(key, fallback);
}

py::object get_or(py::handle mapping, std::string_view key, py::handle fallback) {
    return get_or(mapping, py::str(key.data(), key.size()), fallback);
}

std::vector<std::pair<py::object, py::object>> snapshot_items(py::handle mapping) {
    std::vector<std::pair<py::object, py::object>> items;
    if (PyDict_CheckExact(mapping.ptr())) {
        items.reserve(static_cast<size_t>(PyDict_GET_SIZE(mapping.ptr())));
        // Walking the table calls nothing in the host, so it cannot change under us.
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(mapping.ptr(), &pos, &key, &value))
            items.emplace_back(py::reinterpret_borrow<py::object>(key), py::reinterpret_borrow<py::object>(value));
        return items;
    }
    // Reading an entry may call back into the host, which could empty a list
    // that items() handed out of the mapping's own.
    for (py::handle item : snapshot(mapping.attr("items")())) items.emplace_back(item[py::int_(0)], item[py::int_(1)]);
    return items;
}

py::tuple snapshot(py::handle iterable) {
    PyObject *items = PySequence_Tuple(iterable.ptr());
    if (!items) throw py::error_already_set();
    return py::reinterpret_steal<py::tuple>(items);
}

py::object reiterable(py::handle iterable) {
    if (PyIter_Check(iterable.ptr())) return snapshot(iterable);
    return py::reinterpret_borrow<py::object>(iterable);
}

py::list sorted_list(py::handle iterable) {
    // py::list(value) would hand a list back as it is, not a copy.
    py::list sorted = py::reinterpret_steal<py::list>(PySequence_List(iterable.ptr()));
    if (!sorted) throw py::error_already_set();
    if (PyList_Sort(sorted.ptr()) < 0) throw py::error_already_set();
    return sorted;
}

bool host_in(py::handle container, py::handle item) {
    int found = PySequence_Contains(container.ptr(), item.ptr());
    if (found < 0) throw py::error_already_set();
    return found != 0;
}

bool host_in(py::handle container, std::string_view item) {
    return host_in(container, py::str(item.data(), item.size()));
}

}  // namespace nodrix
