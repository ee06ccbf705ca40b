"""Containers a caller may hand over where membership is asked, each unlike a
list in what the host's `in` asks of it: membership must come out as `in`
gives it, never as an error or as an attribute's answer."""

from __future__ import annotations

from collections.abc import Iterable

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
