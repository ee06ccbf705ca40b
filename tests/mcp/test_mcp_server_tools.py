"""The save and simulate tools, through the client, on the sample workspace."""

from __future__ import annotations

import yaml
from pxr import Sdf, Usd

AURORA_CASE = yaml.safe_dump({"reference_area_m2": 2.31, "ride_height_mm": 140, "wheelbase_m": 2.9})


def aurora_value(path, attr):
    """What the layer file itself holds for the sample product's attribute, read afresh."""
    layer = Sdf.Layer.OpenAsAnonymous(str(path))
    prim_spec = layer.GetPrimAtPath("/aurora")
    return next((a.default for a in prim_spec.attributes if a.name == attr), None)


def add_solver(workspace, alias, **record):
    (workspace / "registry" / "solvers" / f"{alias}.yaml").write_text(yaml.safe_dump({"domain": "aero", **record}))


def test_simulate_runs_the_local_solver_and_records_the_run(client, workspace):
    result = client.simulate(
        domain="aero",
        product_name="aurora",
        solver="aero-estimate",
        nprocs=2,
        case_yaml=AURORA_CASE,
        attribution={"submitter": "ana", "job": "j-7"},
        geometry=["body.stl"],
    )
    assert result["status"] == "success"
    assert result["converged"] is True
    assert result["cd"] == 0.2751
    assert result["solver"] == "aero-estimate"
    provenance = result["provenance"]
    assert provenance["fingerprint"].startswith("sha256:")
    assert provenance["solver_cert"] == "builtin"
    assert (provenance["attribution_submitter"], provenance["attribution_job"]) == ("ana", "j-7")
    assert provenance["geometry"] == '["body.stl"]'

    records = list((workspace / "products" / "aurora" / "simulation_runs" / "aero-estimate").glob("*/result.usda"))
    assert len(records) == 1
    stage = Usd.Stage.Open(str(records[0]))
    run = stage.GetPrimAtPath(f"/aurora/SimulationRuns/{result['run_id']}")
    assert run.GetAttribute("nodrix:kpi:cd").Get() == result["cd"]


def test_simulate_dynamics_takes_the_manoeuvre_from_the_case(client):
    case = yaml.safe_dump({"manoeuvre": "sweeper", "speed_kmh": 90, "mass": 1850})
    result = client.simulate(domain="dynamics", product_name="aurora", solver="dynamics-estimate", case_yaml=case)
    assert result["manoeuvre"] == "sweeper"
    assert result["speed_kmh"] == 90.0
    assert 0 < result["lateral_g"] < 1
    assert result["run_id"].startswith("run_")


def test_results_save_with_baseline_then_derived_targets(client, workspace):
    run = client.simulate(domain="aero", product_name="aurora", solver="aero-estimate", case_yaml=AURORA_CASE)
    kpis = {key: run[key] for key in ("cd", "cl", "cm")}
    reply = client.save_results(
        product_name="aurora",
        domain="aero",
        kpis=kpis,
        solver="aero-estimate",
        provenance=run["provenance"],
        assumptions=run["assumptions"],
        extra_meta={"timesteps_run": run["timesteps_run"]},
        save_target="prototype",
        tag_baseline=True,
        converged=True,
        gates=None,
        run_id=run["run_id"],
    )
    assert reply["status"] == "ok"
    assert reply["written"] == 0
    prototype = workspace / "products" / "aurora" / "layers" / "prototype.usda"
    assert aurora_value(prototype, "nodrix:current:cd") == run["cd"]
    assert aurora_value(prototype, "nodrix:baseline:history")[-1].endswith(f"|run={run['run_id']}")

    derived = client.save_results(
        product_name="aurora",
        domain="aero",
        kpis=kpis,
        solver="aero-estimate",
        provenance=run["provenance"],
        save_target="design_intent",
        only_missing_targets=False,
    )
    assert derived == {"status": "ok", "written": 3, "kpis_written": 0}
    design_intent = workspace / "products" / "aurora" / "layers" / "design_intent.usda"
    assert aurora_value(design_intent, "target_cd_nominal") == run["cd"]


def test_benchmark_save_writes_no_baseline_line(client, workspace):
    reply = client.save_results(product_name="aurora", domain="aero", kpis={"cd": 0.25}, save_target="benchmark")
    assert reply["status"] == "ok"
    assert "baseline" not in reply
    prototype = workspace / "products" / "aurora" / "layers" / "prototype.usda"
    assert aurora_value(prototype, "nodrix:baseline:history") is None


def test_save_refuses_names_that_leave_the_products_directory(client, workspace):
    (workspace / "elsewhere").mkdir()
    for name in ("../aurora", "aurora/../aurora", "..", "a\\b", ""):
        reply = client.save_results(product_name=name, domain="aero", kpis={"cd": 0.3})
        assert reply["status"] == "error", name
        assert "Invalid product name" in reply["error"], name


def test_save_failures_are_replies(client):
    missing = client.save_results(product_name="nimbus", domain="aero", kpis={"cd": 0.3})
    assert missing["status"] == "error"
    assert "'nimbus' not found" in missing["error"]
    unknown = client.save_results(product_name="aurora", domain="acoustics", kpis={"spl": 70.0})
    assert unknown["status"] == "error"
    assert "acoustics" in unknown["error"]


def test_simulate_failures_are_replies(client, workspace):
    add_solver(workspace, "cloud-cfd", image="registry.example/cfd:1")
    (workspace / "solvers" / "broken.py").write_text("import sys\nprint('mesh failed', file=sys.stderr)\nsys.exit(3)\n")
    add_solver(workspace, "broken", command="solvers/broken.py")
    (workspace / "solvers" / "mute.py").write_text("print('hello')\n")
    add_solver(workspace, "mute", command="solvers/mute.py")

    def run(solver, product="aurora"):
        return client.simulate(domain="aero", product_name=product, solver=solver, case_yaml="{}\n")

    assert run("nobody") == {"status": "error", "error": "Unknown solver 'nobody'"}
    assert run("cloud-cfd")["error"].startswith("Solver 'cloud-cfd' has no local command")
    assert run("broken")["error"] == "Solver 'broken' exited with status 3\nmesh failed"
    assert run("mute")["error"] == "Solver 'mute' printed no result mapping"
    assert "Invalid product name" in run("aero-estimate", product="../aurora")["error"]
    assert not (workspace / "products" / "aurora" / "simulation_runs").exists()
