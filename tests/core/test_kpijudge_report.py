"""The gate report: one row per declared KPI, the verdict, counts, coverage and summary."""

from __future__ import annotations

import math
from typing import ClassVar

import pytest

from gate_products import Judged, ok
from nodrix_platform.core import kpijudge
from nodrix_platform.core.kpijudge import GatesMixin

BASELINE = "Baseline — no targets yet. Results will populate design intent."
ZERO_COUNTS = {"declared": 0, "evaluated": 0, "passed": 0, "failed": 0, "inconclusive": 0, "not_run": 0, "skipped": 0}


@pytest.fixture(autouse=True)
def display_names(monkeypatch):
    asked = []

    def display_name(key):
        asked.append(key)
        return key.upper()

    monkeypatch.setattr(kpijudge, "get_kpi_display_name", display_name)
    return asked


def by_kpi(report):
    return {row["kpi"]: row for row in report["gates"]}


def brief(report):
    """KPI -> (status, passed, value, domain) of each row."""
    return {row["kpi"]: (row["status"], row["passed"], row["value"], row["domain"]) for row in report["gates"]}


@pytest.mark.parametrize("targets", [None, {}])
def test_no_targets_gives_the_baseline_without_asking_the_registry(targets, display_names):
    product = Judged(targets, vehicle={"target_cd": 0.27})
    report = product.evaluate_gates({"aero": ok(cd=0.3)})
    assert report == {"gates": [], "all_passed": False, "summary": BASELINE, "attestation": ZERO_COUNTS, "coverage": []}
    assert list(report["attestation"]) == list(ZERO_COUNTS)
    assert product.direction_calls == 0
    assert display_names == []


def test_targets_without_range_keys_or_single_targets_give_an_empty_count_report():
    report = Judged({"cd": 0.3, "target_cd_tol": 0.02}).evaluate_gates({"aero": ok(cd=0.3)})
    assert report["gates"] == []
    assert report["all_passed"] is False
    assert report["attestation"] == ZERO_COUNTS
    assert report["summary"] == "0 passed, 0 failed, 0 inconclusive, 0 not run, 0 skipped (0 declared)"


MIXED_TARGETS = {
    "cd_min": 0.2,
    "cd_nominal": 0.25,
    "cd_max": 0.3,  # range, minimized: WARN at 0.28
    "cl_min": -0.1,
    "cl_max": 0.1,  # range, neutral: FAIL at 0.2
    "cm_nominal": 0.0,  # nominal only: SKIPPED
    "lateral_g_min": 0.85,  # range, maximized: INCONCLUSIVE (not converged)
    "roll_angle_deg_max": 4.0,  # range: NOT RUN
}
MIXED_VEHICLE = {"target_drag_n": 500.0, "target_yaw_rate_dps": 20, "target_mass": 1800}
MIXED_DIRECTIONS = {"cd": "minimize", "lateral_g": "maximize", "drag_n": "minimize", "yaw_rate_dps": "neutral"}
MIXED_RESULTS = {
    "dynamics": {"status": "success", "converged": False, "lateral_g": 0.9, "yaw_rate_dps": 12.0},
    "aero": ok(cd=0.28, cl=0.2, cm=0.01, drag_n=480, mass=1700),
}


