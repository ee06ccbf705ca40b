"""physical_cores: lscpu's own core summary, capped by the logical count, else logical / threads per core."""

import locale
import os

import pytest

from nodrix_platform.core import hostfit


@pytest.fixture
def logical(monkeypatch):
    def set_count(count):
        monkeypatch.setattr(os, "cpu_count", lambda: count)

    return set_count


@pytest.mark.parametrize(
    "report, count, expected, runs",
    [
        # a hybrid part: 2 threaded and 10 plain cores; logical / threads would say 7
        ("Core(s) per socket:  12\nSocket(s):           1\nThread(s) per core:  2\n", 14, 12, 1),
        # one line per cluster, clusters numbering their cores from zero each
        ("Core(s) per socket: 10\nSocket(s): 1\nCore(s) per socket: 10\nSocket(s): 1\n", 20, 20, 1),
        ("Core(s) per socket: 8\nSocket(s): 2\n", 32, 16, 1),
        ("Core(s) per socket: 64\nSocket(s): 1\n", 16, 16, 1),
        ("Core(s) per socket: 6\nSocket(s): -\n", 16, 6, 1),
        ("Core(s) per socket: 1,024\n", 4096, 1024, 1),
        ("Thread(s) per core: 2\n", 8, 4, 2),
        ("Thread(s) per core: 1\nThread(s) per core: 2\n", 8, 4, 2),
        ("Core(s) per socket: 0\nThread(s) per core: 2\n", 8, 4, 2),
        ("Core(s) per socket: -\nThread(s) per core: none\n", 6, 6, 2),
        ("lscpu: failed to determine number of CPUs\n", 6, 6, 2),
    ],
)
def test_cores_from_the_lscpu_report(fake_tools, logical, report, count, expected, runs):
    fake_tools.add("lscpu", report)
    logical(count)
    assert hostfit.physical_cores() == expected
    assert fake_tools.calls("lscpu") == [""] * runs
    assert fake_tools.timeouts == [5] * runs


@pytest.mark.parametrize("fake", [dict(stdout="", code=1), dict(stdout="Core(s) per socket: 4\n", code=1)])
def test_exit_status_is_not_an_error(fake_tools, logical, fake):
    fake_tools.add("lscpu", **fake)
    logical(6)
    assert hostfit.physical_cores() == (4 if fake["stdout"] else 6)


def test_hung_lscpu_falls_back_to_the_logical_count(fake_tools, logical):
    fake_tools.add("lscpu", hang=True)
    logical(6)
    assert hostfit.physical_cores() == 6
    assert fake_tools.timeouts == [5, 5]


@pytest.mark.parametrize("count, expected", [(12, 12), (None, 1), (0, 1)])
@pytest.mark.usefixtures("fake_tools")
def test_without_lscpu(logical, count, expected):
    logical(count)
    assert hostfit._lscpu_text() is None
    assert hostfit.physical_cores() == expected


@pytest.mark.skipif(
    locale.getpreferredencoding(False).lower().replace("-", "") != "utf8", reason="needs a UTF-8 default encoding"
)
def test_undecodable_report_propagates(fake_tools, logical):
    fake_tools.add("lscpu", b"Core(s) per socket: \xff\xfe\n")
    logical(4)
    with pytest.raises(UnicodeDecodeError):
        hostfit.physical_cores()
