"""An agent plays both tool maps against a copy of the sample workspace, the
real product object and the real solver server on loopback: it registers
them, hands the schemas over as JSON, runs, assesses and reads the range
report; every answer is held line by line against the text the tool's layout
gives for the run's own figures."""

from __future__ import annotations

import json

import pytest

from nodrix_platform.agent_tools import aero, dynamics
from nodrix_platform.core import solver
from nodrix_platform.core.agent import AgentContext
from nodrix_platform.core.product import Product
from solver_server import served_sample_workspace


@pytest.fixture
def workspace(tmp_path, monkeypatch):
    with served_sample_workspace(tmp_path, monkeypatch) as root:
        yield root


def found_solvers(domain: str) -> list[dict]:
    """The agent's registry discovery: a summary per solver of the domain."""
    return [
        {"alias": alias, "name": record["name"]}
        for alias, record in solver._all_enriched().items()
        if domain in record["domains"]
    ]


def call(tools: dict, name: str, **arguments) -> str:
    """One tool call as a model makes it: arguments the schema allows, passed as JSON."""
    function = json.loads(json.dumps(tools[name]["schema"]))["function"]
    properties = function["parameters"]["properties"]
    assert function["name"] == name
    assert set(arguments) <= set(properties)
    for key, value in arguments.items():
        assert value in properties[key].get("enum", [value])
    answer = tools[name]["fn"](**json.loads(json.dumps(arguments)))
    assert isinstance(answer, str)
    return answer


def range_lines(r: dict, vname: str) -> list[str]:
    competitors = [
        f"   {c['name']}: Cd={c['cd']}, CdA={c['cda']:.3f} m², range={c['range_km']:.0f} km "
        f"(Δ {c['delta_km']:+.0f} km vs {vname})"
        for c in r["competitors"]
    ]
    return [
        "=" * 60,
        f"{vname} RANGE COMPETITIVENESS ANALYSIS",
        "=" * 60,
        (
            f"Assumptions: {r['battery_kwh']:.1f} kWh battery, {r['highway_speed_kmh']:.0f} km/h highway cruise, "
            f"Crr={r['crr']}, aux={r['aux_power_kw']} kW"
        ),
        "",
        f"{vname}:",
        f"   Cd = {r['cd']:.4f} | Aref = {r['frontal_area']} m² | CdA = {r['cda']:.3f} m²",
        f"   Mass = {r['mass_kg']:.0f} kg",
        f"   Est. highway range = {r['range_km']:.0f} km",
        "",
        "COMPETITOR COMPARISON:",
        *competitors,
        "",
        "RANGE IMPACT SENSITIVITY:",
        f"   Every 0.01 Cd reduction = ~{r['sensitivity_per_0_01_cd']:.1f} km extra range",
        f"   Target Cd ({r['target_cd']}) would give: {r['range_at_target_cd']:.0f} km range",
        "",
        f"   CdA segment position: {r['segment_verdict']}",
        "",
        "=" * 60,
    ]


