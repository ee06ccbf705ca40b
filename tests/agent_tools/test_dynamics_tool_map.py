"""The dynamics tool map: the manoeuvres the registry offers, fixed at
registration, and the two schemas word for word."""

from __future__ import annotations

import json
import shutil
from pathlib import Path

import pytest

from agent_fakes import write_registry
from container_kinds import each_kind, holding
from nodrix_platform.agent_tools import dynamics

SAMPLE = Path(__file__).resolve().parents[2] / "examples" / "workspace"
RETURNS = "Returns lateral_g, yaw_rate, roll_angle, speed, and time_series data."
MANOEUVRE = "Scenario test declared by the solver (see `nodrix tests list`). Omit for solver defaults."
ASSESS = "Compare vehicle dynamics results (lateral_g, yaw_rate, roll_angle) against targets from the USD digital twin."


def solver(domain, *tests, **record):
    return {"name": domain, "domain": domain, "tests": {test: {"overrides": {}} for test in tests}, **record}


def test_the_sample_registry_offers_the_dynamics_solvers_tests(tmp_path, monkeypatch):
    # Its aerodynamic solver sorts first and declares tests of its own ("highway", "quick").
    shutil.copytree(SAMPLE / "registry", tmp_path / "registry")
    monkeypatch.setenv("NODRIX_ROOT", str(tmp_path))
    assert dynamics._dynamics_manoeuvres() == ["lane_change", "skidpad", "sweeper"]


@pytest.mark.parametrize(
    "solvers, manoeuvres",
    [
        ({}, []),
        ({"a-handling": solver("dynamics")}, []),
        (
            {"a-handling": solver("dynamics", "slalom", "double_lane_change", "ISO_lane")},
            ["ISO_lane", "double_lane_change", "slalom"],
        ),
        (
            {
                "a-handling": solver("dynamics"),
                "b-handling": solver("dynamics", "b2", "b1"),
                "c-handling": solver("dynamics", "c1"),
            },
            ["b1", "b2"],
        ),
        ({"a-cfd": solver("aero", "highway"), "b-handling": solver("dynamics", "skidpad")}, ["skidpad"]),
        ({"a-cfd": solver("aero", "highway")}, []),
        ({"a-multi": {"name": "multi", "domains": ["aero", "dynamics"], "tests": {"z": {}, "Y": {}}}}, ["Y", "z"]),
        ({"a-handling": solver("dynamics", products={"suv": {"tests": {"suv-only": {}}}})}, []),
    ],
)
def test_manoeuvres_of_the_first_dynamics_solver_declaring_any(workspace, solvers, manoeuvres):
    write_registry(workspace, solvers)
    assert dynamics._dynamics_manoeuvres() == manoeuvres


ALIASES = ["aero1", "x", "vd1", "vd2"]
TESTS = {"aero1": ["highway", "quick"], "vd1": ["slalom", "ISO_lane"], "vd2": ["zzz"]}
RECORDS = {"aero1": {"domains": ["aero"]}, "vd1": {"domains": ["aero", "dynamics"]}, "vd2": {"domains": ["dynamics"]}}


@pytest.mark.parametrize(
    "records, asked, manoeuvres",
    [
        (RECORDS, ["x", "vd1"], ["ISO_lane", "slalom"]),  # x has no record and keeps its turn
        ({}, ["aero1"], ["highway", "quick"]),  # a registry that keeps no records
        ({**RECORDS, "aero1": {"name": "cfd"}}, ["aero1"], ["highway", "quick"]),  # no domains list
        ({**RECORDS, "aero1": {"domains": []}}, ["aero1"], ["highway", "quick"]),
    ],
)
def test_only_a_solver_known_to_run_other_domains_is_passed_over(monkeypatch, records, asked, manoeuvres):
    from nodrix_platform.core import solver as registry

    seen = []

    def get_solver_tests(alias):
        seen.append(alias)
        return TESTS.get(alias, [])

    monkeypatch.setattr(registry, "all_solver_aliases", lambda: list(ALIASES))
    monkeypatch.setattr(registry, "_all_enriched", lambda: records)
    monkeypatch.setattr(registry, "get_solver_tests", get_solver_tests)
    assert dynamics._dynamics_manoeuvres() == manoeuvres
    assert seen == asked


