"""The history line: its fields, their order, number forms and the run pin."""

from __future__ import annotations

from datetime import UTC, datetime

import pytest

from mutating import ClearsOnFloat, ClearsOnStr, clearing, fresh
from nodrix_platform.core import twinstage

NOW = "2026-10-05T06:48:23.967696+00:00"
TS = datetime(2026, 10, 5, 6, 48, 23, 967696, tzinfo=UTC)
HEAD = f"{NOW}|domain=aero|local=L|tz=Z"


@pytest.fixture(autouse=True)
def fixed_local_time(monkeypatch):
    # The line carries whatever the bound time helpers give for the instant.
    monkeypatch.setattr(twinstage, "local_iso", lambda ts: "L" if ts is TS else "?")
    monkeypatch.setattr(twinstage, "local_zone_name", lambda ts: "Z" if ts is TS else "?")


def build(**changes):
    args = dict(
        now=NOW,
        ts_dt=TS,
        history_pfx="domain=aero",
        kpi_map={"cd": {}, "cl": {}},
        kpis={},
        solver="",
        extra_meta=None,
        parameters=None,
        provenance=None,
    )
    args.update(changes)
    return twinstage._build_history_entry(**args)


def test_full_line_keeps_the_field_order():
    line = build(
        kpis={"cl": -1e-4, "cd": 0.281},
        solver="demo",
        extra_meta={"timesteps_run": 400, "wall_clock_seconds": 12.5},
        parameters={"steps": {"value": 400, "override": True}, "mesh": {"value": "fine", "override": False}},
        provenance={"fingerprint": "sha256:0a1b2c3d4e5f" + "9" * 52},
    )
    assert line == (
        f"{HEAD}|cd=0.281000|cl=-1.000000e-04|solver=demo|timesteps_run=400|wall_clock_seconds=12.5"
        "|override_steps=400|run=0a1b2c3d4e5f"
    )


@pytest.mark.parametrize(
    "value, text",
    [
        (0, "0.000000"),
        (0.001, "0.001000"),
        (0.00099, "9.900000e-04"),
        (-0.0005, "-5.000000e-04"),
        (999999.9, "999999.900000"),
        (1000000, "1.000000e+06"),
        (-2000000, "-2.000000e+06"),
        (True, "1.000000"),
        ("0.25", "0.250000"),
        (float("nan"), "nan"),
        (float("inf"), "inf"),
        (float("-inf"), "-inf"),
    ],
)
def test_kpi_number_forms(value, text):
    assert build(kpi_map={"cd": {}}, kpis={"cd": value}) == f"{HEAD}|cd={text}"


@pytest.mark.parametrize(
    "fingerprint, tail",
    [
        ("sha256:" + "ab12" * 16, "|run=ab12ab12ab12"),
        ("sha256:", "|run="),
        ("sha256:abc", "|run=abc"),
        ("sha256:x:y:0123456789abcdef", "|run=0123456789ab"),
        ("sha256:" + "é" * 14, "|run=" + "é" * 12),
        ("md5:0123456789abcdef", ""),
        (12345, ""),
        (None, ""),
    ],
)
def test_run_pin(fingerprint, tail):
    assert build(provenance={"fingerprint": fingerprint}) == HEAD + tail


def test_a_bare_line_ends_after_the_zone_and_skips_unknown_or_empty_kpis():
    assert build(kpis={"cd": None, "drag": 1.0}, extra_meta={}, parameters={}, provenance={}) == HEAD


def test_an_empty_prefix_still_takes_the_second_field():
    assert build(history_pfx="") == f"{NOW}||local=L|tz=Z"


def test_overrides_and_extras_keep_order_and_duplicates():
    line = build(
        kpis={"cd": 0.3},
        extra_meta={"cd": "x|y=z", "note": None},
        parameters={
            "a": {"override": 0, "value": 1},
            "b": {"value": 2},
            "c": {"override": "", "value": 3},
            "d": {"override": True, "value": 4.0},
            "e": {"override": 1, "value": True},
        },
    )
    assert line == f"{HEAD}|cd=0.300000|cd=x|y=z|note=None|override_d=4.0|override_e=True"


def cleared_while_read():
    """Per mapping the line reads, one whose first value empties it as it is read."""
    extra_value = ClearsOnStr("x")
    extras = clearing({fresh("a"): extra_value, fresh("k_extra"): "v"}, extra_value)
    param_value = ClearsOnStr("1")
    params = clearing(
        {fresh("p"): {"override": True, "value": param_value}, fresh("q"): {"override": True, "value": 2}}, param_value
    )
    cd = ClearsOnFloat(0.5)
    kpi_map = clearing({fresh("cd"): {}, fresh("cl"): {}}, cd)
    return [
        ({"extra_meta": extras}, "|a=x|k_extra=v"),
        ({"parameters": params}, "|override_p=1|override_q=2"),
        ({"kpi_map": kpi_map, "kpis": {"cd": cd, "cl": 0.25}}, "|cd=0.500000|cl=0.250000"),
    ]


@pytest.mark.parametrize("changes, tail", cleared_while_read(), ids=["extra_meta", "parameters", "kpi_map"])
def test_a_mapping_emptied_while_it_is_read_gives_each_entry_as_it_stood(changes, tail):
    assert build(**changes) == HEAD + tail


@pytest.mark.parametrize(
    "changes, error",
    [
        ({"kpis": {"cd": "fast"}}, ValueError),
        ({"kpis": {"cd": [1]}}, TypeError),
        ({"parameters": {"p": "not a record"}}, AttributeError),
        ({"parameters": {"p": {"override": True}}}, KeyError),
    ],
)
def test_bad_values_raise_the_host_errors(changes, error):
    with pytest.raises(error):
        build(**changes)


class Mapping(dict):
    pass


@pytest.mark.parametrize(
    "name, value, expected",
    [
        ("now", None, "str"),
        ("history_pfx", b"domain=aero", "str"),
        ("kpi_map", Mapping(), "dict"),
        ("kpis", [], "dict"),
        ("solver", None, "str"),
        ("extra_meta", [], "dict"),
        ("parameters", "x", "dict"),
        ("provenance", Mapping(), "dict"),
    ],
)
def test_arguments_are_checked_strictly(name, value, expected):
    with pytest.raises(TypeError) as caught:
        build(**{name: value})
    got = type(value).__name__
    assert str(caught.value) == f"Argument '{name}' has incorrect type (expected {expected}, got {got})"


def test_arguments_are_keyword_only():
    with pytest.raises(TypeError):
        twinstage._build_history_entry(NOW, TS, "domain=aero", {}, {}, "", None, None, None)
    with pytest.raises(TypeError):
        twinstage._build_history_entry(now=NOW)
