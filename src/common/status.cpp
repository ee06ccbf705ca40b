/*
 * Builds status dicts: the word under STATUS_KEY plus the given fields, and an error status
 * carrying a message.
 */
#include "nodrix/hosttext.hpp"
#include "nodrix/status.hpp"

namespace nodrix {

py::dict status(std::string_view word, std::initializer_list<StatusField> fields) {
    py::dict result;
    result[py::str(STATUS_KEY)] = py::str(word);
    // A field with the status key's name overwrites the word.
    for (const auto &[key, value] : fields) result[py::str(key)] = value;
    return result;
}

py::dict error_status(py::handle message) {
    return status(ERROR_WORD, {{ERROR_KEY, py::reinterpret_borrow<py::object>(message)}});
}

py::dict error_status(std::string_view message) { return error_status(decoded_text(message)); }

}  // namespace nodrix
