#include "nodrix/status.hpp"

namespace nodrix {

py::dict status(const char *word, std::initializer_list<StatusField> fields) {
    py::dict result;
    result["status"] = word;
    for (const auto &[key, value] : fields) result[key] = value;
    return result;
}

py::dict error_status(py::handle message) {
    return status("error", {{"error", py::reinterpret_borrow<py::object>(message)}});
}

py::dict error_status(std::string_view message) {
    py::object text = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
    if (!text) throw py::error_already_set();
    return error_status(static_cast<py::handle>(text));
}

}  // namespace nodrix