def test_every_declared_kpi_gets_one_row_with_its_status_and_reason(display_names):
    report = Judged(MIXED_TARGETS, MIXED_VEHICLE, MIXED_DIRECTIONS).evaluate_gates(MIXED_RESULTS)
    assert list(report) == ["gates", "all_passed", "summary", "attestation", "coverage"]
    assert brief(report) == {
        "cd": ("WARN", True, 0.28, "aero"),
        "cl": ("FAIL", False, 0.2, "aero"),
        "cm": ("SKIPPED", None, None, "unknown"),
        "drag_n": ("PASS", True, 480.0, "aero"),
        "lateral_g": ("INCONCLUSIVE", None, 0.9, "dynamics"),
        "mass": ("SKIPPED", None, None, "unknown"),  # no direction: neutral, reported only
        "roll_angle_deg": ("NOT RUN", None, None, "unknown"),
        "yaw_rate_dps": ("INCONCLUSIVE", None, 12.0, "dynamics"),
    }
    assert [row["kpi"] for row in report["gates"]] == sorted(display_names) == sorted(brief(report))
    rows = by_kpi(report)
    assert rows["cm"]["message"] == "nominal-only target — no range bounds"
    assert (rows["cm"]["target_min"], rows["cm"]["target_nominal"], rows["cm"]["target_max"]) == (None, 0.0, None)
    assert (rows["roll_angle_deg"]["target_max"], rows["lateral_g"]["target_min"]) == (4.0, 0.85)
    assert rows["mass"]["message"] == "neutral KPI — reported, not gated"
    assert all("message" not in row for kpi, row in rows.items() if kpi not in ("cm", "mass"))
    assert rows["cd"]["description"] == "CD"
    assert rows["cd"]["req_id"] == "KPI-CD"

    assert report["all_passed"] is False
    assert report["attestation"] == {
        "declared": 8,
        "evaluated": 5,
        "passed": 2,
        "failed": 1,
        "inconclusive": 2,
        "not_run": 1,
        "skipped": 2,
    }
    assert report["summary"] == "2 passed, 1 failed, 2 inconclusive, 1 not run, 2 skipped (8 declared)"
    assert report["coverage"][:3] == [
        {"kpi": "cd", "status": "WARN", "reason": ""},
        {"kpi": "cl", "status": "FAIL", "reason": ""},
        {"kpi": "cm", "status": "SKIPPED", "reason": "nominal-only target — no range bounds"},
    ]
    reasons = {c["kpi"]: c["reason"] for c in report["coverage"]}
    assert reasons["roll_angle_deg"] == "no matching KPI in solver results"
    assert reasons["lateral_g"] == "run not converged — results not gateable"


@pytest.mark.parametrize("results", [None, {}, {"aero": {}}, {"aero": None}])
def test_without_results_every_gateable_kpi_is_not_run(results):
    report = Judged(MIXED_TARGETS, MIXED_VEHICLE, MIXED_DIRECTIONS).evaluate_gates(results)
    statuses = {kpi: status for kpi, (status, *_rest) in brief(report).items()}
    assert statuses.pop("cm") == "SKIPPED"  # nominal only
    assert set(statuses.values()) == {"NOT RUN"}
    assert "yaw_rate_dps" in statuses  # neutral single targets too
    assert {row["domain"] for row in report["gates"]} == {"unknown"}
    assert report["all_passed"] is False


@pytest.mark.parametrize(
    "results, value, domain",
    [
        ({"a": {"status": "error", "cd": 0.1}, "b": ok(cd=0.2)}, 0.2, "b"),
        ({"a": {"status": "OK", "cd": 0.1}, "b": {"status": "ok", "cd": 0.2}}, 0.2, "b"),
        ({"a": {"cd": 0.1}, "b": ok(cd=0.2)}, 0.2, "b"),  # no status: not accepted
        ({"b": ok(cd=0.2), "a": ok(cd=0.1)}, 0.1, "a"),  # name order, not insertion order
        ({"b": ok(cd=0.2), "a": ok(cl=0.1)}, 0.2, "b"),
        ({"Z": ok(cd=0.3), "a": ok(cd=0.1)}, 0.3, "Z"),  # code-point order: capitals first
        ({"aero": ok(CD=0.15)}, 0.15, "aero"),  # KPI names match without regard to case
        ({"aero": ok(cd=" 0.25\n")}, 0.25, "aero"),  # numeric text is parsed
    ],
)
def test_the_first_accepted_domain_in_name_order_supplies_the_value(results, value, domain):
    rows = by_kpi(Judged({"cd_max": 1.0}).evaluate_gates(results))
    assert (rows["cd"]["value"], rows["cd"]["domain"], rows["cd"]["status"]) == (value, domain, "PASS")


