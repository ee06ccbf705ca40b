from collections import OrderedDict
from datetime import UTC, datetime, timedelta, timezone

import pytest

from mutating import ClearsOnFloat, clearing, fresh
from nodrix_platform.core import twinstage
from twin_files import layer_value, string_array, write_product

WHEN = datetime(2026, 1, 2, 3, 4, 5, tzinfo=UTC)


def baselines(layer_file):
    value = layer_value(layer_file, "car", "nodrix:baseline:history")
    return None if value is None else list(value)


@pytest.mark.parametrize(
    "kpis, options, line",
    [
        (
            {"cd": 0.281, "cl": -0.05},
            {"run": "r1"},
            "2026-01-02T03:04:05+00:00|domain=aero: cd=0.2810, cl=-0.0500|run=r1",
        ),
        ({}, {}, "2026-01-02T03:04:05+00:00|domain=aero: "),
        (
            {"n": 12, "s": "0.5", "b": True, "x": float("nan")},
            {},
            "2026-01-02T03:04:05+00:00|domain=aero: n=12.0000, s=0.5000, b=1.0000, x=nan",
        ),
        (
            {"cd": 0.3},
            {"run": "sha256:0a1b2c3d4e5f6a7b8c9d"},
            "2026-01-02T03:04:05+00:00|domain=aero: cd=0.3000|run=sha256:0a1b2c3d4e5f6a7b8c9d",
        ),
    ],
)
def test_the_baseline_line_carries_time_domain_values_and_run(tmp_path, kpis, options, line):
    root = write_product(tmp_path, layers={"prototype": ""})
    assert twinstage.tag_baseline(root, "aero", kpis, timestamp=WHEN, **options) is True
    assert baselines(root.parent / "layers" / "prototype.usda") == [line]


def test_kpis_emptied_while_they_are_read_give_each_value_as_it_stood(tmp_path):
    root = write_product(tmp_path, layers={"prototype": ""})
    cd = ClearsOnFloat(0.281)
    kpis = clearing({fresh("cd"): cd, fresh("cl"): -0.05}, cd)
    assert twinstage.tag_baseline(root, "aero", kpis, timestamp=WHEN) is True
    assert baselines(root.parent / "layers" / "prototype.usda") == [
        "2026-01-02T03:04:05+00:00|domain=aero: cd=0.2810, cl=-0.0500"
    ]


@pytest.mark.parametrize(
    "timestamp, stamp",
    [
        (datetime(2026, 1, 2, 3, 4, 5, 7), "2026-01-02T03:04:05.000007"),
        (datetime(2026, 1, 2, 3, 4, 5, tzinfo=timezone(timedelta(hours=2))), "2026-01-02T03:04:05+02:00"),
        (None, "2026-03-10T12:00:00.000250+00:00"),
    ],
)
def test_the_time_is_the_callers_as_given_else_now_in_utc(tmp_path, monkeypatch, timestamp, stamp):
    class FixedClock(datetime):
        @classmethod
        def now(cls, tz=None):
            return cls(2026, 3, 10, 12, 0, 0, 250, tzinfo=UTC).astimezone(tz)

    monkeypatch.setattr(twinstage, "datetime", FixedClock)
    root = write_product(tmp_path, layers={"prototype": ""})
    twinstage.tag_baseline(str(root), "aero", {"cd": 0.3}, timestamp=timestamp)
    assert baselines(root.parent / "layers" / "prototype.usda") == [stamp + "|domain=aero: cd=0.3000"]


def test_lines_append_after_those_held_and_are_never_deduplicated(tmp_path):
    root = write_product(tmp_path, layers={"prototype": string_array("nodrix:baseline:history", ["old"])})
    for _ in range(2):
        assert twinstage.tag_baseline(root, "aero", {"cd": 0.3}, timestamp=WHEN)
    line = "2026-01-02T03:04:05+00:00|domain=aero: cd=0.3000"
    assert baselines(root.parent / "layers" / "prototype.usda") == ["old", line, line]
    assert twinstage.load_product(str(root))["nodrix_baseline_history"] == ["old", line, line]


def test_a_product_without_prototype_gets_the_line_in_its_root(tmp_path):
    root = write_product(tmp_path)
    assert twinstage.tag_baseline(root, "aero", {"cd": 0.3}, timestamp=WHEN)
    assert baselines(root) == ["2026-01-02T03:04:05+00:00|domain=aero: cd=0.3000"]


@pytest.mark.parametrize(
    "layers, default_prim",
    [({"prototype": None}, True), ({"prototype": ""}, False)],
)
def test_no_place_for_the_line_answers_false_and_writes_nothing(tmp_path, layers, default_prim):
    root = write_product(tmp_path, layers=layers, default_prim=default_prim)
    layer = root.parent / "layers" / "prototype.usda"
    text = layer.read_text()
    assert twinstage.tag_baseline(root, "aero", {"cd": 0.3}) is False
    assert layer.read_text() == text


def test_a_value_that_is_no_number_raises_before_anything_is_written(tmp_path):
    root = write_product(tmp_path, layers={"prototype": ""})
    layer = root.parent / "layers" / "prototype.usda"
    text = layer.read_text()
    for value in (None, "fast"):
        with pytest.raises((TypeError, ValueError)):
            twinstage.tag_baseline(root, "aero", {"cd": 0.3, "cl": value})
    assert layer.read_text() == text


@pytest.mark.parametrize(
    "args, kwargs, name, expected, got",
    [
        (("aero", {}), {"run": None}, "run", "str", "NoneType"),
        ((None, {}), {}, "domain", "str", "NoneType"),
        (("aero", OrderedDict()), {}, "kpis", "dict", "OrderedDict"),
        (("aero", [("cd", 0.3)]), {}, "kpis", "dict", "list"),
    ],
)
def test_arguments_are_typed_strictly(tmp_path, args, kwargs, name, expected, got):
    message = f"Argument '{name}' has incorrect type (expected {expected}, got {got})"
    with pytest.raises(TypeError) as raised:
        twinstage.tag_baseline(tmp_path / "missing.usda", *args, **kwargs)
    assert str(raised.value) == message


def test_timestamp_and_run_are_keyword_only(tmp_path):
    with pytest.raises(TypeError):
        twinstage.tag_baseline(tmp_path / "car.usda", "aero", {}, None)
