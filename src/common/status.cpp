#include "nodrix/hosttext.hpp"
#include "nodrix/status.hpp"

namespace nodrix {

py::dict status(const char *word, std::initializer_list<StatusField> fields) {
    py::dict result;
    result[py::str(STATUS_KEY)] = word;
    for (const auto &[key, value] : fields) result[key] = value;
    return result;
}

py::dict error_status(py::handle message) {
    return status(ERROR_WORD.data(), {{ERROR_KEY.data(), py::reinterpret_borrow<py::object>(message)}});
}

py::dict error_status(std::string_view message) { return error_status(decoded_text(message)); }

}  // namespace nodrix
