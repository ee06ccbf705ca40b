"""The legacy gate table and the assessment view, both read off the object's own evaluate_gates."""

from __future__ import annotations

import math

import pytest

from gate_products import Judged, ok
from nodrix_platform.core import kpijudge

BASELINE = "Baseline — no targets yet. Results will populate design intent."


@pytest.fixture(autouse=True)
def display_names(monkeypatch):
    monkeypatch.setattr(kpijudge, "get_kpi_display_name", str.title)


TARGETS = {
    "cd_min": 0.2,
    "cd_nominal": 0.25,
    "cd_max": 0.3,
    "cl_max": 0.1,
    "cm_nominal": 0.0,
    "lateral_g_min": 0.8,
    "roll_max": 4.0,
}
DIRECTIONS = {"cd": "minimize", "lateral_g": "maximize"}
RESULTS = {"aero": ok(cd=0.28, cl=0.2), "dynamics": {"status": "success", "converged": "no", "lateral_g": 0.9}}


@pytest.fixture
def product():
    return Judged(TARGETS, directions=DIRECTIONS)


def test_legacy_table_keeps_every_row_with_its_message(product):
    table = product.run_gates(RESULTS)
    assert list(table) == ["gates", "all_passed", "report", "attestation", "coverage"]
    assert table["gates"] == [
        {
            "name": "KPI-CD",
            "passed": True,
            "domain": "aero",
            "message": "cd=0.2800 range [0.2000, 0.3000] (nominal 0.2500) → WARN",
            "status": "WARN",
        },
        {"name": "KPI-CL", "passed": False, "domain": "aero", "message": "cl=0.2000 ≤ 0.1000 → FAIL", "status": "FAIL"},
        {
            "name": "KPI-CM",
            "passed": None,
            "domain": "unknown",
            "message": "nominal-only target — no range bounds",
            "status": "SKIPPED",
        },
        {
            "name": "KPI-LATERAL_G",
            "passed": None,
            "domain": "dynamics",
            "message": "lateral_g=0.9000 ≥ 0.8000 → INCONCLUSIVE",
            "status": "INCONCLUSIVE",
        },
        {"name": "KPI-ROLL", "passed": None, "domain": "unknown", "message": "roll: not run", "status": "NOT RUN"},
    ]
    assert [list(row) for row in table["gates"]] == [["name", "passed", "domain", "message", "status"]] * 5
    assert table["all_passed"] is False
    assert table["report"] == "1 passed, 1 failed, 1 inconclusive, 1 not run, 1 skipped (5 declared)"


def test_assessment_lists_valued_rows_and_recommends_the_ones_not_passed(product):
    view = product.assess(RESULTS)
    assert list(view) == ["product", "overall", "assessment", "recommendations"]
    assert view["product"] == "suv"
    assert view["overall"] == "FAIL"
    assert view["assessment"] == {
        "cd": {"value": 0.28, "target_min": 0.2, "target_nominal": 0.25, "target_max": 0.3, "pass": True},
        "cl": {"value": 0.2, "target_min": None, "target_nominal": None, "target_max": 0.1, "pass": False},
        "lateral_g": {"value": 0.9, "target_min": 0.8, "target_nominal": None, "target_max": None, "pass": None},
    }
    assert list(view["assessment"]["cd"]) == ["value", "target_min", "target_nominal", "target_max", "pass"]
    assert view["recommendations"] == ["cl=0.2000 ≤ 0.1000 → FAIL", "lateral_g=0.9000 ≥ 0.8000 → INCONCLUSIVE"]


def test_overall_follows_all_passed_alone():
    product = Judged({"cd_max": 0.3, "roll_max": 4.0})
    view = product.assess({"aero": ok(cd=0.25)})
    assert view["overall"] == "PASS"
    assert view["recommendations"] == []
    assert list(view["assessment"]) == ["cd"]


def test_views_fail_a_bound_that_is_no_number():
    product = Judged({"cd_min": math.nan, "cd_max": math.nan, "cl_max": 1.0}, directions={"cd": "minimize"})
    results = {"aero": ok(cd=5.0, cl=0.5)}
    table = product.run_gates(results)
    assert table["all_passed"] is False
    assert table["gates"][0] == {
        "name": "KPI-CD",
        "passed": False,
        "domain": "aero",
        "message": "cd=5.0000 range [nan, nan] → FAIL",
        "status": "FAIL",
    }
    view = product.assess(results)
    assert view["overall"] == "FAIL"
    assert view["assessment"]["cd"]["pass"] is False
    assert view["recommendations"] == ["cd=5.0000 range [nan, nan] → FAIL"]


@pytest.mark.parametrize("targets", [None, {}])
def test_views_without_targets(targets):
    product = Judged(targets)
    table = product.run_gates()
    assert table["gates"] == []
    assert table["all_passed"] is False
    assert table["report"] == BASELINE
    assert product.assess() == {"product": "suv", "overall": "FAIL", "assessment": {}, "recommendations": []}


class FixedReport(Judged):
    """A product that supplies its own gate report, recording how it is asked."""

    def __init__(self, report):
        super().__init__({})
        self.report = report
        self.calls = []

    def evaluate_gates(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return self.report


def test_views_call_the_objects_own_evaluate_gates_and_pass_parts_on():
    report = {"gates": [], "all_passed": True, "summary": "s", "attestation": {"declared": 0}, "coverage": []}
    product = FixedReport(report)
    results = {"aero": ok(cd=0.1)}
    table = product.run_gates(results=results)
    assert product.calls == [((), {"results": results})]
    assert table["attestation"] is report["attestation"]
    assert table["coverage"] is report["coverage"]
    product.assess()
    assert product.calls[-1] == ((), {"results": None})


def test_legacy_rows_fill_in_what_a_supplied_report_leaves_out():
    rows = [
        {"req_id": "KPI-A", "kpi": "a", "value": None, "status": "SKIPPED", "message": "why"},
        {"req_id": "KPI-B", "kpi": "b", "value": 1.0, "passed": None, "status": "PENDING"},  # left out
        {"req_id": "KPI-C", "kpi": "c", "value": 1.0, "passed": True, "status": "PASS", "domain": "x"},
    ]
    product = FixedReport({"gates": rows, "all_passed": True, "summary": "", "attestation": {}, "coverage": []})
    assert product.run_gates()["gates"] == [
        {"name": "KPI-A", "passed": False, "domain": "aero", "message": "why", "status": "SKIPPED"},
        {"name": "KPI-C", "passed": True, "domain": "x", "message": "c=1.0000 → PASS", "status": "PASS"},
    ]


@pytest.mark.parametrize(
    "view, report",
    [
        ("run_gates", {"gates": [], "all_passed": True, "attestation": {}, "coverage": []}),
        (
            "run_gates",
            {
                "gates": [{"kpi": "a", "value": 1.0, "passed": True, "status": "PASS"}],
                "all_passed": True,
                "summary": "",
                "attestation": {},
                "coverage": [],
            },
        ),
        ("assess", {"gates": [{"kpi": "a", "value": 1.0, "status": "PASS"}], "all_passed": True}),
        ("assess", {"gates": []}),
    ],
)
def test_a_supplied_report_missing_a_key_raises_key_error(view, report):
    with pytest.raises(KeyError):
        getattr(FixedReport(report), view)()


@pytest.mark.parametrize("view", ["run_gates", "assess"])
def test_views_refuse_results_that_are_no_mapping(view):
    product = FixedReport({})
    with pytest.raises(TypeError, match=r"^Argument 'results' has incorrect type \(expected dict, got tuple\)$"):
        getattr(product, view)(())
    assert product.calls == []
