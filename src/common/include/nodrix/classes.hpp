// Host classes built from C++.
//
// Classes that host code subclasses or combines with others by multiple
// inheritance (the product facade, the gate mixin) must be ordinary host
// classes: they are created with the host's `type(...)` and their methods are
// C++ functions bound as instance methods. Fixed-field records are host
// dataclasses.
#pragma once

#include <pybind11/pybind11.h>

#include "nodrix/keywords.hpp"

#include <string>
#include <utility>
#include <vector>

namespace nodrix {
namespace py = pybind11;

// An ordinary host class `name` in module `module`, deriving from `bases`
// (object when empty), and set as the module attribute `name`.
py::object make_host_class(py::module_ &module, const char *name, py::tuple bases = py::tuple(),
                           const char *doc = nullptr);

// A method: `fn` receives the instance first.
template <typename Func, typename... Extra>
void add_method(py::object cls, const char *name, Func &&fn, const Extra &...extra) {
    py::setattr(cls, name,
                make_function(name, std::forward<Func>(fn), py::is_method(cls),
                              py::sibling(py::getattr(cls, name, py::none())), extra...));
}

// The constructor: `fn` receives the instance first. pybind11 takes any
// function made under the name "__init__" for one of its own constructors (and
// then calls it with no instance), so it is made under another and renamed.
template <typename Func, typename... Extra>
void add_init(py::object cls, Func &&fn, const Extra &...extra) {
    py::object method = make_function("initialise", std::forward<Func>(fn), py::is_method(cls), extra...);
    rename_function(method, "__init__");
    py::setattr(cls, "__init__", method);
}

// A read-only property: `getter` receives the instance.
template <typename Func>
void add_property(py::object cls, const char *name, Func &&getter, const char *doc = "") {
    py::handle property(reinterpret_cast<PyObject *>(&PyProperty_Type));
    py::setattr(
        cls, name,
        property(make_function(name, std::forward<Func>(getter), py::is_method(cls)), py::none(), py::none(), doc));
}

// A static method.
template <typename Func, typename... Extra>
void add_static(py::object cls, const char *name, Func &&fn, const Extra &...extra) {
    py::setattr(cls, name, py::staticmethod(make_function(name, std::forward<Func>(fn), py::scope(cls), extra...)));
}

// One field of a record: its name and, when has_default, its default value.
struct RecordField {
    std::string name;
    py::object default_value;
    bool has_default = false;
    bool default_is_factory = false;  // default_value is a zero-argument callable
};

inline RecordField field(std::string name) { return {std::move(name), py::none(), false, false}; }
inline RecordField field(std::string name, py::object default_value) {
    return {std::move(name), std::move(default_value), true, false};
}
inline RecordField field_factory(std::string name, py::object factory) {
    return {std::move(name), std::move(factory), true, true};
}

// A fixed-field record class (a host dataclass) set as module attribute `name`.
py::object make_record(py::module_ &module, const char *name, const std::vector<RecordField> &fields,
                       const char *doc = nullptr, bool frozen = false);

}  // namespace nodrix
