"""The standalone run record: its prims and attributes read back through USD."""

from __future__ import annotations

import json
from datetime import UTC, datetime, timedelta, timezone

import pytest
from pxr import Sdf, Tf, Usd

from full_disk import files_under, write_on_full_disk
from mutating import ClearsOnGet, ClearsOnStr, clearing, fresh
from nodrix_platform.core import runledger
from twin_workspace import AERO, write_registry, write_workspace_product

STAMP_TIME = datetime(2026, 4, 19, 5, 10, 10, 123456, tzinfo=UTC)
STAMP = "20260419T051010123456"


@pytest.fixture
def product(tmp_path, monkeypatch):
    monkeypatch.setenv("NODRIX_ROOT", str(tmp_path))
    write_registry(tmp_path, {"aero": AERO})
    return write_workspace_product(tmp_path)


def record_path(usda, solver="demo", stamp=STAMP):
    return usda.parent / "simulation_runs" / solver / stamp / "result.usda"


def run_prim_attrs(path, run_id):
    stage = Usd.Stage.Open(str(path))
    prim = stage.GetPrimAtPath(f"/car/SimulationRuns/{run_id}")
    return {a.GetName(): (str(a.GetTypeName()), a.Get()) for a in prim.GetAuthoredAttributes()}


class Unprintable:
    def __str__(self):
        raise RuntimeError("no text form")


def test_a_record_holds_the_run_whole(product):
    result = {
        "status": "success",
        "converged": True,
        "timesteps_run": 3,
        "wall_clock_seconds": 0.25,
        "CD": 0.281,
        "cl": True,
        "big": 2**40,
        "huge": 2**70,
        "skipped": None,
        "provenance": {"a": 1},
        "series": [1, 2],
        "bad key": 1,
        "unprintable": Unprintable(),
    }
    provenance = {"fingerprint": "sha256:abc", "geometry": None, "mesh": {"cells": 1}, "solver_version": 2}
    out = runledger.write_run_record(
        product,
        result,
        "aero",
        "demo",
        provenance=provenance,
        assumptions={
            "speed": {"value": 1.2},
            "fluid": {"value": "air", "unit": ""},
            "rho": {"value": 1.2, "unit": "kg/m3"},
            "odd": "not a mapping",
        },
        parameters={"steps": {"value": 400, "override": True}},
        timestamp=STAMP_TIME,
    )
    path = record_path(product)
    assert out == {"status": "written", "layer": str(path), "run_id": f"run_{STAMP}", "attributes_written": 11}
    assert list(out) == ["status", "layer", "run_id", "attributes_written"]

    layer = Sdf.Layer.OpenAsAnonymous(str(path))
    assert not layer.defaultPrim
    assert not layer.subLayerPaths
    stage = Usd.Stage.Open(str(path))
    assert [(str(p.GetPath()), p.GetTypeName(), p.GetSpecifier()) for p in stage.Traverse()] == [
        ("/car", "Xform", Sdf.SpecifierDef),
        ("/car/SimulationRuns", "Scope", Sdf.SpecifierDef),
        (f"/car/SimulationRuns/run_{STAMP}", "Scope", Sdf.SpecifierDef),
    ]
    attrs = run_prim_attrs(path, f"run_{STAMP}")
    fixed = {name: attrs.pop(name) for name in [name for name in attrs if name.startswith("nodrix:run:timestamp")]}
    assert fixed["nodrix:run:timestamp"] == ("string", "2026-04-19T05:10:10.123456+00:00")
    assert fixed["nodrix:run:timestamp_local"] == ("string", runledger.local_iso(STAMP_TIME))
    assert fixed["nodrix:run:timestamp_zone"] == ("string", runledger.local_zone_name(STAMP_TIME))
    assert attrs == {
        "nodrix:run:domain": ("string", "aero"),
        "nodrix:run:solver": ("string", "demo"),
        "nodrix:run:status": ("string", "success"),
        "nodrix:run:converged": ("bool", True),
        "nodrix:run:timesteps_run": ("int", 3),
        "nodrix:run:wall_clock_seconds": ("double", 0.25),
        "nodrix:run:CD": ("double", 0.281),
        "nodrix:run:cl": ("bool", True),
        "nodrix:run:big": ("int64", 2**40),
        "nodrix:kpi:cd": ("double", 0.281),
        "nodrix:run:provenance:fingerprint": ("string", "sha256:abc"),
        "nodrix:run:provenance:solver_version": ("string", "2"),
        "nodrix:run:parameters": (
            "string",
            json.dumps({"steps": {"override": True, "value": 400}}, sort_keys=True, separators=(",", ":")),
        ),
        "nodrix:run:assumptions:speed:value": ("double", 1.2),
        "nodrix:run:assumptions:fluid:value": ("string", "air"),
        "nodrix:run:assumptions:rho:value": ("double", 1.2),
        "nodrix:run:assumptions:rho:unit": ("string", "kg/m3"),
    }


