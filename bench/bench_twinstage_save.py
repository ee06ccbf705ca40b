"""Time of one results save of 10 KPIs into a prototype layer that already
holds 1,000 history lines, beside the bare pxr cost of the same edits and save.

Our save replaces the file in one step and flushes it to disk first, which
the library's plain save does not: the second bare figure adds that flush.

Each round starts from the same layer file, so every save meets 1,000 lines.
The registry stand-in parses its YAML files on every call, which is the host's
cost, not the save's: the save is timed with it and with its answers held in
memory, and the ratio is taken on the latter.
"""

from __future__ import annotations

import os
import sys
import tempfile
from datetime import UTC, datetime
from pathlib import Path

import yaml
from pxr import Sdf, Usd

from _records import PROVENANCE
from _timing import medians

ROUNDS = 60
KPIS = {f"k{i}": 0.1 * (i + 1) for i in range(10)}
EXTRA = {"timesteps_run": 400, "wall_clock_seconds": 12.5}


def make_workspace(root: Path) -> tuple[Path, str]:
    domains = root / "registry" / "domains"
    domains.mkdir(parents=True)
    schema = {
        "kpis": {k: {"usd_attr": f"nodrix:current:{k}", "unit": "-", "direction": "neutral"} for k in KPIS},
        "history_prefix": "domain=bench",
        "source_prefix": "bench",
    }
    (domains / "bench.yaml").write_text(yaml.safe_dump(schema, sort_keys=False))
    product = root / "products" / "car"
    (product / "layers").mkdir(parents=True)
    lines = ",\n".join(
        f'        "2026-01-01T00:00:{i % 60:02d}.000001+00:00|domain=bench|local=x|tz=UTC|k0=0.100000|run={i:012d}"'
        for i in range(1000)
    )
    prototype = f'#usda 1.0\n\nover "car"\n{{\n    string[] resultsHistory = [\n{lines}\n    ]\n}}\n'
    (product / "layers" / "prototype.usda").write_text(prototype)
    usda = product / "car.usda"
    usda.write_text(
        '#usda 1.0\n(\n    defaultPrim = "car"\n    subLayers = [@layers/prototype.usda@]\n)\n\ndef Xform "car"\n{\n}\n'
    )
    return usda, prototype


def flushed(path: Path) -> None:
    """The saved file flushed to disk, as a save that must survive a crash does."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def bare_save(usda: Path, flush: bool = False) -> None:
    stage = Usd.Stage.Open(str(usda))
    path = stage.GetDefaultPrim().GetPath()
    layer = Sdf.Layer.FindOrOpen(str(usda.parent / "layers" / "prototype.usda"))
    product = layer.GetPrimAtPath(path)
    types = Sdf.ValueTypeNames

    def put(name, value, typ):
        found = product.attributes.get(name)
        if not found:
            found = Sdf.AttributeSpec(product, name, typ)
        found.default = value

    ts = datetime.now(UTC)
    now = ts.isoformat()
    for key, value in KPIS.items():
        put(f"nodrix:current:{key}", float(value), types.Double)
    put("lastUpdated", now, types.String)
    put("lastModifiedBy", "Nodrix", types.String)
    put("simulationStatus", "COMPLETE", types.String)
    for key, value in PROVENANCE.items():
        put(f"nodrix:provenance:{key}", str(value), types.String)
    for key in KPIS:
        put(f"nodrix:provenance:{key}", "bench:demo", types.String)
    for key in ("last_updated", "last_modified_by", "simulation_status"):
        put(f"nodrix:provenance:{key}", "derived", types.String)
    fields = [now, "domain=bench", f"local={ts.astimezone().isoformat()}", "tz=UTC"]
    fields += [f"{k}={v:.6f}" for k, v in KPIS.items()]
    fields += ["solver=demo"] + [f"{k}={v}" for k, v in EXTRA.items()] + ["run=" + PROVENANCE["fingerprint"][7:19]]
    history = product.attributes.get("resultsHistory")
    lines = list(history.default)
    lines.append("|".join(fields))
    history.default = lines
    layer.Save()
    if flush:
        flushed(Path(layer.realPath))


def main() -> None:
    with tempfile.TemporaryDirectory() as tmp:
        os.environ["NODRIX_ROOT"] = tmp
        from nodrix_platform.core import solver, twinstage

        usda, prototype = make_workspace(Path(tmp))
        layer_file = usda.parent / "layers" / "prototype.usda"

        def reset():
            layer_file.write_text(prototype)

        def save():
            twinstage.write_domain_results(usda, "bench", KPIS, "demo", PROVENANCE, None, EXTRA)

        with_files = medians({"save": save}, ROUNDS, reset)["save"]
        # The same save with the registry's answers held in memory: the save's own cost.
        schema = solver.get_domain_schema("bench")
        solver.get_domain_schema, solver.get_solver_config = (lambda _domain: schema), (lambda _alias: None)
        times = medians(
            {"ours": save, "bare": lambda: bare_save(usda), "flushed": lambda: bare_save(usda, flush=True)},
            ROUNDS,
            reset,
        )
        ours, bare, flushed_bare = times["ours"], times["bare"], times["flushed"]
        reset()
        save()
        saved = Sdf.Layer.OpenAsAnonymous(str(layer_file))
        assert len(saved.GetPrimAtPath("/car").attributes["resultsHistory"].default) == 1001

    print(f"results save, 10 KPIs, 1,000 history lines (median of {ROUNDS}, {sys.platform})")
    print(f"  write_domain_results, registry files read  {with_files * 1e3:8.2f} ms")
    print(f"  write_domain_results, registry in memory   {ours * 1e3:8.2f} ms")
    print(f"  bare pxr edits and save                    {bare * 1e3:8.2f} ms")
    print(f"  bare pxr edits and save, file flushed      {flushed_bare * 1e3:8.2f} ms")
    print(f"  ratio (registry in memory / bare)          {ours / bare:8.2f}")
    print(f"  ratio (registry in memory / bare flushed)  {ours / flushed_bare:8.2f}")


if __name__ == "__main__":
    main()
