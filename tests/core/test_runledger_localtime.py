"""The writer's local time and its zone label."""

import time
from datetime import UTC, datetime, timedelta

import pytest

from nodrix_platform.core import runledger

SUMMER = datetime(2026, 8, 3, 10, 29, 59, 123456, tzinfo=UTC)
WINTER = datetime(2026, 1, 15, 12, 0, tzinfo=UTC)


@pytest.fixture
def local_zone(monkeypatch):
    """Set the process's local zone (TZ) for the C library too."""

    def set_zone(value):
        monkeypatch.setenv("TZ", value)
        time.tzset()

    yield set_zone
    monkeypatch.undo()
    time.tzset()


@pytest.fixture
def no_system_zone(monkeypatch, tmp_path):
    """No /etc/timezone and an /etc/localtime outside any zoneinfo folder."""
    monkeypatch.setattr(runledger, "_ETC_TIMEZONE", str(tmp_path / "timezone"))
    monkeypatch.setattr(runledger, "_ETC_LOCALTIME", str(tmp_path / "localtime"))
    return tmp_path


def test_local_iso(local_zone):
    local_zone("Europe/London")
    assert runledger.local_iso(SUMMER) == "2026-08-03T11:29:59.123456+01:00"
    assert runledger.local_iso(ts_utc=WINTER) == "2026-01-15T12:00:00+00:00"


def test_tz_environment_wins(local_zone, no_system_zone):
    (no_system_zone / "timezone").write_text("Europe/Paris\n")
    local_zone("Asia/Tokyo")
    assert runledger.local_zone_name(SUMMER) == "Asia/Tokyo"


@pytest.mark.parametrize("tz", ["CET-1CEST", " Asia/Tokyo", ""])
def test_unusable_tz_is_passed_over(monkeypatch, no_system_zone, tz):
    (no_system_zone / "timezone").write_text("America/New_York\n")
    monkeypatch.setenv("TZ", tz)
    assert runledger.local_zone_name() == "America/New_York"


@pytest.mark.parametrize("content", ["", "  \n", "Not/AZone\n"])
def test_etc_timezone_falls_through_to_localtime_link(monkeypatch, no_system_zone, content):
    monkeypatch.delenv("TZ", raising=False)
    (no_system_zone / "timezone").write_text(content)
    zoneinfo = no_system_zone / "usr" / "share" / "zoneinfo" / "America"
    zoneinfo.mkdir(parents=True)
    (zoneinfo / "New_York").write_bytes(b"")
    (no_system_zone / "localtime").symlink_to(zoneinfo / "New_York")
    assert runledger.local_zone_name() == "America/New_York"


def test_bad_utf8_in_etc_timezone_raises(monkeypatch, no_system_zone):
    monkeypatch.delenv("TZ", raising=False)
    (no_system_zone / "timezone").write_bytes(b"\xff\xfe")
    with pytest.raises(UnicodeDecodeError):
        runledger.local_zone_name()


def test_abbreviation_when_no_name_resolves(local_zone, no_system_zone):
    (no_system_zone / "localtime").write_text("plain file")  # no link, no /zoneinfo/ in its path
    local_zone("GMT0BST,M3.5.0/1,M10.5.0")
    assert runledger.local_zone_name(SUMMER) == "BST"
    assert runledger.local_zone_name(WINTER) == "GMT"


class Converted(datetime):
    """An instant whose local conversion reports a chosen abbreviation and offset."""

    label = ""
    offset = None

    def astimezone(self, tz=None):  # noqa: ARG002 - datetime's signature
        return self

    def tzname(self):
        return self.label

    def utcoffset(self):
        return self.offset


@pytest.mark.parametrize(
    "offset, expected",
    [
        (None, "UTC"),
        (timedelta(0), "+00:00"),
        (-timedelta(hours=3, minutes=30), "-03:30"),
        (timedelta(hours=5, minutes=45), "+05:45"),
        (timedelta(hours=5, minutes=30, seconds=20), "+05:30"),
        # The same text as a release time's offset: cut towards zero, the sign kept.
        (-timedelta(seconds=0.5), "-00:00"),
        (-timedelta(hours=23, minutes=59, seconds=59.5), "-23:59"),
    ],
)
@pytest.mark.usefixtures("no_system_zone")
def test_offset_rungs(monkeypatch, offset, expected):
    monkeypatch.delenv("TZ", raising=False)
    instant = Converted(2026, 1, 1)
    instant.offset = offset
    assert runledger.local_zone_name(instant) == expected


@pytest.mark.usefixtures("no_system_zone")
def test_defaults_to_now(monkeypatch):
    monkeypatch.setenv("TZ", "UTC")
    assert runledger.local_zone_name() == runledger.local_zone_name(None) == "UTC"


def test_argument_counts():
    with pytest.raises(TypeError):
        runledger.local_iso()
    with pytest.raises(TypeError):
        runledger.local_zone_name(SUMMER, SUMMER)
