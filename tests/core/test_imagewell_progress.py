"""Byte-weighted pull progress over docker's per-layer lines."""

from __future__ import annotations

import re

import pytest

from imagewell_fakes import cleaned_lines, pull_transcript
from nodrix_platform.core import imagewell

LAYERS = {"a1b2c3d4e5f6": 30_000_000, "0f9e8d7c6b5a": 2_500_000, "11aa22bb33cc": 120_000_000, "deadbeef0001": 800}
IDS = frozenset(LAYERS)
TOTAL = sum(LAYERS.values())


def fed(progress, lines):
    return [progress.feed(line) for line in lines]


def test_recorded_pull_with_a_plan_reaches_100_and_counts_layers():
    lines = cleaned_lines(pull_transcript(LAYERS, config_id="c0ffee000000"))
    progress = imagewell._LayerProgress(layer_count=len(LAYERS), total_bytes=TOTAL, layer_ids=IDS)
    readouts = []
    values = []
    for line in lines:
        values.append(progress.feed(line))
        readouts.append(progress.layers())
    shown = [v for v in values if v is not None]
    assert shown == sorted(shown)
    assert shown[-1] == 100.0
    assert readouts[-1] == (4, 4)
    assert all(done <= 4 for done, _ in readouts)
    assert lines[0] == "1.0: Pulling from nodrix/solver"
    assert values[0] is None


def test_recorded_pull_without_a_plan_stays_below_100():
    lines = cleaned_lines(pull_transcript(LAYERS, config_id="c0ffee000000"))
    progress = imagewell._LayerProgress()
    shown = [v for v in fed(progress, lines) if v is not None]
    assert max(shown) == shown[-1] == 99.0
    assert progress.layers() == (5, None)


def test_layers_already_present_keep_a_planned_pull_below_100():
    lines = cleaned_lines(pull_transcript(LAYERS, existing={"11aa22bb33cc"}))
    progress = imagewell._LayerProgress(layer_count=4, total_bytes=TOTAL, layer_ids=IDS)
    last = [v for v in fed(progress, lines) if v is not None][-1]
    assert last == pytest.approx(100 * (TOTAL - 120_000_000) / TOTAL)
    assert progress.layers() == (3, 4)


@pytest.mark.parametrize(
    "plan, lines, values",
    [
        ({}, ["aaa: Downloading [=>   ]  12.3MB/45.6MB"], [pytest.approx(26.97, abs=0.01)]),
        ({}, ["A: Downloading 9MB/10MB", "B: Downloading 0B/50MB", "A: Downloading 9MB/12MB"], [90.0, 15.0, 15.0]),
        ({}, ["A: Downloading 5MB/10MB", "A: Download complete", "A: Pull complete"], [50.0, None, None]),
        ({}, ["A: Downloading 10MB/10MB", "B: Downloading 5MB/5MB"], [None, 99.0]),
        ({"total_bytes": 100_000_000}, ["A: Downloading 50MB/60MB", "B: Downloading 80MB/90MB"], [50.0, 100.0]),
        ({}, ["A: Downloading 512B/1.5KB"], [pytest.approx(100 * 512 / 1500)]),
        ({}, ["A: Downloading 1.5GB/3GB"], [50.0]),
        ({}, ["A: Downloading 512kB/2.1MB"], [None]),
        ({}, ["A: Extracting 47%"], [None]),
        ({"total_bytes": 10}, ["A: Extracting 47%"], [0.0]),
        ({}, ["Downloading 47%", "20%", "150%"], [47.0, 47.0, 99.0]),
        ({"total_bytes": 10}, ["150%", "1234%"], [100.0, 100.0]),
        (
            {},
            [
                "1.0: Pulling from nodrix/solver",
                "Digest: sha256:" + "ab" * 32,
                "Status: Downloaded newer image for nodrix/solver:1.0",
            ],
            [None, None, None],
        ),
        ({"layer_count": 0, "total_bytes": 0}, ["150%"], [99.0]),
        ({"total_bytes": 1e8}, ["A: Downloading 50MB/60MB"], [50.0]),
        ({}, ["A: Downloading 3MB/10MB", "A: Download complete 4MB/10MB"], [30.0, 40.0]),
    ],
)
def test_aggregation(plan, lines, values):
    assert fed(imagewell._LayerProgress(**plan), lines) == values


def test_sums_agree_with_the_hosts_own_sum():
    done = [4.02, 65.1, 45.08, 32.3, 52.71, 5.63]
    progress = imagewell._LayerProgress(total_bytes=300_000_000)
    shown = fed(progress, [f"L{i}: Downloading {mb}MB/99MB" for i, mb in enumerate(done)])[-1]
    assert shown == 100 * sum(mb * 1_000_000 for mb in done) / 3e8


def test_a_complete_line_fills_its_layer_and_is_counted_once():
    progress = imagewell._LayerProgress()
    progress.feed("A: Downloading 5MB/10MB")
    progress.feed("A: Download complete")
    progress.feed("A: Pull complete")
    progress.feed("Z: Pull complete")
    assert progress._layers == {"A": [10_000_000.0, 10_000_000.0]}
    assert progress._done_layers == {"A", "Z"}
    assert progress.layers() == (2, None)


