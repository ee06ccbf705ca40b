"""The dispatch pre-flight of the solver server, through the client on loopback,
and the sample solvers answering from the case they are given."""

from __future__ import annotations

import importlib.util
from pathlib import Path

import pytest
import yaml

from nodrix_platform.core import hostfit

SAMPLE_SOLVERS = Path(__file__).resolve().parents[2] / "examples" / "workspace" / "solvers"

# Echoes the case it was given, so a test sees exactly what the solver got.
ECHO = """import json, sys, yaml
with open(sys.argv[1], encoding="utf-8") as handle:
    text = handle.read()
print(json.dumps({"status": "success", "case_text": text, "case": yaml.safe_load(text)}))
"""
CASE = yaml.safe_dump({"mesh_level": 3, "speed_kmh": 120, "turbulence_model": "kw-sst"}, sort_keys=False)


@pytest.fixture
def echo(workspace):
    """Registers the echo solver with the given registry fields; answers its alias."""
    (workspace / "solvers" / "echo.py").write_text(ECHO)

    def register(**record):
        record = {"domain": "aero", "command": "solvers/echo.py", **record}
        (workspace / "registry" / "solvers" / "echo.yaml").write_text(yaml.safe_dump(record))
        return "echo"

    return register


@pytest.fixture
def snapshots(monkeypatch):
    """Each dispatch's host snapshot: a host of 4 GB, no GPU, 4 physical cores."""
    taken = []

    def probe(cls, workspace=None):
        taken.append(workspace)
        return cls(ram_mb=4096, vram_mb=None, cpu_cores=4, arch="amd64", disk_mb=50_000)

    monkeypatch.setattr(hostfit.HardwareProbe, "probe", classmethod(probe))
    monkeypatch.setattr(hostfit, "physical_cores", lambda: 4)
    return taken


def test_the_resource_gate_takes_a_fresh_snapshot_and_reports_to_log_and_result(client, echo, snapshots, capfd):
    solver = echo(compute={"requirements": {"min_ram_mb": 16_000, "gpu_required": True, "min_vram_mb": 8000}})
    for _ in range(2):
        result = client.simulate(domain="aero", product_name="aurora", solver=solver, case_yaml=CASE)
    assert len(snapshots) == 2
    lines = [
        "  RAM: 4096 MB available, 16000 MB recommended \u2014 may be slow or OOM",
        "  GPU: required but none detected",
    ]
    assert result["status"] == "success"
    assert result["preflight"]["resource_gate"] == "warn"
    assert result["preflight"]["resource_messages"] == lines
    log = capfd.readouterr().err
    assert "Pre-flight of 'echo': resource gate warn\n" + "\n".join(lines) + "\n" in log


@pytest.mark.usefixtures("snapshots")
def test_a_solver_without_requirements_passes(client, echo):
    result = client.simulate(domain="aero", product_name="aurora", solver=echo(), case_yaml=CASE)
    assert result["preflight"]["resource_gate"] == "pass"
    assert result["preflight"]["resource_messages"] == ["  (no requirements declared)"]


@pytest.mark.usefixtures("snapshots")
def test_the_solver_gets_the_case_without_the_parameters_it_owns(client, echo, capfd):
    solver = echo(overrides={"accept": [], "reject": ["mesh_level", "turbulence_model"]})
    result = client.simulate(domain="aero", product_name="aurora", solver=solver, case_yaml=CASE)
    assert result["case"] == {"speed_kmh": 120}
    warnings = [
        f"stripped rejected param '{name}' from case.yaml (solver owns it)"
        for name in ("mesh_level", "turbulence_model")
    ]
    assert result["preflight"]["override_warnings"] == warnings
    log = capfd.readouterr().err
    assert all(f"  {warning}\n" in log for warning in warnings)

    untouched = echo()
    result = client.simulate(domain="aero", product_name="aurora", solver=untouched, case_yaml=CASE)
    assert result["case_text"] == CASE
    assert result["preflight"]["override_warnings"] == []


@pytest.mark.usefixtures("snapshots")
def test_the_provenance_fingerprints_the_case_the_solver_ran(client, echo):
    stripped = client.simulate(
        domain="aero", product_name="aurora", solver=echo(overrides={"reject": ["mesh_level"]}), case_yaml=CASE
    )
    plain = yaml.safe_dump({"speed_kmh": 120, "turbulence_model": "kw-sst"}, sort_keys=False)
    same = client.simulate(domain="aero", product_name="aurora", solver=echo(), case_yaml=plain)
    assert stripped["provenance"]["fingerprint"] == same["provenance"]["fingerprint"]


