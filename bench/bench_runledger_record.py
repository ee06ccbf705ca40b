"""Time of writing one run record (20 scalar results, 10 KPIs, 11 provenance
entries, a parameter snapshot and 3 assumptions), beside the bare pxr cost of
the same edits and save, and beside that save with the file flushed to disk,
as the writer's one-step replace does.

Every round rewrites the same record (same stamp), as the writer does when a
stamp recurs. The registry's answers are held in memory, as in the twin's save
benchmark, so the figures compare the record's own cost.
"""

from __future__ import annotations

import json
import os
import sys
import tempfile
from datetime import UTC, datetime
from pathlib import Path

from pxr import Sdf, Usd, UsdGeom

from _records import PROVENANCE
from _timing import medians

ROUNDS = 60
WHEN = datetime(2026, 4, 19, 5, 10, 10, 123456, tzinfo=UTC)
KPIS = {f"k{i}": 0.1 * (i + 1) for i in range(10)}
RESULT = {
    **KPIS,
    **{f"metric_{i}": i * 1.5 for i in range(6)},
    "status": "success",
    "converged": True,
    "timesteps_run": 400,
    "solver": "demo",
}
PARAMETERS = {"steps": {"value": 400, "override": True, "default": 200, "path": "solver.steps"}}
ASSUMPTIONS = {
    "rho": {"value": 1.225, "unit": "kg/m3"},
    "speed": {"value": 33.3, "unit": "m/s"},
    "fluid": {"value": "air"},
}


def make_product(root: Path) -> Path:
    product = root / "products" / "car"
    product.mkdir(parents=True)
    usda = product / "car.usda"
    usda.write_text('#usda 1.0\n(\n    defaultPrim = "car"\n)\n\ndef Xform "car"\n{\n}\n')
    return usda


def bare_record(usda: Path, flush: bool = False) -> None:
    root = Usd.Stage.Open(str(usda))
    product = root.GetDefaultPrim().GetName()
    stamp = WHEN.strftime("%Y%m%dT%H%M%S%f")
    directory = usda.parent / "simulation_runs" / "demo" / stamp
    directory.mkdir(parents=True, exist_ok=True)
    result = directory / "result.usda"
    path = str(result)
    layer = Sdf.Layer.FindOrOpen(path) if result.exists() else Sdf.Layer.CreateNew(path)
    layer.Clear()
    stage = Usd.Stage.Open(layer)
    UsdGeom.Xform.Define(stage, f"/{product}")
    stage.DefinePrim(f"/{product}/SimulationRuns", "Scope")
    prim = stage.DefinePrim(f"/{product}/SimulationRuns/run_{stamp}", "Scope")
    types = Sdf.ValueTypeNames
    for name, value in (
        ("domain", "aero"),
        ("solver", "demo"),
        ("timestamp", WHEN.isoformat()),
        ("timestamp_local", WHEN.astimezone().isoformat()),
        ("timestamp_zone", "UTC"),
    ):
        prim.CreateAttribute(f"nodrix:run:{name}", types.String).Set(value)
    for key, value in RESULT.items():
        typ = (
            types.Bool
            if isinstance(value, bool)
            else types.Int
            if isinstance(value, int)
            else types.Double
            if isinstance(value, float)
            else types.String
        )
        prim.CreateAttribute(f"nodrix:run:{key}", typ).Set(value)
    for key, value in KPIS.items():
        prim.CreateAttribute(f"nodrix:kpi:{key}", types.Double).Set(value)
    for key, value in PROVENANCE.items():
        prim.CreateAttribute(f"nodrix:run:provenance:{key}", types.String).Set(str(value))
    prim.CreateAttribute("nodrix:run:parameters", types.String).Set(
        json.dumps(PARAMETERS, sort_keys=True, separators=(",", ":"))
    )
    for name, entry in ASSUMPTIONS.items():
        value = entry["value"]
        prim.CreateAttribute(
            f"nodrix:run:assumptions:{name}:value", types.String if isinstance(value, str) else types.Double
        ).Set(value)
        if entry.get("unit"):
            prim.CreateAttribute(f"nodrix:run:assumptions:{name}:unit", types.String).Set(entry["unit"])
    stage.GetRootLayer().Save()
    if flush:
        fd = os.open(path, os.O_RDONLY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)


def main() -> None:
    with tempfile.TemporaryDirectory() as tmp:
        from nodrix_platform.core import runledger, solver

        usda = make_product(Path(tmp))
        kpi_defs = {"kpis": {k: {"usd_attr": f"nodrix:current:{k}"} for k in KPIS}}
        solver.get_domain_schema = lambda _domain: kpi_defs

        def record():
            return runledger.write_run_record(
                usda, RESULT, "aero", "demo", PROVENANCE, ASSUMPTIONS, PARAMETERS, timestamp=WHEN
            )

        assert record()["attributes_written"] == len(RESULT) + len(KPIS) + len(PROVENANCE) + 1
        times = medians(
            {"ours": record, "bare": lambda: bare_record(usda), "flushed": lambda: bare_record(usda, flush=True)},
            ROUNDS,
        )
        ours, bare, flushed = times["ours"], times["bare"], times["flushed"]

    print(f"run record, {len(RESULT)} results, {len(KPIS)} KPIs (median of {ROUNDS}, {sys.platform})")
    print(f"  write_run_record          {ours * 1e3:8.2f} ms")
    print(f"  bare pxr edits and save   {bare * 1e3:8.2f} ms")
    print(f"  bare, file flushed        {flushed * 1e3:8.2f} ms")
    print(f"  ratio                     {ours / bare:8.2f}")
    print(f"  ratio to bare flushed     {ours / flushed:8.2f}")


if __name__ == "__main__":
    main()