@pytest.mark.usefixtures("workspace")
def test_an_agent_plays_both_tool_maps():
    product = Product.load("aurora")
    ctx = AgentContext(platform=product, vname="Aurora")
    aero_tools = aero.register(ctx, found_solvers("aero"))
    dynamics_tools = dynamics.register(ctx)

    schemas = [entry["schema"] for entry in [*aero_tools.values(), *dynamics_tools.values()]]
    assert json.loads(json.dumps(schemas)) == schemas
    assert [s["function"]["name"] for s in schemas] == [
        "run_simulation",
        "assess_aerodynamic_targets",
        "get_range_competitiveness",
        "run_dynamics_simulation",
        "assess_dynamics_targets",
    ]
    run_schema = schemas[0]["function"]
    assert run_schema["parameters"]["properties"]["solver"]["enum"] == ["aero-estimate"]
    assert run_schema["description"].startswith(
        "Run CFD simulation. Choose solver based on the brief: 'aero-estimate' for Aero estimate (sample). "
    )
    manoeuvre = schemas[3]["function"]["parameters"]["properties"]["manoeuvre"]
    assert manoeuvre["enum"] == ["lane_change", "skidpad", "sweeper"]

    # Aerodynamics: a step count and a named test, then the targets and the range.
    assert call(aero_tools, "assess_aerodynamic_targets") == (
        "No simulation has been run yet. Call run_simulation first."
    )
    answer = call(aero_tools, "run_simulation", solver="aero-estimate", steps=2000, test="highway")
    r = ctx.last_aero_result
    assert r["status"] == "success"
    assert r["timesteps_run"] == 2000
    assert r["parameters"]["speed_kmh"]["value"] == 130
    assert answer.split("\n") == [
        "SIMULATION COMPLETE (solver: aero-estimate):",
        f"  Cd = {r['cd']:.6f}",
        f"  Cl = {r['cl']:.6f}",
        "  Converged = True",
        "  Timesteps run = 2000",
        f"  Wall time = {r['wall_clock_seconds']:.1f}s",
        "",
    ]

    # cd lies inside its range near the upper bound (a WARN, which prints
    # nothing); lateral_g is a dynamics KPI that this run did not produce.
    assert [(g["kpi"], g["status"]) for g in product.evaluate_gates(results={"aero": r})["gates"]] == [
        ("cd", "WARN"),
        ("lateral_g", "NOT RUN"),
    ]
    assert call(aero_tools, "assess_aerodynamic_targets").split("\n") == [
        "Aurora GATE RESULTS:",
        "  SKIP: lateral_g (not run)",
        "",
        "Overall: ALL PASS",
    ]

    report = product.range_competitiveness(r["cd"])
    assert [c["name"] for c in report["competitors"]] == ["Meridian GT", "Solstice E", "Vanta Tour"]
    assert call(aero_tools, "get_range_competitiveness").split("\n") == range_lines(report, "Aurora")

    # Vehicle dynamics: a named manoeuvre, then its targets.
    answer = call(dynamics_tools, "run_dynamics_simulation", manoeuvre="sweeper")
    d = ctx.last_dyn_result
    assert d["status"] == "success"
    assert d["manoeuvre"] == "sweeper"
    assert ctx.last_aero_result is r
    assert answer.split("\n") == [
        "DYNAMICS SIMULATION COMPLETE:",
        "  Manoeuvre = sweeper",
        f"  Peak lateral acceleration = {d['lateral_g']:.4f} g",
        f"  Peak yaw rate = {d['yaw_rate_dps']:.4f} deg/s",
        f"  Peak roll angle = {d['roll_angle_deg']:.4f} deg",
        f"  Final speed = {d['speed_kmh']:.1f} km/h",
        "  Converged = True",
        f"  Wall time = {d['wall_clock_seconds']}s",
        "",
    ]

    # A sweeper at 80 km/h stays well below the 0.85 g the twin asks for.
    assert d["lateral_g"] < 0.85
    assert call(dynamics_tools, "assess_dynamics_targets").split("\n") == [
        "Aurora DYNAMICS GATE RESULTS:",
        "  FAIL: lateral_g",
        "",
        "Overall: GATES FAILED",
    ]


def test_what_the_registry_cannot_honour_never_reaches_the_server(workspace):
    product = Product.load("aurora")
    ctx = AgentContext(platform=product, vname="Aurora")
    tools = aero.register(ctx, found_solvers("aero"))
    assert call(tools, "run_simulation", test="gale") == (
        "Simulation error: Solver 'aero-estimate' declares no test 'gale' (declared: highway, quick)"
    )
    assert ctx.last_aero_result is None
    assert not list(workspace.glob("products/aurora/simulation_runs/**/result.usda"))
    # A model that strays from the enum: the product refuses a solver of another domain.
    with pytest.raises(ValueError, match="Unknown backend 'dynamics-estimate' for domain 'aero'"):
        tools["run_simulation"]["fn"](solver="dynamics-estimate", steps=10)
    assert ctx.last_aero_result is None