@pytest.mark.parametrize(
    "converged, status",
    [
        ("missing", "PASS"),
        (True, "PASS"),
        (1, "PASS"),
        ("Converged", "PASS"),
        ("YES", "PASS"),
        ("1", "PASS"),
        ("true", "PASS"),
        (None, "INCONCLUSIVE"),
        (0, "INCONCLUSIVE"),
        (False, "INCONCLUSIVE"),
        ("no", "INCONCLUSIVE"),
        (" yes", "INCONCLUSIVE"),
        ("", "INCONCLUSIVE"),
        ([1], "PASS"),
    ],
)
def test_convergence_of_the_result_that_holds_the_kpi(converged, status):
    result = ok(cd=0.25) if converged == "missing" else ok(cd=0.25, converged=converged)
    row = by_kpi(Judged({"cd_max": 0.3}).evaluate_gates({"aero": result}))["cd"]
    assert (row["status"], row["value"]) == (status, 0.25)
    assert row["passed"] is (True if status == "PASS" else None)


@pytest.mark.parametrize(
    "direction, value, status, thresholds",
    [
        ("minimize", 0.27, "PASS", (None, 0.27, 0.27)),
        ("minimize", 0.2701, "FAIL", (None, 0.27, 0.27)),
        ("maximize", 0.27, "PASS", (0.27, 0.27, None)),
        ("maximize", 0.2699, "FAIL", (0.27, 0.27, None)),
        ("Minimize", 0.26, "FAIL", (0.27, 0.27, None)),  # an unrecognised word gates as a floor
        ("minimize", math.nan, "FAIL", (None, 0.27, 0.27)),
    ],
)
def test_single_value_targets(direction, value, status, thresholds):
    product = Judged({"x_tol": 1.0}, vehicle={"target_cd": 0.27}, directions={"cd": direction})
    row = by_kpi(product.evaluate_gates({"aero": ok(cd=value)}))["cd"]
    assert row["status"] == status
    assert row["passed"] is (status == "PASS")
    assert (row["target_min"], row["target_nominal"], row["target_max"]) == thresholds


def test_a_direction_that_is_no_text_gates_a_single_target_as_a_floor():
    product = Judged({"x": 1.0}, vehicle={"target_cd": 0.27}, directions={"cd": 3})
    assert by_kpi(product.evaluate_gates({"aero": ok(cd=0.3)}))["cd"]["status"] == "PASS"


@pytest.mark.parametrize(
    "vehicle, declared",
    [
        ({"target_cd": 0.27, "nodrix_target_cl": 0.1}, {"cd": 0.27, "cl": 0.1}),
        ({"target_cd": True}, {"cd": 1.0}),
        ({"nodrix_target_cd": 0.1, "target_cd": 0.2}, {"cd": 0.2}),  # a later entry replaces an earlier one
        ({"target_cd": "0.27", "target_cl": None}, {}),  # text and None are no numbers here
        ({"target_cd_tol": 0.02, "target_cd_tolerance": 0.02, "cd_tol": 0.1}, {}),
        ({"target_cd_min": 0.2, "target_cd_nominal": 0.2, "target_cd_max": 0.3}, {}),
        ({"nodrix_target_src_cd": 1.0, "target_": 0.3, "nodrix_target_": 0.3}, {}),
        ({"cd": 0.27, "current_cd": 0.27}, {}),
    ],
)
def test_which_flat_attributes_declare_single_targets(vehicle, declared):
    product = Judged({"x": 1.0}, vehicle=vehicle, directions=dict.fromkeys(declared, "maximize"))
    rows = by_kpi(product.evaluate_gates({}))
    assert {kpi: row["status"] for kpi, row in rows.items()} == dict.fromkeys(declared, "NOT RUN")
    report = product.evaluate_gates({"aero": ok(**declared)})
    assert {kpi: (row["target_min"], row["status"]) for kpi, row in by_kpi(report).items()} == {
        kpi: (target, "PASS") for kpi, target in declared.items()
    }