def test_the_result_may_name_its_own_solver(product):
    out = runledger.write_run_record(product, {"solver": "from-result"}, "aero", "demo", timestamp=STAMP_TIME)
    assert out["attributes_written"] == 1
    assert run_prim_attrs(record_path(product), out["run_id"])["nodrix:run:solver"] == ("string", "from-result")


def test_the_default_run_time_is_now_in_utc(product):
    before = datetime.now(UTC)
    out = runledger.write_run_record(product, {}, "aero", "demo")
    stamp = out["run_id"].removeprefix("run_")
    assert len(stamp) == 21
    assert before.replace(tzinfo=None) <= datetime.strptime(stamp, "%Y%m%dT%H%M%S%f")
    attrs = run_prim_attrs(record_path(product, stamp=stamp), out["run_id"])
    assert attrs["nodrix:run:timestamp"][1].endswith("+00:00")


def test_a_caller_time_and_run_id_are_taken_as_given(product):
    local = datetime(2026, 4, 19, 7, 10, 10, 5, tzinfo=timezone(timedelta(hours=2)))
    out = runledger.write_run_record(product, {}, "aero", "demo", timestamp=local, run_id="nightly_7")
    assert out["run_id"] == "nightly_7"
    path = record_path(product, stamp="20260419T071010000005")
    assert out["layer"] == str(path)
    assert run_prim_attrs(path, "nightly_7")["nodrix:run:timestamp"] == ("string", "2026-04-19T07:10:10.000005+02:00")
    assert runledger._make_run_id("aero", local) == "run_20260419T071010000005"


def test_the_same_stamp_twice_leaves_only_the_second_run(product):
    runledger.write_run_record(product, {"cd": 0.3}, "aero", "demo", timestamp=STAMP_TIME, run_id="first")
    runledger.write_run_record(product, {"cd": 0.4}, "aero", "demo", timestamp=STAMP_TIME, run_id="second")
    stage = Usd.Stage.Open(str(record_path(product)))
    assert [p.GetName() for p in stage.GetPrimAtPath("/car/SimulationRuns").GetChildren()] == ["second"]
    assert run_prim_attrs(record_path(product), "second")["nodrix:kpi:cd"] == ("double", 0.4)


# A run id names one prim: one with a path separator must not nest prims.
@pytest.mark.parametrize("run_id", ["not a name", "a/b"])
def test_a_failed_rewrite_keeps_the_earlier_record(product, run_id):
    runledger.write_run_record(product, {"cd": 0.3}, "aero", "demo", timestamp=STAMP_TIME, run_id="first")
    path = record_path(product)
    before = path.read_text()
    held = Sdf.Layer.FindOrOpen(str(path))
    with pytest.raises(Tf.ErrorException):
        runledger.write_run_record(product, {"cd": 0.4}, "aero", "demo", timestamp=STAMP_TIME, run_id=run_id)
    assert path.read_text() == before
    assert not held.dirty
    assert held.GetPrimAtPath("/car/SimulationRuns/first")


