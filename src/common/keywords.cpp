#include "nodrix/keywords.hpp"

#include "nodrix/callargs.hpp"
#include "nodrix/classmethod.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

// The guard stands on pybind11's internals, which its public interface does
// not promise, in five places:
//   - the dispatcher every pybind11 function calls through, a protected member
//     of cpp_function reached through a subclass, with the vectorcall shape
//     (self, args, nargsf, kwnames) that pybind11 3.0.2 brought;
//   - the function record's fields: the overload chain (`next`), the
//     parameters (`args`, `nargs_pos_only`, `has_kwargs`), `name` (a copy
//     pybind11 frees with std::free) and the method table entry `def`, and
//     `function_record_ptr_from_PyObject`;
//   - the method table entry (`PyMethodDef`) pybind11 makes for each function
//     and whose `ml_meth` holds the dispatcher: the guard writes into it, and
//     `rename_function` into its `ml_name` and its docstring `ml_doc` (a copy
//     pybind11 frees with std::free, each signature line led by the name);
//   - one dispatcher copy per extension module (pybind11 builds with hidden
//     symbols), so a module's guard knows its own functions by that address;
//   - the type cache (`all_type_info`): the entry pybind11 makes the first
//     time it meets a host subclass of one of its classes, with a weak
//     reference to the subclass whose callback is a nameless function of its
//     own, and its classes' metaclass (`internals::default_metaclass`).
// A pybind11 release that changes the shape of the first two fails to compile
// here; one that changes their meaning or the last three leaves functions
// unguarded or misnamed, and tests/test_keyword_names.py, which calls every
// function the modules make with a name no UTF-8 text can hold and reads the
// names the errors give, then fails.

namespace nodrix {

namespace {

namespace host {
inline constexpr HostName weakref_getweakrefs{"weakref", "getweakrefs"};
}  // namespace host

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

// Puts the guard in front of `function` when it is a pybind11 function this
// module made and has not guarded yet; answers whether it did.
bool guard_function(PyObject *function) {
    if (!PyCFunction_Check(function)) return false;
    PyMethodDef *method = reinterpret_cast<PyCFunctionObject *>(function)->m_ml;
    if (method->ml_meth != as_method(PybindDispatch::dispatch)) return false;
    method->ml_meth = as_method(&guarded_dispatch);
    return true;
}

// The pybind11 function itself, out of the instance method a method is made as.
PyObject *bare_function(py::handle function) {
    PyObject *object = function.ptr();
    return PyInstanceMethod_Check(object) ? PyInstanceMethod_GET_FUNCTION(object) : object;
}

// pybind11's docstring with each signature line's `from` made `to`: a line
// that begins "from(", or "N. from(" as an overloaded function lists them.
std::string renamed_signatures(std::string_view doc, std::string_view from, std::string_view to) {
    std::string renamed;
    renamed.reserve(doc.size() + to.size());
    while (!doc.empty()) {
        size_t digits = std::min(doc.find_first_not_of("0123456789"), doc.size());
        std::string_view head = doc.substr(digits).substr(0, 2) == ". " && digits > 0 ? doc.substr(0, digits + 2) : "";
        std::string_view rest = doc.substr(head.size());
        if (rest.substr(0, from.size()) == from && rest.substr(from.size(), 1) == "(") {
            renamed.append(head).append(to);
            doc = rest.substr(from.size());
        }
        size_t taken = std::min(doc.find('\n'), doc.size() - 1) + 1;
        renamed.append(doc.substr(0, taken));
        doc = doc.substr(taken);
    }
    return renamed;
}

bool is_own_class(py::handle value, py::handle module_name) {
    return PyType_Check(value.ptr()) && py::getattr(value, "__module__", py::none()).equal(module_name);
}

// A class of pybind11's own, told by its metaclass: asking pybind11 for the
// class's type information would make a type cache entry for a host class.
bool is_pybind11_class(py::handle cls) {
    return PyObject_TypeCheck(cls.ptr(), py::detail::get_internals().default_metaclass);
}

// pybind11 keeps an entry in its type cache for each host subclass of its
// classes, made the first time it meets one, with a weak reference to the
// subclass whose callback drops the entry: a nameless function pybind11
// makes for itself, which a caller can reach through the collector. So the
// entry is made here, with this module's copy of pybind11, as the subclass is
// made, and that callback is guarded and named.
void guard_type_cache(py::handle subclass) {
    py::detail::all_type_info(reinterpret_cast<PyTypeObject *>(subclass.ptr()));
    for (py::handle reference : snapshot(host_attr(host::weakref_getweakrefs)(subclass))) {
        py::object callback = py::getattr(reference, "__callback__", py::none());
        if (guard_function(callback.ptr())) rename_function(callback, "drop_type_cache_entry");
    }
}

// Puts guard_type_cache in the way of every subclass of `cls`, a class of
// pybind11's own: `__init_subclass__` runs for each, and hands the class's
// own keywords on up the chain.
void guard_subclass_caches(py::handle cls) {
    py::handle owner = cls;  // a module's class lives as long as the interpreter
    auto hook = [owner](py::handle subclass, py::kwargs keywords) {
        py::handle super(reinterpret_cast<PyObject *>(&PySuper_Type));
        super(owner, subclass).attr("__init_subclass__")(**keywords);
        guard_type_cache(subclass);
    };
    add_classmethod(py::reinterpret_borrow<py::object>(cls), "__init_subclass__", hook);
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
    // The record owns its name and the method table entry its docstring, and
    // pybind11 frees both with std::free. The docstring's signature lines
    // begin with the name the function was made under.
    char *doc =
        record->def->ml_doc ? strdup(renamed_signatures(record->def->ml_doc, record->name, name).c_str()) : nullptr;
    char *renamed = strdup(name);
    if (!renamed || (record->def->ml_doc && !doc)) {
        std::free(renamed);
        std::free(doc);
        throw std::bad_alloc();
    }
    std::free(const_cast<char *>(record->def->ml_doc));
    record->def->ml_doc = doc;
    std::free(record->name);
    record->name = renamed;
    record->def->ml_name = renamed;
}

void guard_module_keywords(py::module_ &module) {
    py::object name = module.attr("__name__");
    for (auto [key, value] : snapshot_items(module.attr("__dict__"))) {
        if (is_own_class(value, name)) {
            if (is_pybind11_class(value)) guard_subclass_caches(value);
            for (auto [member, attribute] : snapshot_items(value.attr("__dict__"))) guard_keywords(attribute);
        } else {
            guard_keywords(value);
        }
    }
}

}  // namespace nodrix
