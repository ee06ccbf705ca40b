// Host values that the concerns share: references, errors, numbers and texts.
#include "imagewell.hpp"

#include "references.hpp"

#include "nodrix/args.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/values.hpp"

namespace imagewell {

// The host object's UTF-8 text goes to the string_view check.
bool is_image_reference(py::handle image) { return is_image_reference(kept_utf8(image).text()); }

bool is_timeout_or_missing(const py::error_already_set &err) {
    // Only a timed-out subprocess or a missing executable matches.
    return err.matches(nodrix::host_attr(host::subprocess_timeout_expired)) || err.matches(PyExc_FileNotFoundError);
}

double seconds_arg(py::handle value, const char *name) {
    // A type error naming `name` is raised before the cast, so text or other values never reach
    // it.
    if (!nodrix::is_host_number(value)) nodrix::raise_arg_type(name, "int", value);
    return value.cast<double>();
}

std::string decode_replace(const char *data, size_t size) {
    return nodrix::utf8(nodrix::decoded_text(std::string_view(data, size)));
}

py::str lowered_text(py::handle value) { return py::str(value).attr("lower")(); }

py::object count_or_none(std::optional<long long> count) {
    // An absent count becomes None, not zero.
    if (!count) return py::none();
    return py::int_(*count);
}

}  // namespace imagewell
