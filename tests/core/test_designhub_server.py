"""Dispatch end to end: the sample product runs the sample solvers on the real
solver server on loopback, over a temporary copy of the sample workspace."""

from __future__ import annotations

from pathlib import Path

from pxr import Usd

from nodrix_platform.core.product import Product
from solver_server import workspace  # noqa: F401 (fixture)


def recorded_cd(workspace: Path, result: dict) -> float:
    """The Cd that the run's standalone record holds, read back from disk."""
    solver_runs = workspace / "products" / "aurora" / "simulation_runs" / result["solver"]
    (record,) = [path for path in solver_runs.glob("*/result.usda") if result["run_id"].endswith(path.parent.name)]
    stage = Usd.Stage.Open(str(record))
    return stage.GetPrimAtPath(f"/aurora/SimulationRuns/{result['run_id']}").GetAttribute("nodrix:kpi:cd").Get()


def test_the_sample_product_runs_on_the_solver_server(workspace, capsys):
    aurora = Product.load("aurora")
    result = aurora.simulate("aero")
    assert capsys.readouterr().out == ""  # the server answered: nothing to start
    assert (result["status"], result["solver"]) == ("success", "aero-estimate")
    # The sample solver computes from the case it received: the product's design intent.
    assert result["cd"] == 0.2751
    assert result["parameters"]["ride_height_mm"] == {
        "value": 140.0,
        "override": False,
        "default": 140.0,
        "path": "ride_height_mm",
    }
    assert result["preflight"]["resource_gate"] == "pass"
    assert recorded_cd(workspace, result) == result["cd"]

    lower = aurora.simulate("aero", overrides={"ride_height_mm": 120}, nprocs=1)
    assert lower["cd"] == 0.2671
    assert lower["preflight"]["nprocs"] == 1
    assert recorded_cd(workspace, lower) == 0.2671

    sweeper = aurora.simulate("dynamics", manoeuvre="sweeper", attribution={"submitter": "ana", "job": "j-7"})
    assert (sweeper["status"], sweeper["manoeuvre"], sweeper["solver"]) == ("success", "sweeper", "dynamics-estimate")
    assert sweeper["provenance"]["attribution_submitter"] == "ana"
    skidpad = aurora.simulate("dynamics")
    assert skidpad["manoeuvre"] == "skidpad"
    assert skidpad["lateral_g"] != sweeper["lateral_g"]