def test_a_range_gates_a_kpi_that_also_has_a_single_target():
    product = Judged({"cd_max": 0.3}, vehicle={"target_cd": 0.2}, directions={"cd": "minimize"})
    row = by_kpi(product.evaluate_gates({"aero": ok(cd=0.25)}))["cd"]
    assert (row["status"], row["target_nominal"], row["target_max"]) == ("PASS", None, 0.3)


def test_nominal_only_targets_are_skipped_even_with_a_value():
    report = Judged({"cd_nominal": 0.27}, directions={"cd": "minimize"}).evaluate_gates({"aero": ok(cd=0.25)})
    assert brief(report) == {"cd": ("SKIPPED", None, None, "unknown")}
    assert by_kpi(report)["cd"]["target_nominal"] == 0.27
    assert report["coverage"] == [{"kpi": "cd", "status": "SKIPPED", "reason": "nominal-only target — no range bounds"}]


@pytest.mark.parametrize(
    "results, expected",
    [
        ({"aero": ok(cd=0.1, cl=0.5)}, None),  # neutral single target found: skipped
        ({}, "NOT RUN"),
        ({"aero": ok(cd=0.1, cl=0.5, converged="no")}, "INCONCLUSIVE"),
    ],
)
def test_neutral_single_targets(results, expected):
    product = Judged({"cd_max": 0.3}, vehicle={"target_cl": 0.4}, directions={"cl": "neutral"})
    row = by_kpi(product.evaluate_gates(results))["cl"]
    if expected is None:
        assert (row["status"], row["value"], row["message"]) == ("SKIPPED", None, "neutral KPI — reported, not gated")
    else:
        assert row["status"] == expected
        assert "message" not in row


@pytest.mark.parametrize(
    "targets, directions, results, all_passed",
    [
        ({"a_max": 1.0, "b_max": 1.0}, {}, {"x": ok(a=0.5), "y": ok(b=2.0, converged="no")}, True),
        ({"a_max": 1.0, "a_nominal": 0.1}, {"a": "minimize"}, {"x": ok(a=0.5)}, True),  # WARN only
        ({"a_max": 1.0, "b_nominal": 1.0}, {}, {}, False),  # NOT RUN and SKIPPED only
        ({"a_max": 1.0, "b_max": 1.0}, {}, {"x": ok(a=0.5, b=2.0)}, False),
    ],
)
def test_the_overall_verdict(targets, directions, results, all_passed):
    assert Judged(targets, directions=directions).evaluate_gates(results)["all_passed"] is all_passed


def test_passed_beside_inconclusive_passes_and_warn_counts_as_passed():
    product = Judged({"a_max": 1.0, "a_nominal": 0.2, "b_max": 1.0}, directions={"a": "minimize"})
    report = product.evaluate_gates({"x": ok(a=0.5), "y": ok(b=0.5, converged=False)})
    assert brief(report) == {"a": ("WARN", True, 0.5, "x"), "b": ("INCONCLUSIVE", None, 0.5, "y")}
    assert report["all_passed"] is True
    assert report["summary"] == "1 passed, 0 failed, 1 inconclusive, 0 not run, 0 skipped (2 declared)"
    assert report["attestation"]["evaluated"] == 2


def test_a_nan_value_fails_its_range():
    row = by_kpi(Judged({"cd_min": 0.2, "cd_max": 0.3}).evaluate_gates({"aero": ok(cd="nan")}))["cd"]
    assert (row["status"], row["passed"]) == ("FAIL", False)
    assert math.isnan(row["value"])