def test_registry_errors_reach_the_caller(monkeypatch, ctx):
    from nodrix_platform.core import solver as registry

    def broken():
        raise OSError("registry unreadable")

    monkeypatch.setattr(registry, "all_solver_aliases", broken)
    with pytest.raises(OSError, match="registry unreadable"):
        dynamics.register(ctx)


def schema(name, description, properties):
    return {
        "type": "function",
        "function": {
            "name": name,
            "description": description,
            "parameters": {"type": "object", "properties": properties},
        },
    }


@pytest.mark.parametrize(
    "manoeuvres, description, manoeuvre",
    [
        ([], f"Run vehicle dynamics simulation in Docker. {RETURNS}", {"type": "string", "description": MANOEUVRE}),
        (
            ["ISO_lane", "double_lane_change", "slalom"],
            "Run vehicle dynamics simulation in Docker. Available scenarios: ISO_lane, double_lane_change, slalom. "
            + RETURNS,
            {"type": "string", "enum": ["ISO_lane", "double_lane_change", "slalom"], "description": MANOEUVRE},
        ),
    ],
)
def test_the_two_schemas_word_for_word(ctx, monkeypatch, manoeuvres, description, manoeuvre):
    monkeypatch.setattr(dynamics, "_dynamics_manoeuvres", lambda: list(manoeuvres))
    tools = dynamics.register(ctx)

    assert list(tools) == ["run_dynamics_simulation", "assess_dynamics_targets"]
    schemas = {name: entry["schema"] for name, entry in tools.items()}
    assert schemas == {
        "run_dynamics_simulation": schema("run_dynamics_simulation", description, {"manoeuvre": manoeuvre}),
        "assess_dynamics_targets": schema("assess_dynamics_targets", ASSESS, {}),
    }
    assert list(schemas["run_dynamics_simulation"]["function"]["parameters"]["properties"]["manoeuvre"]) == list(
        manoeuvre
    )
    assert json.loads(json.dumps(schemas)) == schemas


def test_the_list_is_fixed_at_registration(workspace, ctx):
    write_registry(workspace, {"handling": solver("dynamics", "skidpad")})
    tools = dynamics.register(ctx)
    write_registry(workspace, {"handling": solver("dynamics", "skidpad", "sweeper")})
    enum = tools["run_dynamics_simulation"]["schema"]["function"]["parameters"]["properties"]["manoeuvre"]["enum"]
    assert enum == ["skidpad"]
    again = dynamics.register(ctx)["run_dynamics_simulation"]["schema"]["function"]
    assert again["parameters"]["properties"]["manoeuvre"]["enum"] == ["skidpad", "sweeper"]


def test_register_takes_exactly_the_context(ctx, monkeypatch):
    monkeypatch.setattr(dynamics, "_dynamics_manoeuvres", list)
    with pytest.raises(TypeError):
        dynamics.register(ctx, [{"alias": "a", "name": "A"}])
    with pytest.raises(TypeError):
        dynamics.register()
    assert list(dynamics.register(ctx=ctx)) == ["run_dynamics_simulation", "assess_dynamics_targets"]


@each_kind
def test_a_solvers_domains_are_asked_as_the_hosts_in(monkeypatch, kind, present):
    from nodrix_platform.core import solver as registry

    domains = holding(kind, "dynamics", present, others=("aero",))
    monkeypatch.setattr(registry, "all_solver_aliases", lambda: ["multi", "vd"])
    monkeypatch.setattr(registry, "_all_enriched", lambda: {"multi": {"domains": domains}})
    monkeypatch.setattr(registry, "get_solver_tests", {"multi": ["highway"], "vd": ["slalom"]}.get)
    assert dynamics._dynamics_manoeuvres() == (["highway"] if "dynamics" in domains else ["slalom"])
