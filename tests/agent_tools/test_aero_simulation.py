"""run_simulation against a scripted product and a file-backed registry: the
solver it picks, the overrides a step count and a test make, its error texts,
what it keeps in the context and the summary's number forms."""

from __future__ import annotations

import pytest

from agent_fakes import NAMELESS, ScriptedProduct, write_registry
from container_kinds import each_kind, holding
from nodrix_platform.agent_tools import aero
from nodrix_platform.core.agent import AgentContext

STEP = {"type": "integer", "default": 100}
SOLVERS = {
    "cfd": {
        "name": "CFD",
        "domain": "aero",
        "inputs": {"timesteps": STEP, "iterations": STEP},
        "tests": {"short": {"overrides": {"timesteps": 500, "mesh": "coarse"}}, "as-is": {"description": "none"}},
        "products": {"suv": {"tests": {"suv-yaw": {"overrides": {"yaw_deg": 5}}}}},
    },
    "iter": {"name": "Iter", "domain": "aero", "inputs": {"iterations": STEP}},
    "plain": {"name": "Plain", "domain": "aero", "inputs": {"speed_kmh": {"type": "number"}}},
}
ERROR = "Simulation error: "
NO_STEP_INPUT = "' declares no timesteps/iterations input — cannot honour steps="


@pytest.fixture
def registry(workspace):
    write_registry(workspace, SOLVERS)


def run(ctx, aliases=("cfd", "iter"), **arguments):
    tools = aero.register(ctx, [{"alias": alias, "name": alias.upper()} for alias in aliases])
    return tools["run_simulation"]["fn"](**arguments)


@pytest.mark.usefixtures("registry")
def test_no_solver_named_runs_the_first_registered(ctx, product):
    run(ctx)
    assert product.calls == [
        ("set_solver", (), {"domain": "aero", "backend": "cfd"}),
        ("simulate", (), {"solver": "cfd", "domain": "aero"}),
    ]


@pytest.mark.parametrize(
    "solver, steps, test, overrides",
    [
        ("cfd", 2000, "", {"timesteps": 2000, "iterations": 2000}),
        ("iter", 2000, "", {"iterations": 2000}),
        ("cfd", 2000, "short", {"timesteps": 500, "iterations": 2000, "mesh": "coarse"}),
        ("cfd", 0, "short", {"timesteps": 500, "mesh": "coarse"}),
        ("cfd", 2.9, "", {"timesteps": 2, "iterations": 2}),
        ("cfd", -5, "", None),
        ("cfd", 0, "as-is", None),
        ("cfd", 0, "suv-yaw", {"yaw_deg": 5}),
    ],
)
@pytest.mark.usefixtures("registry")
def test_steps_and_test_become_overrides(ctx, product, solver, steps, test, overrides):
    run(ctx, solver=solver, steps=steps, test=test)
    expected = {"solver": solver, "domain": "aero"} | ({} if overrides is None else {"overrides": overrides})
    assert product.made("simulate") == [((), expected)]
    assert product.made("set_solver") == [((), {"domain": "aero", "backend": solver})]


@pytest.mark.parametrize(
    "solver, steps, test, answer",
    [
        ("plain", 2000, "", ERROR + "solver 'plain" + NO_STEP_INPUT + "2000."),
        ("ghost", 7, "", ERROR + "solver 'ghost" + NO_STEP_INPUT + "7."),
        ("plain", 2000, "short", ERROR + "solver 'plain" + NO_STEP_INPUT + "2000."),
        ("cfd", 0, "nope", ERROR + "Solver 'cfd' declares no test 'nope' (declared: as-is, short, suv-yaw)"),
        ("iter", 10, "short", ERROR + "Solver 'iter' declares no test 'short' (declared: none)"),
        ("ghost", 0, "short", ERROR + "Unknown solver 'ghost'"),
    ],
)
@pytest.mark.usefixtures("registry")
def test_what_cannot_be_honoured_is_answered_without_a_run(product, solver, steps, test, answer):
    ctx = AgentContext(platform=product, vname="V", last_aero_result={"status": "success", "cd": 0.3})
    assert run(ctx, aliases=(solver,), steps=steps, test=test) == answer
    assert product.made("simulate") == []
    assert product.made("set_solver") == [((), {"domain": "aero", "backend": solver})]
    assert ctx.last_aero_result == {"status": "success", "cd": 0.3}


@pytest.mark.usefixtures("registry")
def test_the_registry_is_asked_with_the_product_name():
    # The product's own test resolves only under its name; a product without one asks with "".
    assert run(AgentContext(ScriptedProduct(name=NAMELESS), "V"), test="suv-yaw").startswith(ERROR)
    assert run(AgentContext(ScriptedProduct(name=None), "V"), test="suv-yaw").startswith(ERROR)
    assert run(AgentContext(ScriptedProduct(name="suv"), "V"), test="suv-yaw").startswith("SIMULATION COMPLETE")


