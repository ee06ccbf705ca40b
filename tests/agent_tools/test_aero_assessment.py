"""The two target-assessment tools, aerodynamic and dynamics, which render the
gate rows in one format with a verdict of their own."""

from __future__ import annotations

import math
from typing import ClassVar

import pytest

from nodrix_platform.agent_tools import aero, dynamics
from nodrix_platform.core import kpijudge
from nodrix_platform.core.agent import AgentContext
from nodrix_platform.core.kpijudge import GatesMixin


def aero_tool(ctx):
    return aero.register(ctx, [{"alias": "cfd", "name": "CFD"}])["assess_aerodynamic_targets"]["fn"]


def dynamics_tool(ctx, monkeypatch):
    monkeypatch.setattr(dynamics, "_dynamics_manoeuvres", list)
    return dynamics.register(ctx)["assess_dynamics_targets"]["fn"]


def row(status=None, kpi=None, message=None, domain="aero"):
    given = {"status": status, "kpi": kpi, "message": message, "domain": domain}
    return {key: value for key, value in given.items() if value is not None}


FOUR = [row("PASS", "a"), row("FAIL", "b"), row("NOT RUN", "c", domain="unknown"), row("WARN", "d")]


def test_four_rows_give_six_lines(ctx, product):
    ctx.last_aero_result = {"status": "success", "cd": 0.3}
    product.report = {"gates": FOUR, "all_passed": True}
    assert aero_tool(ctx)().split("\n") == [
        "V GATE RESULTS:",
        "  PASS: a",
        "  FAIL: b",
        "  SKIP: c (not run)",
        "",
        "Overall: GATES FAILED",
    ]
    assert product.calls == [("evaluate_gates", (), {"results": {"aero": ctx.last_aero_result}})]


@pytest.mark.parametrize(
    "rows, lines, verdict",
    [
        ([row("FAIL", "b", "0.31 above max 0.28")], ["  FAIL: b — 0.31 above max 0.28"], "GATES FAILED"),
        ([row("FAIL", "b", "")], ["  FAIL: b"], "GATES FAILED"),
        ([row("PASS", "a"), row("NOT RUN", "c")], ["  PASS: a", "  SKIP: c (not run)"], "ALL PASS"),
        (
            [row("NOT RUN", "c"), row("WARN", "d"), row("SKIPPED", "e"), row("INCONCLUSIVE", "f")],
            ["  SKIP: c (not run)"],
            "ALL PASS",
        ),
        ([row(kpi="x"), row("PASS"), {"status": None, "kpi": "y"}, row("pass", "z")], ["  PASS: ?"], "ALL PASS"),
        ([row("PASS", 3.0), row("FAIL", None, 0.5)], ["  PASS: 3.0", "  FAIL: ? — 0.5"], "GATES FAILED"),
    ],
)
def test_rows_and_verdict(ctx, product, rows, lines, verdict):
    ctx.last_aero_result = {"status": "error"}
    product.report = {"gates": rows, "all_passed": verdict == "ALL PASS"}
    assert aero_tool(ctx)().split("\n") == ["V GATE RESULTS:", *lines, "", f"Overall: {verdict}"]


def test_the_verdict_is_the_tools_own(ctx, product):
    # Only skipped and warned rows: the report did not pass, the tool does.
    ctx.last_aero_result = {}
    product.report = {"gates": [row("WARN", "d"), row("SKIPPED", "e")], "all_passed": False}
    assert aero_tool(ctx)() == "V GATE RESULTS:\n\nOverall: ALL PASS"


def test_the_dynamics_tool_keeps_dynamics_rows_only(ctx, product, monkeypatch):
    ctx.last_dyn_result = {"status": "success", "lateral_g": 0.8}
    product.report = {
        "gates": [
            row("FAIL", "cd"),
            row("PASS", "lateral_g", domain="dynamics"),
            row("NOT RUN", "roll", domain="unknown"),
            row("FAIL", "yaw", "low", "dynamics"),
        ]
    }
    assert dynamics_tool(ctx, monkeypatch)().split("\n") == [
        "V DYNAMICS GATE RESULTS:",
        "  PASS: lateral_g",
        "  FAIL: yaw — low",
        "",
        "Overall: GATES FAILED",
    ]
    assert product.calls == [("evaluate_gates", (), {"results": {"dynamics": ctx.last_dyn_result}})]


