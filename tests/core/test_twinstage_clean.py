from datetime import UTC, datetime

import pytest
from pxr import Sdf

from nodrix_platform.core import twinstage
from twin_files import layer_value, string_array, write_product


class FixedClock(datetime):
    @classmethod
    def now(cls, tz=None):
        return cls(2026, 3, 10, 12, 0, tzinfo=UTC).astimezone(tz)


@pytest.fixture(autouse=True)
def fixed_clock(monkeypatch):
    monkeypatch.setattr(twinstage, "datetime", FixedClock)


OLD = "2026-02-28T23:59:59.000001+00:00|domain=aero|cd=0.300000"
LINES = [
    OLD,
    "2026-03-01T00:00:00+00:00|domain=aero|cd=0.290000",
    OLD,
    "20260228T235959|type=simulated:aero|cd=0.310000",
    "20260301T000000|type=simulated:aero|cd=0.280000",
    "hand-written note",
    "2026-03-05T08:00:00+00:00|domain=aero|cd=0.270000",
    "2026-03-05T08:00:00+00:00|domain=aero|cd=0.270000 ",
    OLD,
    "2026-03-05T08:00:00+00:00|domain=aero|cd=0.270000",
]
KEPT = [LINES[1], LINES[4], LINES[5], LINES[6], LINES[7]]


def prototype_product(tmp_path, lines=LINES, extra=""):
    body = string_array("resultsHistory", lines) + "\n" + extra
    return write_product(tmp_path, layers={"prototype": body, "design_intent": ""})


def history_on_disk(root):
    value = layer_value(root.parent / "layers" / "prototype.usda", "car", "resultsHistory")
    return None if value is None else list(value)


@pytest.mark.parametrize("keep_days", [9, 9.7])
def test_age_clean_drops_repeats_then_lines_before_the_cutoff_day(tmp_path, keep_days):
    root = prototype_product(tmp_path)
    summary = twinstage.clean_history(root, keep_days)
    assert summary == {
        "status": "ok",
        "before": 10,
        "after": 5,
        "duplicates_removed": 3,
        "old_removed": 2,
        "prototype_cleared": False,
    }
    assert list(summary) == ["status", "before", "after", "duplicates_removed", "old_removed", "prototype_cleared"]
    assert history_on_disk(root) == KEPT

    again = twinstage.clean_history(str(root), keep_days=keep_days)
    assert (again["before"], again["after"], again["duplicates_removed"], again["old_removed"]) == (5, 5, 0, 0)


YEAR_ZERO = "0000-01-01T00:00:00|domain=aero"


@pytest.mark.parametrize(
    "keep_days, kept",
    [
        (0.5, ["hand-written note"]),  # truncates to today's cutoff, never to a wipe
        (True, ["hand-written note"]),
        # reaches before year 1: every dated line stays, even one that claims year 0000
        (10**7, [LINES[i] for i in (0, 1, 3, 4, 5, 6, 7)] + [YEAR_ZERO]),
    ],
)
def test_limits_that_truncate_or_reach_far_back_trim_by_age(tmp_path, keep_days, kept):
    root = prototype_product(tmp_path, lines=[*LINES, YEAR_ZERO])
    summary = twinstage.clean_history(root, keep_days)
    assert summary["prototype_cleared"] is False
    assert history_on_disk(root) == kept


def test_a_product_without_history_gets_an_empty_one(tmp_path):
    root = write_product(tmp_path, layers={"prototype": ""})
    assert twinstage.clean_history(root) == {
        "status": "ok",
        "before": 0,
        "after": 0,
        "duplicates_removed": 0,
        "old_removed": 0,
        "prototype_cleared": False,
    }
    assert history_on_disk(root) == []


RESULTS = """
double nodrix:current:cd = 0.28
string nodrix:current:label = "run 7"
int nodrix:current:steps = 400
string nodrix:current:last_updated = "2026-03-09"
string lastUpdated = "2026-03-09T10:00:00+00:00"
string simulationStatus = "OK"
string nodrix:provenance:fingerprint = "sha256:abc"
string nodrix:run:id = "run_1"
double nodrix:target:cd_max = 0.3
string nodrix:target_src:cd = "img"
string[] nodrix:baseline:history = ["b1"]
bool nodrix:aiAuthored = 1
"""