@pytest.mark.parametrize(
    "targets, vehicle, directions, kpis",
    [
        ({"cd_min": math.nan, "cd_max": math.nan}, {}, {"cd": "minimize"}, {"cd": 5.0}),
        ({"cd_nominal": 0.27, "cd_max": math.nan}, {}, {"cd": "minimize"}, {"cd": 5.0}),
        ({"lateral_g_min": math.nan}, {}, {"lateral_g": "maximize"}, {"lateral_g": 0.1}),
        ({}, {"target_cd": math.nan}, {"cd": "minimize"}, {"cd": 0.1}),
    ],
)
def test_a_bound_that_is_no_number_fails_its_row_and_the_report(targets, vehicle, directions, kpis):
    # Beside a row that passes, so the failing one alone decides the verdict.
    product = Judged({**targets, "cl_max": 1.0}, vehicle=vehicle, directions=directions)
    report = product.evaluate_gates({"x": ok(cl=0.5, **kpis)})
    [kpi] = kpis
    assert brief(report)[kpi] == ("FAIL", False, kpis[kpi], "x")
    assert report["all_passed"] is False
    assert report["summary"] == "1 passed, 1 failed, 0 inconclusive, 0 not run, 0 skipped (2 declared)"


def test_the_registry_is_asked_once_per_row_and_the_directions_once(display_names):
    product = Judged(MIXED_TARGETS, MIXED_VEHICLE, MIXED_DIRECTIONS)
    product.evaluate_gates(MIXED_RESULTS)
    assert len(display_names) == 8
    assert product.direction_calls == 1


def test_the_kpi_lookup_is_asked_per_accepted_domain_until_found(monkeypatch):
    asked = []
    real = kpijudge._get_kpi
    monkeypatch.setattr(
        kpijudge, "_get_kpi", lambda result, key: asked.append((result["name"], key)) or real(result, key)
    )
    results = {"c": ok(name="c", cd=0.1), "a": ok(name="a"), "b": {"status": "error", "name": "b", "cd": 0.2}}
    Judged({"cd_max": 1.0}).evaluate_gates(results)
    assert asked == [("a", "cd"), ("c", "cd")]


@pytest.mark.parametrize(
    "product, results, error, message",
    [
        (Judged({"cd_max": 1.0}), [], TypeError, "Argument 'results' has incorrect type (expected dict, got list)"),
        (Judged({"cd_max": 1}), {}, TypeError, "Argument 't_max' has incorrect type (expected float, got int)"),
        (
            Judged({"cd_min": "0.2"}),
            {"a": ok(cd=1.0)},
            TypeError,
            "Argument 't_min' has incorrect type (expected float, got str)",
        ),
        (Judged({"cd_nominal": 1}), {}, TypeError, "Argument 't_nom' has incorrect type (expected float, got int)"),
        (
            Judged({"cd_max": 1.0}, directions={"cd": None}),
            {"a": ok(cd=1.0)},
            TypeError,
            "Argument 'direction' has incorrect type (expected str, got NoneType)",
        ),
        (
            Judged({"cd_max": 1.0}),
            {1: ok(cd=1.0)},
            TypeError,
            "Argument 'domain' has incorrect type (expected str, got int)",
        ),
        (Judged({"cd_max": 1.0}), {"a": ok(cd="abc")}, ValueError, "could not convert string to float: 'abc'"),
        (Judged({"cd_max": 1.0}), {"a": [1]}, AttributeError, "'list' object has no attribute 'get'"),
    ],
)
def test_refusals_end_the_evaluation(product, results, error, message):
    with pytest.raises(error) as caught:
        product.evaluate_gates(results=results)
    assert str(caught.value) == message


def test_a_product_without_targets_or_flat_attributes_raises_attribute_error():
    class NoVehicle(GatesMixin):
        targets: ClassVar[dict] = {"cd_max": 1.0}

        def _kpi_directions(self):
            return {}

    with pytest.raises(AttributeError, match="_vehicle"):
        NoVehicle().evaluate_gates()
    product = Judged({"cd_max": 1.0})
    product._vehicle = None
    with pytest.raises(AttributeError):
        product.evaluate_gates()


def test_the_report_is_new_each_time():
    product = Judged({"cd_max": 1.0})
    first = product.evaluate_gates({"a": ok(cd=0.5)})
    first["gates"][0]["status"] = "edited"
    assert product.evaluate_gates({"a": ok(cd=0.5)})["gates"][0]["status"] == "PASS"