class NanBounds(GatesMixin):
    """A product whose stored bounds are not numbers, judged by the real gate evaluation."""

    targets: ClassVar[dict] = {"cd_min": math.nan, "cd_max": math.nan, "lateral_g_min": math.nan}
    _vehicle: ClassVar[dict] = {}

    def _kpi_directions(self):
        return {"cd": "minimize", "lateral_g": "maximize"}


@pytest.mark.parametrize(
    "tool, lines",
    [
        ("aero", ["V GATE RESULTS:", "  FAIL: cd", "  SKIP: lateral_g (not run)"]),
        ("dynamics", ["V DYNAMICS GATE RESULTS:", "  FAIL: lateral_g"]),
    ],
)
def test_a_bound_that_is_no_number_fails_the_assessment(monkeypatch, tool, lines):
    monkeypatch.setattr(kpijudge, "get_kpi_display_name", str.title)
    ctx = AgentContext(platform=NanBounds(), vname="V")
    ctx.last_aero_result = {"status": "success", "cd": 5.0}
    ctx.last_dyn_result = {"status": "success", "lateral_g": 0.1}
    assess = aero_tool(ctx) if tool == "aero" else dynamics_tool(ctx, monkeypatch)
    assert assess().split("\n") == [*lines, "", "Overall: GATES FAILED"]


@pytest.mark.parametrize(
    "tool, report, answer",
    [
        ("aero", {"gates": []}, "No gates to report."),
        ("aero", {"all_passed": False}, "No gates to report."),
        ("dynamics", {"gates": []}, "No dynamics gates to report."),
        (
            "dynamics",
            {"gates": [row("FAIL", "cd"), row("NOT RUN", "lateral_g", domain="unknown")]},
            "No dynamics gates to report.",
        ),
    ],
)
def test_no_rows_to_report(ctx, product, monkeypatch, tool, report, answer):
    ctx.last_aero_result = ctx.last_dyn_result = {"status": "success"}
    product.report = report
    assess = aero_tool(ctx) if tool == "aero" else dynamics_tool(ctx, monkeypatch)
    assert assess() == answer


@pytest.mark.parametrize(
    "tool, answer",
    [
        ("aero", "No simulation has been run yet. Call run_simulation first."),
        ("dynamics", "No dynamics simulation has been run yet. Call run_dynamics_simulation first."),
    ],
)
def test_no_run_yet(ctx, product, monkeypatch, tool, answer):
    # The other domain's result does not count.
    ctx.last_aero_result = {"status": "success"} if tool == "dynamics" else None
    ctx.last_dyn_result = {"status": "success"} if tool == "aero" else None
    assess = aero_tool(ctx) if tool == "aero" else dynamics_tool(ctx, monkeypatch)
    assert assess() == answer
    assert product.calls == []


def test_evaluation_errors_reach_the_caller(ctx, product):
    def broken(results=None):  # noqa: ARG001 - evaluate_gates' signature
        raise TypeError("Argument 't_min' has incorrect type (expected float, got int)")

    product.evaluate_gates = broken
    ctx.last_aero_result = {"status": "success"}
    with pytest.raises(TypeError, match="t_min"):
        aero_tool(ctx)()


def test_the_context_is_read_at_each_call(ctx, product):
    assess = aero_tool(ctx)
    assert assess().startswith("No simulation")
    ctx.last_aero_result, ctx.vname = {"status": "success"}, "Aurora"
    product.report = {"gates": [row("PASS", "cd")]}
    assert assess().startswith("Aurora GATE RESULTS:\n  PASS: cd")