@pytest.mark.parametrize("keep_days", [0, 0.0, False])
def test_wipe_blanks_history_results_status_and_provenance(tmp_path, keep_days):
    root = prototype_product(tmp_path, extra=RESULTS)
    summary = twinstage.clean_history(root, keep_days=keep_days)
    assert summary == {
        "status": "ok",
        "before": 10,
        "after": 0,
        "duplicates_removed": 0,
        "old_removed": 10,
        "prototype_cleared": True,
    }
    layer = root.parent / "layers" / "prototype.usda"
    values = {
        name: layer_value(layer, "car", name)
        for name in [
            "resultsHistory",
            "nodrix:current:cd",
            "nodrix:current:label",
            "nodrix:current:steps",
            "nodrix:current:last_updated",
            "lastUpdated",
            "lastModifiedBy",
            "simulationStatus",
            "nodrix:provenance:fingerprint",
            "nodrix:run:id",
            "nodrix:target:cd_max",
            "nodrix:target_src:cd",
            "nodrix:baseline:history",
            "nodrix:aiAuthored",
        ]
    }
    assert list(values.pop("resultsHistory")) == []
    assert list(values.pop("nodrix:baseline:history")) == ["b1"]
    assert values == {
        "nodrix:current:cd": 0.0,
        "nodrix:current:label": "",
        "nodrix:current:steps": 0,
        "nodrix:current:last_updated": "2026-03-09",
        "lastUpdated": "",
        "lastModifiedBy": None,
        "simulationStatus": "CLEAN",
        "nodrix:provenance:fingerprint": "",
        "nodrix:run:id": "",
        "nodrix:target:cd_max": 0.3,
        "nodrix:target_src:cd": "img",
        "nodrix:aiAuthored": True,
    }


def test_a_product_without_prototype_is_wiped_in_its_root(tmp_path):
    root = write_product(tmp_path, root_body='double nodrix:current:cd = 0.3\nstring simulationStatus = "OK"')
    summary = twinstage.clean_history(root, 0)
    assert (summary["before"], summary["prototype_cleared"]) == (0, True)
    assert layer_value(root, "car", "nodrix:current:cd") == 0.0
    assert layer_value(root, "car", "simulationStatus") == "CLEAN"
    assert list(layer_value(root, "car", "resultsHistory")) == []


def test_a_wipe_that_fails_leaves_the_file_and_the_open_layer_as_they_were(tmp_path):
    root = prototype_product(tmp_path, extra="double3 nodrix:current:v = (1, 2, 3)")
    layer = root.parent / "layers" / "prototype.usda"
    text = layer.read_text()
    # A layer held elsewhere in the process must not keep the history already wiped in memory.
    held = Sdf.Layer.FindOrOpen(str(layer))
    with pytest.raises(Exception, match="GfVec3d"):
        twinstage.clean_history(root, 0)
    assert layer.read_text() == text
    assert not held.dirty
    assert list(held.GetPrimAtPath("/car").attributes["resultsHistory"].default) == LINES


def test_a_negative_limit_is_refused_and_writes_nothing(tmp_path):
    root = prototype_product(tmp_path)
    layer = root.parent / "layers" / "prototype.usda"
    text = layer.read_text()
    for keep_days in (-1, -0.5):
        assert twinstage.clean_history(root, keep_days) == {
            "status": "error",
            "error": "keep_days must not be negative",
        }
    assert layer.read_text() == text


@pytest.mark.parametrize("keep_days", [None, "30", [30]])
def test_a_limit_that_is_no_number_raises(tmp_path, keep_days):
    with pytest.raises(TypeError, match=r"^Argument 'keep_days' has incorrect type \(expected int, got "):
        twinstage.clean_history(tmp_path / "missing.usda", keep_days)


@pytest.mark.parametrize(
    "layers, default_prim, message",
    [({"prototype": None}, True, "Prim /car not found"), ({"prototype": ""}, False, "Prim  not found")],
)
def test_no_product_prim_in_the_result_layer_is_an_error_value(tmp_path, layers, default_prim, message):
    root = write_product(tmp_path, layers=layers, default_prim=default_prim)
    text = (root.parent / "layers" / "prototype.usda").read_text()
    assert twinstage.clean_history(root, 0) == {"status": "error", "error": message}
    assert (root.parent / "layers" / "prototype.usda").read_text() == text