def test_a_rewrite_on_a_full_disk_keeps_the_earlier_record(product):
    runledger.write_run_record(product, {"cd": 0.3}, "aero", "demo", timestamp=STAMP_TIME, run_id="first")
    path = record_path(product)
    before = files_under(path.parent)
    report = write_on_full_disk(
        'runledger.write_run_record(usda, {"cd": 0.4}, "aero", "demo", run_id="second", '
        'timestamp=__import__("datetime").datetime.fromisoformat(when))',
        [path],
        usda=product,
        when=STAMP_TIME.isoformat(),
    )
    assert report == {"outcome": "raised OSError", "layers": [{"dirty": False, "as_file": True}]}
    assert files_under(path.parent) == before


def test_mappings_emptied_while_they_are_read_give_each_entry_as_it_stood(product):
    status, fluid = ClearsOnStr("success"), ClearsOnGet(value="air")
    result = clearing({fresh("status"): status, fresh("note"): "n"}, status)
    assumptions = clearing({fresh("fluid"): fluid, fresh("rho"): {"value": 1.2}}, fluid)
    out = runledger.write_run_record(
        product, result, "aero", "demo", assumptions=assumptions, timestamp=STAMP_TIME, run_id="r"
    )
    assert out["attributes_written"] == 2
    attrs = run_prim_attrs(record_path(product), "r")
    kept = ("status", "note", "assumptions")
    assert {name: value for name, (_, value) in attrs.items() if name.split(":")[2] in kept} == {
        "nodrix:run:status": "success",
        "nodrix:run:note": "n",
        "nodrix:run:assumptions:fluid:value": "air",
        "nodrix:run:assumptions:rho:value": 1.2,
    }


@pytest.mark.parametrize("solver", ["../escape", "a/b", "/abs", "..", "", "a\\b"])
def test_a_solver_name_cannot_leave_the_run_store(product, solver):
    with pytest.raises(ValueError, match="not a single directory name"):
        runledger.write_run_record(product, {}, "aero", solver, timestamp=STAMP_TIME)
    assert sorted(p.name for p in product.parent.parent.parent.rglob("result.usda")) == []


@pytest.mark.parametrize("body, reason", [(None, "root USD not found: {}"), ("", "root stage has no defaultPrim")])
def test_skips(tmp_path, body, reason):
    usda = tmp_path / "car.usda"
    if body is not None:
        usda.write_text('#usda 1.0\n\ndef Xform "car"\n{\n}\n')
    assert runledger.write_run_record(usda, {}, "aero", "demo") == {
        "status": "skipped",
        "reason": reason.format(usda),
        "layer": None,
        "run_id": "",
        "attributes_written": 0,
    }
    assert not (tmp_path / "simulation_runs").exists()


class Mapping(dict):
    pass


@pytest.mark.parametrize(
    "changes, name, expected",
    [
        ({"result": Mapping()}, "result", "dict"),
        ({"domain": None}, "domain", "str"),
        ({"solver": 1}, "solver", "str"),
        ({"provenance": []}, "provenance", "dict"),
        ({"assumptions": "x"}, "assumptions", "dict"),
        ({"parameters": ()}, "parameters", "dict"),
        ({"run_id": 5}, "run_id", "str"),
    ],
)
def test_arguments_are_checked_strictly(tmp_path, changes, name, expected):
    args = {"usda_path": tmp_path / "missing.usda", "result": {}, "domain": "aero", "solver": "demo"} | changes
    with pytest.raises(TypeError) as caught:
        runledger.write_run_record(**args)
    got = type(changes[name]).__name__
    assert str(caught.value) == f"Argument '{name}' has incorrect type (expected {expected}, got {got})"
