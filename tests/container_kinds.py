"""Containers a caller may hand over, each unlike a plain list or dict in what
the host asks of it. Where membership is asked, the kinds below differ in what
the host's `in` asks: membership must come out as `in` gives it, never as an
error or as an attribute's answer. `ReadOnly` is a mapping that is no dict at
all, for the readers that must take any mapping."""

from __future__ import annotations

from collections.abc import Iterable, Mapping

import pytest


class Iterated:
    """No __contains__: the host's `in` walks the items."""

    def __init__(self, items: Iterable[object]):
        self.items = list(items)

    def __iter__(self):
        return iter(self.items)


class ListAnswering(Iterated):
    """__contains__ answers a list: the host takes its truth."""

    def __contains__(self, item):
        return [item] if item in self.items else []


class InstanceAnswering(list):
    """An attribute named __contains__ on the instance, answering the opposite:
    the host asks the type, never the instance."""

    def __init__(self, items: Iterable[object]):
        super().__init__(items)
        self.__contains__ = lambda item: not list.__contains__(self, item)


KINDS = (Iterated, ListAnswering, InstanceAnswering)

# A test taking `kind` and `present` sees each kind with the wanted item in it and without.
each_kind = pytest.mark.parametrize(
    "kind, present",
    [
        pytest.param(kind, present, id=f"{kind.__name__}-{'in' if present else 'out'}")
        for kind in KINDS
        for present in (True, False)
    ],
)


def holding(kind: type, wanted: object, present: bool, others: Iterable[object] = ("other",)):
    """A container of `kind` holding `others`, and `wanted` after them when `present`."""
    return kind([*others, wanted] if present else list(others))


class ReadOnly(Mapping):
    """A mapping with only the methods the abstract base gives it."""

    def __init__(self, entries):
        self._entries = dict(entries)

    def __getitem__(self, key):
        return self._entries[key]

    def __iter__(self):
        return iter(self._entries)

    def __len__(self):
        return len(self._entries)
