"""get_range_competitiveness: the range report at the last run's Cd, in its
fixed layout."""

from __future__ import annotations

import pytest

from agent_fakes import WORKED_RANGE_REPORT
from nodrix_platform.agent_tools import aero

RULE = "=" * 60


def range_tool(ctx):
    return aero.register(ctx, [{"alias": "cfd", "name": "CFD"}])["get_range_competitiveness"]["fn"]


def test_the_worked_example_has_twenty_lines(ctx, product):
    ctx.last_aero_result = {"status": "success", "cd": 0.30}
    assert range_tool(ctx)().split("\n") == [
        RULE,
        "V RANGE COMPETITIVENESS ANALYSIS",
        RULE,
        "Assumptions: 100.0 kWh battery, 120 km/h highway cruise, Crr=0.009, aux=0.7 kW",
        "",
        "V:",
        "   Cd = 0.3000 | Aref = 2.2 m² | CdA = 0.660 m²",
        "   Mass = 1800 kg",
        "   Est. highway range = 489 km",
        "",
        "COMPETITOR COMPARISON:",
        "   R: Cd=0.32, CdA=0.736 m², range=428 km (Δ +61 km vs V)",
        "",
        "RANGE IMPACT SENSITIVITY:",
        "   Every 0.01 Cd reduction = ~12.0 km extra range",
        "   Target Cd (0.28) would give: 514 km range",
        "",
        "   CdA segment position: competitive within segment",
        "",
        RULE,
    ]
    assert product.calls == [("range_competitiveness", (0.30,), {})]


def test_without_competitors_the_comparison_is_empty(ctx, product):
    ctx.last_aero_result = {"status": "success", "cd": 0.30}
    product.range_report = WORKED_RANGE_REPORT | {"competitors": []}
    lines = range_tool(ctx)().split("\n")
    assert len(lines) == 19
    assert lines[10:13] == ["COMPETITOR COMPARISON:", "", "RANGE IMPACT SENSITIVITY:"]


@pytest.mark.parametrize(
    "delta, shown",
    [(60.9, "+61"), (-101.1, "-101"), (0, "+0"), (0.0, "+0"), (-0.4, "-0"), (0.5, "+0"), (1.5, "+2"), (-2.5, "-2")],
)
def test_competitor_deltas_are_signed(ctx, product, delta, shown):
    ctx.last_aero_result = {"cd": 0.3}
    rival = {"name": "R", "cd": 0.32, "cda": 0.7364, "range_km": 428.1, "delta_km": delta}
    product.range_report = WORKED_RANGE_REPORT | {"competitors": [rival]}
    assert range_tool(ctx)().split("\n")[11] == f"   R: Cd=0.32, CdA=0.736 m², range=428 km (Δ {shown} km vs V)"
    assert shown == format(delta, "+.0f")


# Each figure of the report in its form, held against the host's format() and str().
@pytest.mark.parametrize(
    "key, value, line, text",
    [
        ("range_km", 513.5, 8, "   Est. highway range = {:.0f} km"),
        ("range_km", 512.5, 8, "   Est. highway range = {:.0f} km"),
        ("range_km", 0, 8, "   Est. highway range = {:.0f} km"),
        ("mass_kg", 1850.5, 7, "   Mass = {:.0f} kg"),
        ("battery_kwh", 82, 3, "Assumptions: {:.1f} kWh battery, 120 km/h highway cruise, Crr=0.009, aux=0.7 kW"),
        (
            "highway_speed_kmh",
            119.988,
            3,
            "Assumptions: 100.0 kWh battery, {:.0f} km/h highway cruise, Crr=0.009, aux=0.7 kW",
        ),
        ("crr", 1e-5, 3, "Assumptions: 100.0 kWh battery, 120 km/h highway cruise, Crr={}, aux=0.7 kW"),
        ("aux_power_kw", 1, 3, "Assumptions: 100.0 kWh battery, 120 km/h highway cruise, Crr=0.009, aux={} kW"),
        ("cd", 0.24000000000000002, 6, "   Cd = {:.4f} | Aref = 2.2 m² | CdA = 0.660 m²"),
        ("frontal_area", 2.31, 6, "   Cd = 0.3000 | Aref = {} m² | CdA = 0.660 m²"),
        ("cda", 0.6675, 6, "   Cd = 0.3000 | Aref = 2.2 m² | CdA = {:.3f} m²"),
        ("sensitivity_per_0_01_cd", 12.25, 14, "   Every 0.01 Cd reduction = ~{:.1f} km extra range"),
        ("target_cd", 0.1 + 0.2, 15, "   Target Cd ({}) would give: 514 km range"),
        ("range_at_target_cd", 0, 15, "   Target Cd (0.28) would give: {:.0f} km range"),
        ("segment_verdict", "above segment average — moderate range disadvantage", 17, "   CdA segment position: {}"),
    ],
)
def test_report_figures(ctx, product, key, value, line, text):
    ctx.last_aero_result = {"cd": 0.3}
    product.range_report = WORKED_RANGE_REPORT | {key: value}
    assert range_tool(ctx)().split("\n")[line] == text.format(value)


@pytest.mark.parametrize(
    "last, cd",
    [
        ({"status": "error"}, 0),
        ({"cd": None}, 0),
        ({"cd": 0.0}, 0),
        ({"status": "success", "cd": 0.2751}, 0.2751),
        ({}, 0),
    ],
)
def test_the_cd_of_the_last_result_whatever_its_status(ctx, product, last, cd):
    ctx.last_aero_result = last
    range_tool(ctx)()
    [(args, kwargs)] = product.made("range_competitiveness")
    assert args == (cd,)
    assert type(args[0]) is type(cd)
    assert kwargs == {}


def test_no_run_yet(ctx, product):
    assert range_tool(ctx)() == "No aero simulation has been run yet. Call run_simulation first."
    assert product.calls == []


def test_errors_of_the_product_reach_the_caller(ctx, product):
    def missing(_cd):
        raise ValueError("Product missing required parameters for the range model: mass")

    product.range_competitiveness = missing
    ctx.last_aero_result = {"cd": 0.3}
    with pytest.raises(ValueError, match="missing required parameters"):
        range_tool(ctx)()


def test_a_report_without_a_key_fails(ctx, product):
    ctx.last_aero_result = {"cd": 0.3}
    product.range_report = {key: value for key, value in WORKED_RANGE_REPORT.items() if key != "crr"}
    with pytest.raises(KeyError, match="crr"):
        range_tool(ctx)()