@pytest.mark.usefixtures("registry")
def test_a_refused_solver_ends_the_tool_with_its_error(ctx):
    ctx.platform = ScriptedProduct(refuse=ValueError("Unknown backend 'x' for domain 'aero'."))
    with pytest.raises(ValueError, match="Unknown backend 'x'"):
        run(ctx, solver="x", steps=2000)
    assert ctx.platform.made("simulate") == []
    assert ctx.last_aero_result is None


@pytest.mark.usefixtures("registry")
def test_registry_errors_reach_the_caller(ctx, monkeypatch):
    from nodrix_platform.core import solver

    def broken(*_args, **_kwargs):
        raise OSError("registry unreadable")

    monkeypatch.setattr(solver, "get_solver_inputs", broken)
    with pytest.raises(OSError, match="registry unreadable"):
        run(ctx, steps=10)


@pytest.mark.parametrize(
    "result, answer",
    [
        ({"status": "error"}, "unknown"),
        ({"status": "error", "error": "Solver 'cfd' exited with status 1"}, "Solver 'cfd' exited with status 1"),
        ({"status": "failed", "error": 42, "cd": 0.3}, "42"),
        ({"cd": 0.3}, "unknown"),
        ({"status": "Success", "cd": 0.3}, "unknown"),
    ],
)
def test_a_failed_run_is_answered_and_kept(ctx, product, result, answer):
    product.result = result
    assert run(ctx) == ERROR + answer
    assert ctx.last_aero_result is result


@pytest.mark.parametrize(
    "arguments, name, expected",
    [
        ({"solver": None}, "solver", "str"),
        ({"steps": "10"}, "steps", "int"),
        ({"steps": None}, "steps", "int"),
        ({"test": 3}, "test", "str"),
    ],
)
def test_argument_kinds_are_checked_before_any_work(ctx, product, arguments, name, expected):
    with pytest.raises(TypeError, match=rf"^Argument '{name}' has incorrect type \(expected {expected}, got "):
        run(ctx, **arguments)
    assert product.calls == []


def test_the_worked_summary(ctx, product):
    product.result = {
        "status": "success",
        "solver": "A",
        "cd": 0.2871,
        "cl": -0.05,
        "converged": True,
        "timesteps_run": 2000,
        "wall_clock_seconds": 73.46,
    }
    assert run(ctx).split("\n") == [
        "SIMULATION COMPLETE (solver: A):",
        "  Cd = 0.287100",
        "  Cl = -0.050000",
        "  Converged = True",
        "  Timesteps run = 2000",
        "  Wall time = 73.5s",
        "",
    ]


def test_a_bare_success_has_three_lines_and_the_requested_solver(ctx, product):
    product.result = {"status": "success", "cm_pitch": None, "converged": None}
    assert run(ctx, solver="iter") == "SIMULATION COMPLETE (solver: iter):\n  Cd = 0.000000\n  Cl = 0.000000\n"


# Each figure of the summary held against the host's own format() and str().
@pytest.mark.parametrize(
    "value", [0.2871, -0.05, 1, 2.5e-7, -5e-7, 0.0000015, 1e22, -0.0, 0, None, True, 3 / 7], ids=repr
)
def test_cd_and_cl_have_six_decimals_and_zero_for_nothing(ctx, product, value):
    product.result = {"status": "success", "cd": value, "cl": value}
    lines = run(ctx).split("\n")
    shown = format(value or 0, ".6f")
    assert lines[1:3] == [f"  Cd = {shown}", f"  Cl = {shown}"]


@pytest.mark.parametrize(
    "key, value, line",
    [
        ("cm_pitch", -0.0123456789, "  CmPitch = -0.012346"),
        ("cm_pitch", "0.25", "  CmPitch = 0.250000"),
        ("cm_pitch", 0, "  CmPitch = 0.000000"),
        ("converged", False, "  Converged = False"),
        ("converged", "yes", "  Converged = yes"),
        ("timesteps_run", 2000.0, "  Timesteps run = 2000.0"),
        ("timesteps_run", 1e16, "  Timesteps run = 1e+16"),
        ("timesteps_run", 0, "  Timesteps run = 0"),
        ("wall_clock_seconds", 0.25, "  Wall time = 0.2s"),
        ("wall_clock_seconds", 0.35, "  Wall time = 0.3s"),
        ("wall_clock_seconds", 2, "  Wall time = 2.0s"),
        ("wall_clock_seconds", 1e-9, "  Wall time = 0.0s"),
    ],
)
def test_optional_lines(ctx, product, key, value, line):
    product.result = {"status": "success", key: value}
    assert run(ctx).split("\n")[3:] == [line, ""]


@each_kind
def test_the_declared_inputs_are_asked_as_the_hosts_in(ctx, product, monkeypatch, kind, present):
    from nodrix_platform.core import solver

    inputs = holding(kind, "iterations", present, others=("speed_kmh",))
    monkeypatch.setattr(solver, "get_solver_inputs", lambda *_args, **_kwargs: inputs)
    honoured = "iterations" in inputs
    assert run(ctx, solver="iter", steps=2000).startswith("SIMULATION COMPLETE" if honoured else ERROR)
    sent = {"solver": "iter", "domain": "aero", "overrides": {"iterations": 2000}}
    assert product.made("simulate") == ([((), sent)] if honoured else [])
