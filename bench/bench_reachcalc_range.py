"""range_competitiveness on a twin with 50 benchmarked competitors.

Prints our time beside the bare cost of the pxr reads the report needs (open
the stage, read the product's eight parameter attributes, find the
Competitors prim and read each competitor's six attributes, with the same
validity checks) and the ratio.
The arithmetic is left out of the bare side: it is what the report adds.
"""

from __future__ import annotations

import tempfile
from pathlib import Path

from pxr import Usd

from _timing import medians
from nodrix_platform.core import reachcalc

COMPETITORS = 50
ROUNDS = 200
VEHICLE = {"mass": 1850.0, "frontal_area": 2.31, "target_cd": 0.26, "name": "car"}
OWN = (
    "rollingResistance",
    "nodrix:product:rolling_resistance",
    "batteryCapacity",
    "nodrix:product:battery_capacity_kwh",
    "nodrix:product:air_density_kgm3",
    "nodrix:product:highway_speed_mps",
    "nodrix:product:drivetrain_efficiency",
    "nodrix:product:auxiliary_power_kw",
)
RIVAL_PLAIN = ("nodrix:current:cd", "nodrix:product:reference_area_m2", "nodrix:product:mass")
RIVAL_CHECKED = ("nodrix:product:name", "nodrix:product:rolling_resistance", "nodrix:product:battery_capacity_kwh")


def generate(directory: Path) -> Path:
    root = directory / "car" / "car.usda"
    (root.parent / "layers").mkdir(parents=True)
    rivals = []
    for i in range(COMPETITORS):
        extra = f"        double nodrix:product:rolling_resistance = {0.008 + i * 1e-4}\n" if i % 2 else ""
        rivals.append(
            f'    def Xform "rival_{i}"\n    {{\n'
            f'        string nodrix:product:name = "Rival {i}"\n'
            f"        double nodrix:current:cd = {0.22 + i * 0.002}\n"
            f"        double nodrix:product:reference_area_m2 = {2.1 + i * 0.01}\n"
            f"        double nodrix:product:mass = {1600 + i * 10}\n"
            f"        double nodrix:product:battery_capacity_kwh = {60 + i}\n{extra}    }}\n"
        )
    (root.parent / "layers" / "benchmark.usda").write_text(
        '#usda 1.0\nover "car"\n{\n    def Scope "Competitors"\n    {\n' + "".join(rivals) + "    }\n}\n"
    )
    root.write_text(
        '#usda 1.0\n(\n    defaultPrim = "car"\n    subLayers = [@layers/benchmark.usda@]\n)\n'
        'def Xform "car"\n{\n    double nodrix:product:battery_capacity_kwh = 82\n'
        "    double nodrix:product:rolling_resistance = 0.009\n}\n"
    )
    return root


def value(prim, name):
    attribute = prim.GetAttribute(name)
    return attribute.Get() if attribute.IsValid() and attribute.HasValue() else None


def bare(root: Path) -> list:
    stage = Usd.Stage.Open(str(root))
    prim = stage.GetDefaultPrim()
    read = [value(prim, name) for name in OWN]
    holder = stage.GetPrimAtPath(prim.GetPath().AppendChild("Competitors"))
    if holder.IsValid():
        for child in holder.GetChildren():
            read.extend(child.GetAttribute(name).Get() for name in RIVAL_PLAIN)
            read.extend(value(child, name) for name in RIVAL_CHECKED)
    return read


def main() -> None:
    with tempfile.TemporaryDirectory() as tmp:
        root = generate(Path(tmp))
        report = reachcalc.range_competitiveness(VEHICLE, root, 0.27)
        assert len(report["competitors"]) == COMPETITORS
        assert len(bare(root)) == len(OWN) + COMPETITORS * (len(RIVAL_PLAIN) + len(RIVAL_CHECKED))
        times = medians(
            {"bare": lambda: bare(root), "ours": lambda: reachcalc.range_competitiveness(VEHICLE, root, 0.27)}, ROUNDS
        )
    print(f"range_competitiveness, {COMPETITORS} competitors (median of {ROUNDS})")
    print(f"  bare pxr reads        : {times['bare'] * 1e3:8.3f} ms")
    print(f"  range_competitiveness : {times['ours'] * 1e3:8.3f} ms")
    print(f"  ratio                 : {times['ours'] / times['bare']:8.2f}x")


if __name__ == "__main__":
    main()
