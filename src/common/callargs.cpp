/*
 * Binds a call's positional and keyword arguments to a CallShape's named slots and raises
 * host-style TypeErrors. The errors cover too many or too few positionals, unknown keywords and
 * duplicates. bind_call fills a vector indexed like shape.names: positionals first, then keywords
 * matched by name, then a check that every required slot is filled. Optional slots nobody gave
 * stay null objects.
 */
#include "nodrix/callargs.hpp"

#include "nodrix/errors.hpp"
#include "nodrix/hosttext.hpp"

#include <string>

namespace nodrix {

namespace {

[[noreturn]] void raise_count(const CallShape &shape, size_t given) {
    // With required 1 and positional 3: 5 given reads "at most 3 positional arguments (5 given)",
    // and 0 given reads "at least 1 positional argument (0 given)".
    size_t expected = given < shape.required ? shape.required : shape.positional;
    const char *bound = shape.required == shape.positional ? "exactly"
                        : given < shape.required           ? "at least"
                                                           : "at most";
    raise(PyExc_TypeError, std::string(shape.function) + "() takes " + bound + " " + std::to_string(expected) +
                               " positional argument" + (expected == 1 ? "" : "s") + " (" + std::to_string(given) +
                               " given)");
}

// The key goes into the message as the host text it is, a lone surrogate included.
[[noreturn]] void raise_keyword(const char *function, const char *what, py::handle key) {
    std::string message = std::string(function) + "() " + what + " '" +
                          std::string(Utf8View(py::str(key), LoneSurrogates::keep).text()) + "'";
    raise_args(PyExc_TypeError, py::make_tuple(host_text(message)));
}

}  // namespace

void raise_unexpected_keyword(const char *function, py::handle key) {
    raise_keyword(function, "got an unexpected keyword argument", key);
}

std::vector<py::object> bind_call(const CallShape &shape, const py::args &args, const py::kwargs &kwargs) {
    size_t given = py::len(args);
    if (given > shape.positional) raise_count(shape, given);

    // Slots start as null objects, so a null slot means the parameter was not given.
    std::vector<py::object> values(shape.names.size());
    for (size_t i = 0; i < given; ++i) values[i] = args[i];

    for (auto item : kwargs) {
        size_t index = shape.names.size();
        if (py::isinstance<py::str>(item.first)) {
            // Parameter names are ASCII: an escaped lone surrogate matches none of them.
            Utf8View key(item.first, LoneSurrogates::escape);
            for (size_t i = 0; i < shape.names.size(); ++i) {
                if (key.text() == shape.names[i]) index = i;
            }
        }
        // A key that is not text leaves index at names.size() and is reported as unexpected.
        if (index == shape.names.size()) raise_unexpected_keyword(shape.function, item.first);
        // A keyword naming a slot already filled, by a positional or an earlier keyword, is a
        // duplicate.
        if (values[index]) raise_keyword(shape.function, "got multiple values for keyword argument", item.first);
        values[index] = py::reinterpret_borrow<py::object>(item.second);
    }

    for (size_t i = 0; i < shape.required; ++i) {
        // A required parameter that is still missing is reported through the positional count
        // message, built from the number of positionals given.
        if (!values[i]) raise_count(shape, given);
    }
    return values;
}

}  // namespace nodrix
