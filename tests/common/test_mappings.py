"""The snapshots a loop that calls back into the host reads: the entries as
they stood when taken, as list(d.items()) and list(items) hold them, whatever
the callbacks do to the container."""

import pytest

from container_kinds import ReadOnly, each_kind, holding
from mutating import ListedViews, fresh
from nodrix_platform import _common

ENTRIES = {"alpha": "one", "beta": "two", "gamma": "three"}


def copies(entries):
    """The entries as new objects, so only the container holds its own."""
    return [(fresh(key), fresh(value)) for key, value in entries]


def emptied(container):
    if isinstance(container, ReadOnly):
        container._entries.clear()
        return
    if isinstance(container, ListedViews):
        container.item_list.clear()
    container.clear()


@pytest.mark.parametrize("make", [dict, ListedViews, ReadOnly], ids=lambda make: make.__name__)
@pytest.mark.parametrize("change", ["clear", "grow"])
def test_snapshot_items_hold_the_entries_as_they_stood(make, change):
    mapping = make({fresh(key): fresh(value) for key, value in ENTRIES.items()})
    expected = copies(mapping.items())

    def visit(key, value):
        if change == "clear":
            emptied(mapping)
        else:
            (mapping._entries if isinstance(mapping, ReadOnly) else mapping)[fresh(key + "!")] = value

    assert _common.snapshot_items(mapping, visit) == expected == list(ENTRIES.items())


def test_snapshot_items_of_a_non_mapping_raises_the_hosts_error():
    with pytest.raises(AttributeError):
        _common.snapshot_items(None, print)


@pytest.mark.parametrize("change", ["clear", "grow"])
def test_snapshot_holds_a_list_as_it_stood(change):
    items = [fresh(value) for value in ENTRIES.values()]
    expected = [fresh(value) for value in items]

    def visit(item):
        if change == "clear":
            items.clear()
        else:
            items.append(fresh(item))

    assert _common.snapshot(items, visit) == expected


def test_snapshot_reads_any_iterable_once():
    source = iter(ENTRIES)
    assert _common.snapshot(source, lambda _item: next(source, None)) == list(ENTRIES)


@each_kind
def test_host_in_answers_as_the_hosts_in(kind, present):
    container = holding(kind, fresh("wanted"), present)
    assert _common.host_in(container, "wanted") == ("wanted" in container)


class Unsure:
    def __bool__(self):
        raise ValueError("no answer")


class AnswersUnsure:
    def __contains__(self, item):
        return Unsure()


@pytest.mark.parametrize("container", [3, None, AnswersUnsure()], ids=["int", "None", "untrue-answer"])
def test_host_in_raises_what_the_hosts_in_raises(container):
    with pytest.raises((TypeError, ValueError)) as host:
        _ = "wanted" in container
    with pytest.raises(type(host.value)) as ours:
        _common.host_in(container, "wanted")
    assert str(ours.value) == str(host.value)
