#include "nodrix/keywords.hpp"

#include "nodrix/callargs.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

// The guard stands on pybind11's internals, which its public interface does
// not promise, in four places:
//   - the dispatcher every pybind11 function calls through, a protected member
//     of cpp_function reached through a subclass, with the vectorcall shape
//     (self, args, nargsf, kwnames) that pybind11 3.0.2 brought;
//   - the function record's fields: the overload chain (`next`), the
//     parameters (`args`, `nargs_pos_only`, `has_kwargs`), `name` (a copy
//     pybind11 frees with std::free) and the method table entry `def`, and
//     `function_record_ptr_from_PyObject`;
//   - the method table entry (`PyMethodDef`) pybind11 makes for each function
//     and whose `ml_meth` holds the dispatcher: the guard writes into it;
//   - one dispatcher copy per extension module (pybind11 builds with hidden
//     symbols), so a module's guard knows its own functions by that address.
// A pybind11 release that changes the shape of the first two fails to compile
// here; one that changes their meaning or the last two leaves functions
// unguarded or misnamed, and tests/test_keyword_names.py, which calls every
// function the modules make with a name no UTF-8 text can hold and reads the
// names the errors give, then fails.

namespace nodrix {

namespace {

using Dispatcher = PyObject *(*)(PyObject *, PyObject *const *, size_t, PyObject *);
using FunctionRecord = py::detail::function_record;

// pybind11's dispatcher, which every function it makes calls through. Each
// extension module holds its own copy of it, so the guard of a module stands
// only in front of that module's functions.
struct PybindDispatch : py::cpp_function {
    static constexpr Dispatcher dispatch = &PybindDispatch::dispatcher;
};

PyCFunction as_method(Dispatcher fn) { return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn)); }

// Whether an overload takes `name` by keyword. A name that is no UTF-8 text
// (the view had to copy it, keeping its lone surrogates) is taken by none, not
// even by **kwargs: pybind11 would encode it on its way there.
bool takes_keyword(const FunctionRecord *overloads, PyObject *name) {
    Utf8View view(name, LoneSurrogates::keep);
    if (view.copied()) return false;
    std::string_view wanted = view.text();
    for (const FunctionRecord *overload = overloads; overload; overload = overload->next) {
        if (overload->has_kwargs) return true;
        for (size_t i = overload->nargs_pos_only; i < overload->args.size(); ++i) {
            const char *parameter = overload->args[i].name;
            if (parameter && wanted == parameter) return true;
        }
    }
    return false;
}

PyObject *refuse_keyword(const FunctionRecord *overloads, PyObject *name) noexcept {
    try {
        raise_unexpected_keyword(overloads->name, name);
    } catch (py::error_already_set &error) {
        error.restore();
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    }
    return nullptr;
}

// Stands in pybind11's dispatcher's place: `self` is the function's record.
PyObject *guarded_dispatch(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    if (kwnames) {
        const FunctionRecord *overloads = py::detail::function_record_ptr_from_PyObject(self);
        for (Py_ssize_t i = 0, count = PyTuple_GET_SIZE(kwnames); i < count; ++i) {
            PyObject *name = PyTuple_GET_ITEM(kwnames, i);
            bool known = false;
            try {
                known = takes_keyword(overloads, name);
            } catch (py::error_already_set &error) {
                error.restore();
                return nullptr;
            } catch (const std::bad_alloc &) {
                return PyErr_NoMemory();
            }
            if (!known) return refuse_keyword(overloads, name);
        }
    }
    return PybindDispatch::dispatch(self, args, nargsf, kwnames);
}

void guard_function(PyObject *function) {
    PyMethodDef *method = reinterpret_cast<PyCFunctionObject *>(function)->m_ml;
    if (method->ml_meth == as_method(PybindDispatch::dispatch)) method->ml_meth = as_method(&guarded_dispatch);
}

// The pybind11 function itself, out of the instance method a method is made as.
PyObject *bare_function(py::handle function) {
    PyObject *object = function.ptr();
    return PyInstanceMethod_Check(object) ? PyInstanceMethod_GET_FUNCTION(object) : object;
}

bool is_own_class(py::handle value, py::handle module_name) {
    return PyType_Check(value.ptr()) && py::getattr(value, "__module__", py::none()).equal(module_name);
}

}  // namespace

void guard_keywords(py::handle callable) {
    // A functools wrapper names what it wraps; a chain of them ends soon, and
    // an object that answers every attribute must not lead the walk on forever.
    constexpr int most_wrappers = 8;
    py::object next = py::reinterpret_borrow<py::object>(callable);
    for (int wrappers = 0; wrappers <= most_wrappers; ++wrappers) {
        PyObject *object = next.ptr();
        if (PyCFunction_Check(object)) {
            guard_function(object);
        } else if (PyInstanceMethod_Check(object)) {
            guard_keywords(PyInstanceMethod_GET_FUNCTION(object));
        } else if (PyObject_TypeCheck(object, &PyStaticMethod_Type) ||
                   PyObject_TypeCheck(object, &PyClassMethod_Type)) {
            guard_keywords(next.attr("__func__"));
        } else if (PyObject_TypeCheck(object, &PyProperty_Type)) {
            for (const char *accessor : {"fget", "fset", "fdel"}) guard_keywords(next.attr(accessor));
        } else if (!PyType_Check(object) && !PyModule_Check(object) && py::hasattr(next, "__wrapped__")) {
            next = next.attr("__wrapped__");
            continue;
        }
        return;
    }
}

void rename_function(py::handle function, const char *name) {
    PyObject *bare = bare_function(function);
    FunctionRecord *record =
        PyCFunction_Check(bare) ? py::detail::function_record_ptr_from_PyObject(PyCFunction_GET_SELF(bare)) : nullptr;
    if (!record) raise(PyExc_TypeError, "rename_function: not a pybind11 function");
    // The record owns its name, which pybind11 frees with std::free.
    char *renamed = strdup(name);
    if (!renamed) throw std::bad_alloc();
    std::free(record->name);
    record->name = renamed;
    record->def->ml_name = renamed;
}

void guard_module_keywords(py::module_ &module) {
    py::object name = module.attr("__name__");
    for (auto [key, value] : snapshot_items(module.attr("__dict__"))) {
        if (is_own_class(value, name)) {
            for (auto [member, attribute] : snapshot_items(value.attr("__dict__"))) guard_keywords(attribute);
        } else {
            guard_keywords(value);
        }
    }
}

}  // namespace nodrix
