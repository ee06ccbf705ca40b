"""The UTC offset text, held against the host datetime's own isoformat()."""

from datetime import datetime, timedelta, timezone

import pytest

from nodrix_platform import _common


@pytest.mark.parametrize(
    "offset",
    [
        timedelta(0),
        timedelta(hours=1),
        timedelta(hours=-1),
        timedelta(hours=5, minutes=30),
        timedelta(hours=-3, minutes=-30),
        timedelta(hours=5, minutes=45),
        timedelta(hours=14),
        timedelta(hours=-12),
        timedelta(seconds=59),
        timedelta(seconds=-59),
        timedelta(seconds=-60),
        timedelta(hours=5, minutes=30, seconds=15),
        timedelta(hours=23, minutes=59, seconds=59),
        -timedelta(hours=23, minutes=59, seconds=59),
        -timedelta(hours=23, minutes=59, seconds=59, milliseconds=500),
        timedelta(milliseconds=-500),
        timedelta(milliseconds=500),
    ],
    ids=str,
)
def test_offset_text_is_the_hosts_at_minute_precision(offset):
    shown = datetime(2026, 8, 3, 11, 29, tzinfo=timezone(offset)).isoformat()
    assert _common.utc_offset_text(offset.total_seconds()) == shown[19:25]
