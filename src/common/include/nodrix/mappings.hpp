// Host mappings and lists: handed on to callers, read by loops that call back
// into the host, and asked membership as the host asks it.
#pragma once

#include <pybind11/pybind11.h>

#include <string_view>
#include <utility>
#include <vector>

namespace nodrix {
namespace py = pybind11;

// dict(value): always a new plain dict, from a mapping, a model that iterates
// as (name, value) pairs, or pairs; a caller that keeps it cannot change the
// source. The host's own error for anything else propagates.
py::dict plain_dict(py::handle value);

// mapping[key]: a missing member raises the host's own KeyError.
py::object member(py::handle mapping, std::string_view key);

// mapping.get(key), the key alone, as a site that means no fallback asks it:
// a mapping whose get(self, key) takes no fallback still reads. A plain dict
// is read without a method call (None for a missing key); a value with no
// get() (a list, None) fails as the host's own `get` would.
py::object lookup(py::handle mapping, py::handle key);
py::object lookup(py::handle mapping, std::string_view key);

// mapping.get(key, fallback), for a site that means a fallback, None
// included: a get that takes the key alone refuses it, as the host's would.
// A plain dict and a value with no get() are read as by lookup.
py::object get_or(py::handle mapping, py::handle key, py::handle fallback);
py::object get_or(py::handle mapping, std::string_view key, py::handle fallback);

// A loop over a caller's mapping or list that calls back into the host (str(),
// float(), a callback) reads one of these instead: a callback may change the
// container or free what it held, and a live iteration would then read freed
// memory. Each holds every entry as it stood when taken.

// The (key, value) entries of a mapping, in its order, each held. A plain dict
// is read directly; any other object through its items(), itself copied first,
// as it may be a list the mapping keeps (None and other non-mappings raise the
// host's AttributeError).
std::vector<std::pair<py::object, py::object>> snapshot_items(py::handle mapping);

// The items of a list, or of any iterable, in a tuple of their own.
py::tuple snapshot(py::handle iterable);

// What a site that both asks membership of a caller's iterable and lists it
// reads twice: an iterator's items (a generator's), taken once into a tuple
// of their own; anything else as it is, so a container keeps its own
// __contains__.
py::object reiterable(py::handle iterable);

// sorted(iterable): always a new list, so a caller's list is never sorted in
// place; the host's own errors (not iterable, no order) propagate.
py::list sorted_list(py::handle iterable);

// `item in container`, as the host asks it: the type's own __contains__, its
// answer's truth taken whatever it is, or a walk of the items where the type
// has none. pybind11's .contains() is another rule (an attribute named
// __contains__ called, an instance's own included, its answer cast to bool,
// no walk), so it is kept for the project's own dicts, sets and lists.
bool host_in(py::handle container, py::handle item);
bool host_in(py::handle container, std::string_view item);

}  // namespace nodrix