@pytest.mark.parametrize(
    "plan, readout",
    [
        ({"layer_count": 7, "layer_ids": frozenset(f"L{i}" for i in range(7))}, (7, 7)),
        ({"layer_count": 7}, (7, 7)),
        ({}, (8, None)),
    ],
)
def test_the_readout_never_exceeds_the_plan(plan, readout):
    progress = imagewell._LayerProgress(**plan)
    fed(progress, [f"L{i}: Pull complete" for i in range(7)] + ["config: Download complete"])
    assert progress.layers() == readout


def test_wanted_ids_with_lone_surrogates_are_matched_and_kept():
    progress = imagewell._LayerProgress(layer_count=2, layer_ids=frozenset({"a\ud800", "b"}))
    fed(progress, ["a\ud800: Downloading 1B/2B", "a\ud800: Pull complete", "a\\ud800: Pull complete"])
    assert progress._done_layers == {"a\ud800", "a\\ud800"}
    assert progress.layers() == (1, 2)


def test_bytes_outside_the_wanted_ids_count_but_do_not_finish():
    progress = imagewell._LayerProgress(total_bytes=100, layer_ids=frozenset({"A"}))
    assert progress.feed("cfg: Downloading 50B/50B") == 50.0
    assert progress.feed("cfg: Download complete") == 50.0
    assert progress.layers() == (0, None)


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"layer_ids": {"A"}}, "Argument 'layer_ids' has incorrect type (expected frozenset, got set)"),
        ({"layer_count": "7"}, "Argument 'layer_count' has incorrect type (expected int, got str)"),
        ({"total_bytes": [1]}, "Argument 'total_bytes' has incorrect type (expected int, got list)"),
    ],
)
def test_construction_is_checked(kwargs, message):
    with pytest.raises(TypeError) as refused:
        imagewell._LayerProgress(**kwargs)
    assert str(refused.value) == message
    with pytest.raises(TypeError):
        imagewell._LayerProgress(7)
    with pytest.raises(TypeError, match="Argument 'line'"):
        imagewell._LayerProgress().feed(b"A: Waiting")


def test_plan_fields_are_truncated_and_kept():
    progress = imagewell._LayerProgress(layer_count=7.9, total_bytes=1000.7, layer_ids=frozenset({"A"}))
    assert (progress._plan_layers, progress._plan_bytes, progress._want_ids) == (7, 1000.0, frozenset({"A"}))
    empty = imagewell._LayerProgress(layer_count=-1, total_bytes=0, layer_ids=frozenset())
    assert (empty._plan_layers, empty._plan_bytes, empty._want_ids, empty._shown) == (None, None, frozenset(), 0.0)


def test_class_constants():
    assert imagewell._LayerProgress._SCALE == {"B": 1, "KB": 1000, "MB": 1000000, "GB": 1000000000}
    assert imagewell._LayerProgress._BYTES.pattern == r"(\d+(?:\.\d+)?)\s*([KMG]?B)\s*/\s*(\d+(?:\.\d+)?)\s*([KMG]?B)"


PERCENT = re.compile(r"(\d{1,3}(?:\.\d+)?)%")

# Lines where a hand-written reading could part from the host's patterns:
# digits and white space of other scripts, runs of digits, partial pairs,
# lone surrogates.
TRICKY = [
    "abc: Downloading  12.3MB/45.6MB",
    "abc:\u2003Downloading ١٢MB/٤٥MB",  # noqa: RUF001 - digits of another script, on purpose
    "a:b: Downloading 1B/2B",
    "a:Downloading 1B/2B",
    ": Downloading 1B/2B",
    "abc:  Waitingxyz",
    "abc: waiting",
    "abc: Download complete",
    "x 12 MB / 3.5 GB",
    "1.2.3MB/4MB",
    "12.MB/3MB then 4MB/8MB",
    "9KB/ 10 B",
    "5XB/10MB 7MB/14MB",
    "1234%",
    "99.5%% of 12.5%",
    "12.%",
    "١٢٣٤%",
    "0B/0B",
    "0000000000000000000000000000000000001MB/2MB",
    "9" * 400 + "B/1B",
    "digest: sha256:0123456789abcdef",
    "Extracting 47% 12MB/24MB",
    "a\ud800\U0001f600: Downloading 1B/2B",
    "\ud812%",
    "",
]


def reference_percent(line: str):
    """_pull_percent read with the host's own patterns."""
    if found := PERCENT.search(line):
        return min(float(found.group(1)), 100.0)
    if found := imagewell._LayerProgress._BYTES.search(line):
        scale = imagewell._LayerProgress._SCALE
        done = float(found.group(1)) * scale.get(found.group(2), 1)
        total = float(found.group(3)) * scale.get(found.group(4), 1)
        return min(100 * done / total, 100.0) if total > 0 else None
    return None


@pytest.mark.parametrize("line", TRICKY)
def test_lines_read_as_the_patterns_read_them(line):
    expected = reference_percent(line)
    got = imagewell._pull_percent(line)
    assert got == expected or (got != got and expected != expected)
    # A layer line records its id as the pattern's first group: one feed shows whether it did.
    progress = imagewell._LayerProgress()
    progress.feed(line + " 1B/2B" if imagewell._LAYER_LINE.match(line) else line)
    match = imagewell._LAYER_LINE.match(line)
    assert set(progress._layers) == ({match.group(1)} if match else set())
