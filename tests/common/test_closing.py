"""The owner that closes a host file, descriptor or client however the work on it ends."""

import types

import pytest

from nodrix_platform import _common


class Resource:
    """A closable whose close can fail, counting its closes."""

    def __init__(self, close_error=None):
        self.closes = 0
        self.close_error = close_error

    def close(self, *_descriptor):
        self.closes += 1
        if self.close_error:
            raise self.close_error


def work_that(error=None):
    def work():
        if error:
            raise error

    return work


@pytest.mark.parametrize("end", ["close", "scope"])
def test_the_resource_is_closed_once_however_the_scope_ends(end):
    resource = Resource()
    _common.closing_run(resource, work_that(), end)
    assert resource.closes == 1


@pytest.mark.parametrize("close_error", [None, OSError("close failed"), KeyboardInterrupt()])
def test_an_error_of_the_work_is_the_error_the_caller_sees(close_error):
    resource = Resource(close_error)
    with pytest.raises(ValueError, match="work failed"):
        _common.closing_run(resource, work_that(ValueError("work failed")), "close")
    assert resource.closes == 1


def test_an_explicit_close_tells_its_error_and_is_not_repeated():
    resource = Resource(OSError("close failed"))
    with pytest.raises(OSError, match="close failed"):
        _common.closing_run(resource, work_that(), "close")
    assert resource.closes == 1


def test_a_released_resource_stays_open():
    resource = Resource()
    _common.closing_run(resource, work_that(), "release")
    assert resource.closes == 0


def test_a_descriptor_is_closed_by_its_os_module():
    closed = []
    os_module = types.SimpleNamespace(close=closed.append)
    with pytest.raises(ValueError, match="the work failed"):
        _common.closing_run(7, work_that(ValueError("the work failed")), "close", os_module)
    assert closed == [7]