@pytest.mark.parametrize(
    "nprocs, bounded, capped", [(64, 4, True), (4, 4, False), (2, 2, False), (None, 4, False), (0, 4, False)]
)
@pytest.mark.usefixtures("snapshots")
def test_the_process_count_is_bounded_by_the_physical_cores(client, echo, capfd, nprocs, bounded, capped):
    result = client.simulate(domain="aero", product_name="aurora", solver=echo(), nprocs=nprocs, case_yaml=CASE)
    assert result["preflight"]["nprocs"] == bounded
    assert ("process count 64 capped at the host's 4 physical cores" in capfd.readouterr().err) is capped


@pytest.mark.parametrize("nprocs", ["8", 2.5, True])
def test_a_process_count_that_is_not_an_integer_is_refused_before_anything_runs(client, echo, snapshots, nprocs):
    result = client.simulate(domain="aero", product_name="aurora", solver=echo(), nprocs=nprocs, case_yaml=CASE)
    assert result == {"status": "error", "error": f"Invalid process count {nprocs!r}"}
    assert snapshots == []


@pytest.mark.usefixtures("snapshots")
def test_a_failed_run_still_carries_its_preflight(client, echo, workspace):
    (workspace / "solvers" / "echo.py").write_text("import sys\nsys.exit(2)\n")
    result = client.simulate(domain="aero", product_name="aurora", solver=echo(), nprocs=64, case_yaml=CASE)
    assert result["status"] == "error"
    assert result["preflight"]["nprocs"] == 4


def sample_solver(name: str):
    located = importlib.util.spec_from_file_location(name, SAMPLE_SOLVERS / f"{name}.py")
    module = importlib.util.module_from_spec(located)
    located.loader.exec_module(module)
    return module


AERO_CASE = {"reference_area_m2": 2.31, "ride_height_mm": 140, "wheelbase_m": 2.9, "speed_kmh": 120, "timesteps": 500}
DYNAMICS_CASE = {
    "manoeuvre": "skidpad",
    "speed_kmh": 60,
    "mass": 1850,
    "cg_height_m": 0.5,
    "tyre_mu": 1.0,
    "roll_stiffness_nm_per_deg": 1500,
}


@pytest.mark.parametrize(
    "solver, case, change",
    [
        ("aero_estimate", AERO_CASE, {"reference_area_m2": 2.5}),
        ("aero_estimate", AERO_CASE, {"ride_height_mm": 120}),
        ("aero_estimate", AERO_CASE, {"wheelbase_m": 3.1}),
        ("aero_estimate", AERO_CASE, {"speed_kmh": 90}),
        ("aero_estimate", AERO_CASE, {"timesteps": 800}),
        ("dynamics_estimate", DYNAMICS_CASE, {"manoeuvre": "sweeper"}),
        ("dynamics_estimate", DYNAMICS_CASE, {"speed_kmh": 50}),
        ("dynamics_estimate", DYNAMICS_CASE, {"mass": 2100}),
        ("dynamics_estimate", DYNAMICS_CASE, {"cg_height_m": 0.6}),
        ("dynamics_estimate", DYNAMICS_CASE, {"tyre_mu": 0.7}),
        ("dynamics_estimate", DYNAMICS_CASE, {"roll_stiffness_nm_per_deg": 1800}),
    ],
)
def test_every_input_of_the_sample_solvers_changes_their_result(solver, case, change):
    estimate = sample_solver(solver).estimate
    base, changed = estimate(dict(case)), estimate({**case, **change})
    figures = lambda result: {k: v for k, v in result.items() if k != "parameters"}  # noqa: E731
    assert figures(changed) != figures(base)
    key = next(iter(change))
    assert changed["parameters"][key]["value"] == change[key]


@pytest.mark.parametrize(
    "given, alias", [({"frontal_area": 2.5}, {"reference_area_m2": 2.5}), ({"iterations": 800}, {"timesteps": 800})]
)
def test_the_aero_sample_reads_the_other_names_of_its_inputs(given, alias):
    estimate = sample_solver("aero_estimate").estimate
    assert estimate(given) == estimate(alias)


def test_the_sample_solvers_run_on_the_merged_product_case_through_the_server(client):
    base = client.simulate(
        domain="aero",
        product_name="aurora",
        solver="aero-estimate",
        case_yaml=yaml.safe_dump({"mass": 1850, "frontal_area": 2.31, "ride_height_mm": 140}),
    )
    lower = client.simulate(
        domain="aero",
        product_name="aurora",
        solver="aero-estimate",
        case_yaml=yaml.safe_dump({"mass": 1850, "frontal_area": 2.31, "ride_height_mm": 110}),
    )
    assert base["status"] == lower["status"] == "success"
    assert lower["cd"] < base["cd"]
    assert base["preflight"]["resource_gate"] == "pass"
    assert base["preflight"]["nprocs"] >= 1
