"""Values that empty the container they were read from while their text or
number form is taken, as a hostile caller's values could. Keys made with
`fresh` are held by nothing but their container, so a reader that let go of
them would read freed memory."""

from __future__ import annotations


def fresh(text: str) -> str:
    """`text` as a new string object that no code constant shares."""
    return "".join(list(text))


class ClearsOnStr:
    def __init__(self, text: str):
        self.container, self.text = None, text

    def __str__(self):
        self.container.clear()
        return self.text


class ClearsOnFloat(float):
    container = None

    def __float__(self):
        self.container.clear()
        return float(self.real)


class ClearsOnGet(dict):
    container = None

    def get(self, *args):
        self.container.clear()
        return super().get(*args)


def clearing(container, *values):
    """Points each value at `container`, which it will clear; returns the container."""
    for value in values:
        value.container = container
    return container


class ClearsOnItem(tuple):
    """A (key, value) entry of a mapping's items() that empties the container while it is unpacked."""

    container = None

    def __getitem__(self, index):
        self.container.clear()
        return super().__getitem__(index)


class ListedViews(dict):
    """A mapping whose values() and items() hand out lists it keeps, as a hand-written mapping's may, and which
    alone hold what they list: a value read from one can empty it, and free the entries a reader would still read."""

    def __init__(self, entries: dict):
        super().__init__((key, None) for key in entries)
        self.value_list, self.item_list = list(entries.values()), list(entries.items())

    def values(self):
        return self.value_list

    def items(self):
        return self.item_list


class ClearsOnHash(str):
    """A text key that empties the container it was read from whenever it is hashed (a dict lookup)."""

    container = None

    def __hash__(self):
        self.container.clear()
        return super().__hash__()
