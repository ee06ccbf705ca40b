"""run_dynamics_simulation against a scripted product: what it dispatches,
what it keeps and its summary's number forms."""

from __future__ import annotations

import pytest

from nodrix_platform.agent_tools import dynamics

WORKED = {
    "status": "success",
    "manoeuvre": "slalom",
    "lateral_g": 0.8123456,
    "yaw_rate_dps": 25.5,
    "roll_angle_deg": 3.21,
    "speed_kmh": 80.04,
    "converged": True,
    "wall_clock_seconds": 12.5,
    "time_series": {"time": [0.0, 0.1, 0.2], "lateral_g": [0, 0.4, 0.8]},
}


@pytest.fixture
def run(ctx, product, monkeypatch):
    product.result = WORKED
    monkeypatch.setattr(dynamics, "_dynamics_manoeuvres", list)
    return dynamics.register(ctx)["run_dynamics_simulation"]["fn"]


@pytest.mark.parametrize(
    "manoeuvre, options", [("", {}), ("slalom", {"manoeuvre": "slalom"}), ("'; rm -rf ~", {"manoeuvre": "'; rm -rf ~"})]
)
def test_the_manoeuvre_goes_to_simulate_only_when_named(run, product, manoeuvre, options):
    run(manoeuvre=manoeuvre)
    assert product.calls == [("simulate", (), {"domain": "dynamics", **options})]


def test_no_argument_dispatches_the_domain_alone(run, product):
    run()
    assert product.calls == [("simulate", (), {"domain": "dynamics"})]


def test_the_worked_summary(run, product, ctx):
    product.result = WORKED
    assert run(manoeuvre="slalom").split("\n") == [
        "DYNAMICS SIMULATION COMPLETE:",
        "  Manoeuvre = slalom",
        "  Peak lateral acceleration = 0.8123 g",
        "  Peak yaw rate = 25.5000 deg/s",
        "  Peak roll angle = 3.2100 deg",
        "  Final speed = 80.0 km/h",
        "  Converged = True",
        "  Wall time = 12.5s",
        "  Time-series: 3 samples",
        "",
    ]
    assert ctx.last_dyn_result is WORKED
    assert ctx.last_aero_result is None


@pytest.mark.parametrize(
    "missing, lines",
    [
        (("converged", "wall_clock_seconds", "time_series"), ["  Converged = N/A", "  Wall time = N/As", ""]),
        (("time_series",), ["  Converged = True", "  Wall time = 12.5s", ""]),
    ],
)
def test_optional_members(run, product, missing, lines):
    product.result = {key: value for key, value in WORKED.items() if key not in missing}
    assert run().split("\n")[6:] == lines


@pytest.mark.parametrize(
    "series, line",
    [
        ({}, None),
        (None, None),
        ({"speed": [1, 2]}, "  Time-series: 0 samples"),
        ({"time": []}, "  Time-series: 0 samples"),
        ({"time": list(range(1000))}, "  Time-series: 1000 samples"),
    ],
)
def test_the_time_series_line(run, product, series, line):
    product.result = WORKED | {"time_series": series}
    assert run().split("\n")[8:] == ([line, ""] if line else [""])


# Each figure held against the host's own format() and str().
@pytest.mark.parametrize(
    "key, value, line, text",
    [
        ("lateral_g", 0.81235, 2, "  Peak lateral acceleration = {:.4f} g"),
        ("lateral_g", 1, 2, "  Peak lateral acceleration = {:.4f} g"),
        ("yaw_rate_dps", -0.00005, 3, "  Peak yaw rate = {:.4f} deg/s"),
        ("roll_angle_deg", 2.5e-5, 4, "  Peak roll angle = {:.4f} deg"),
        ("speed_kmh", 80.05, 5, "  Final speed = {:.1f} km/h"),
        ("speed_kmh", 0.25, 5, "  Final speed = {:.1f} km/h"),
        ("converged", "yes", 6, "  Converged = {}"),
        ("converged", None, 6, "  Converged = {}"),
        ("wall_clock_seconds", 73.46, 7, "  Wall time = {}s"),
        ("wall_clock_seconds", 1e-05, 7, "  Wall time = {}s"),
        ("wall_clock_seconds", 12, 7, "  Wall time = {}s"),
        ("manoeuvre", 3, 1, "  Manoeuvre = {}"),
    ],
)
def test_summary_figures(run, product, key, value, line, text):
    product.result = WORKED | {key: value}
    assert run().split("\n")[line] == text.format(value)


@pytest.mark.parametrize(
    "result, answer",
    [
        ({"status": "error", "error": "E"}, "E"),
        ({"status": "error"}, "unknown"),
        ({"lateral_g": 1.0}, "unknown"),
        ({"status": "ok", "error": None}, "None"),
    ],
)
def test_a_failed_run_is_answered_and_kept(run, product, ctx, result, answer):
    product.result = result
    assert run() == "Dynamics simulation error: " + answer
    assert ctx.last_dyn_result is result


@pytest.mark.parametrize("missing", ["manoeuvre", "lateral_g", "yaw_rate_dps", "roll_angle_deg", "speed_kmh"])
def test_a_success_without_a_figure_fails(run, product, ctx, missing):
    product.result = {key: value for key, value in WORKED.items() if key != missing}
    with pytest.raises(KeyError, match=missing):
        run()
    assert ctx.last_dyn_result is product.result


@pytest.mark.parametrize("manoeuvre", [None, 3, ["slalom"]])
def test_a_manoeuvre_that_is_not_text_is_refused(run, product, manoeuvre):
    with pytest.raises(TypeError, match=r"^Argument 'manoeuvre' has incorrect type \(expected str, got "):
        run(manoeuvre=manoeuvre)
    assert product.calls == []


def test_errors_of_simulate_reach_the_caller(run, product):
    def unreachable(**_options):
        raise ConnectionError("server unreachable")

    product.simulate = unreachable
    with pytest.raises(ConnectionError):
        run()
