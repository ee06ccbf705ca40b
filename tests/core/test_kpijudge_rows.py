"""Gate rows and the range check: verdicts, the row builder, gate messages and coverage reasons."""

from __future__ import annotations

import math

import pytest

from nodrix_platform.core import kpijudge
from nodrix_platform.core.kpijudge import _coverage_reason, _evaluate_range, _gate_message, _make_gate


@pytest.fixture(autouse=True)
def display_names(monkeypatch):
    """A stand-in registry display name, recording the keys asked for."""
    asked = []

    def display_name(key):
        asked.append(key)
        return f"<{key}>"

    monkeypatch.setattr(kpijudge, "get_kpi_display_name", display_name)
    return asked


N = None


@pytest.mark.parametrize(
    "value, t_min, t_nom, t_max, direction, verdict",
    [
        # minimize: the upper bound first, then the nominal's side
        (0.30, N, 0.27, 0.30, "minimize", (True, "WARN")),
        (0.27, N, 0.27, 0.30, "minimize", (True, "PASS")),
        (0.3001, N, 0.27, 0.30, "minimize", (False, "FAIL")),
        (0.1, 0.2, N, 0.30, "minimize", (True, "PASS")),  # t_min ignored
        (0.28, 0.2, N, N, "minimize", (True, "PASS")),  # no upper bound, no nominal
        (0.28, 0.2, 0.27, N, "minimize", (False, "FAIL")),  # no upper bound: the nominal is the limit
        (9.0, 0.2, N, N, "minimize", (True, "PASS")),
        # maximize: mirror image
        (0.85, 0.85, 0.9, N, "maximize", (True, "WARN")),
        (0.9, 0.85, 0.9, N, "maximize", (True, "PASS")),
        (0.8499, 0.85, 0.9, N, "maximize", (False, "FAIL")),
        (0.5, N, 0.9, 1.0, "maximize", (False, "FAIL")),  # no lower bound: below the nominal fails
        (-9.0, N, N, 1.0, "maximize", (True, "PASS")),  # only t_max: ignored
        (2.0, N, 0.9, 1.0, "maximize", (True, "PASS")),
        # neutral and every word it stands for: both bounds, no nominal, no WARN
        (0.2, 0.2, 0.5, 0.4, "neutral", (True, "PASS")),
        (0.4, 0.2, 0.1, 0.4, "neutral", (True, "PASS")),
        (0.41, 0.2, N, 0.4, "neutral", (False, "FAIL")),
        (0.19, 0.2, N, 0.4, "Minimize", (False, "FAIL")),
        (0.35, 0.2, 0.27, 0.4, "MAXIMIZE", (True, "PASS")),
        (0.5, N, 0.27, 0.4, "smaller", (False, "FAIL")),
        (0.3, 0.2, N, N, "", (True, "PASS")),
        # only a nominal, or nothing: no target, whatever the direction
        (0.3, N, 0.27, N, "minimize", (False, "NO_TARGET")),
        (0.3, N, N, N, "neutral", (False, "NO_TARGET")),
    ],
)
def test_range_verdicts(value, t_min, t_nom, t_max, direction, verdict):
    assert _evaluate_range(value, t_min, t_nom, t_max, direction) == verdict


@pytest.mark.parametrize("direction", ["minimize", "maximize", "neutral", "other"])
def test_a_value_that_is_no_number_fails_a_range(direction):
    assert _evaluate_range(math.nan, 0.2, 0.25, 0.3, direction) == (False, "FAIL")
    assert _evaluate_range(math.nan, N, 0.25, N, direction) == (False, "NO_TARGET")


NAN = math.nan


@pytest.mark.parametrize(
    "t_min, t_nom, t_max, direction, verdict",
    [
        (NAN, N, NAN, "minimize", (False, "FAIL")),
        (N, 0.27, NAN, "minimize", (False, "FAIL")),
        (NAN, N, N, "maximize", (False, "FAIL")),
        (0.2, N, NAN, "neutral", (False, "FAIL")),
        # a bound the direction reads no further still marks a broken target
        (NAN, N, 0.3, "minimize", (False, "FAIL")),
        (0.2, 0.9, NAN, "maximize", (False, "FAIL")),
        # a nominal that is no number is never known to be on the right side
        (N, NAN, 0.3, "minimize", (True, "WARN")),
        (0.2, NAN, N, "minimize", (False, "FAIL")),  # no upper bound: the nominal is the limit
        (N, NAN, 0.3, "maximize", (False, "FAIL")),
        (0.2, NAN, 0.4, "neutral", (True, "PASS")),  # neutral reads no nominal
        (N, NAN, N, "minimize", (False, "NO_TARGET")),
        # infinite bounds are numbers and hold as such
        (-math.inf, N, math.inf, "neutral", (True, "PASS")),
    ],
)
def test_a_threshold_that_is_no_number_never_lets_a_value_pass(t_min, t_nom, t_max, direction, verdict):
    assert _evaluate_range(0.25, t_min, t_nom, t_max, direction) == verdict


def test_range_check_takes_keywords_and_converts_the_value():
    assert _evaluate_range(value=1, t_min=0.5, t_nom=None, t_max=None, direction="maximize") == (True, "PASS")


@pytest.mark.parametrize(
    "args, error, message",
    [
        ((0.3, 1, N, N, "neutral"), TypeError, "Argument 't_min' has incorrect type (expected float, got int)"),
        ((0.3, N, "0.2", N, "neutral"), TypeError, "Argument 't_nom' has incorrect type (expected float, got str)"),
        ((0.3, N, N, True, "neutral"), TypeError, "Argument 't_max' has incorrect type (expected float, got bool)"),
        ((0.3, N, N, 0.4, None), TypeError, "Argument 'direction' has incorrect type (expected str, got NoneType)"),
        (("0.3", N, N, 0.4, "neutral"), TypeError, "must be real number, not str"),
    ],
)
def test_range_check_refusals(args, error, message):
    with pytest.raises(error) as caught:
        _evaluate_range(*args)
    assert str(caught.value) == message


def test_row_keys_values_and_description(display_names):
    row = _make_gate("lateral_g", "dynamics", 0.9, True, t_min=0.85, t_nom=0.9, status="PASS", message="note")
    assert list(row.items()) == [
        ("req_id", "KPI-LATERAL_G"),
        ("domain", "dynamics"),
        ("kpi", "lateral_g"),
        ("passed", True),
        ("value", 0.9),
        ("target_min", 0.85),
        ("target_nominal", 0.9),
        ("target_max", None),
        ("description", "<lateral_g>"),
        ("status", "PASS"),
        ("message", "note"),
    ]
    assert display_names == ["lateral_g"]


@pytest.mark.parametrize("message", [{}, {"message": None}, {"message": ""}])
def test_row_without_a_message_has_ten_keys(message):
    row = _make_gate("cd", "unknown", None, None, **message)
    assert len(row) == 10
    assert "message" not in row
    assert row["status"] == "UNKNOWN"


def test_row_id_upper_cases_as_the_host_does():
    assert _make_gate("straße_µ", "aero", None, None)["req_id"] == "KPI-STRASSE_Μ"  # noqa: RUF001 - the host's upper case of µ


def test_row_description_is_stored_unchanged(monkeypatch):
    described = {"text": "Drag"}
    monkeypatch.setattr(kpijudge, "get_kpi_display_name", lambda _key: described)
    assert _make_gate("cd", "aero", None, None)["description"] is described


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"kpi_key": 1}, "Argument 'kpi_key' has incorrect type (expected str, got int)"),
        ({"domain": None}, "Argument 'domain' has incorrect type (expected str, got NoneType)"),
        ({"value": 1}, "Argument 'value' has incorrect type (expected float, got int)"),
        ({"passed": 1}, "Argument 'passed' has incorrect type (expected bool, got int)"),
        ({"t_min": 0}, "Argument 't_min' has incorrect type (expected float, got int)"),
        ({"t_nom": "0.2"}, "Argument 't_nom' has incorrect type (expected float, got str)"),
        ({"t_max": False}, "Argument 't_max' has incorrect type (expected float, got bool)"),
        ({"status": None}, "Argument 'status' has incorrect type (expected str, got NoneType)"),
        ({"message": 3}, "Argument 'message' has incorrect type (expected str, got int)"),
    ],
)
def test_row_builder_checks_each_argument(kwargs, message, display_names):
    args = {"kpi_key": "cd", "domain": "aero", "value": 0.3, "passed": True} | kwargs
    with pytest.raises(TypeError) as caught:
        _make_gate(**args)
    assert str(caught.value) == message
    assert display_names == []


@pytest.mark.parametrize(
    "call, message",
    [
        (
            lambda: _make_gate("cd", "aero", 0.3, True, 0.2),
            "_make_gate() takes exactly 4 positional arguments (5 given)",
        ),
        (lambda: _make_gate("cd", "aero", 0.3), "_make_gate() takes exactly 4 positional arguments (3 given)"),
        (
            lambda: _make_gate("cd", "aero", 0.3, True, tmin=0.2),
            "_make_gate() got an unexpected keyword argument 'tmin'",
        ),
        (
            lambda: _make_gate("cd", "aero", 0.3, True, **{"\udc80": 1}),
            "_make_gate() got an unexpected keyword argument '\udc80'",
        ),
        (
            lambda: _make_gate("cd", "aero", 0.3, True, domain="x"),
            "_make_gate() got multiple values for keyword argument 'domain'",
        ),
    ],
)
def test_row_builder_argument_count(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value) == message


def test_a_long_type_name_is_cut_as_the_hosts_own_type_errors_cut_it():
    value = type("a" + "\u00e9" * 150, (), {})()
    with pytest.raises(TypeError) as host:
        len(value)
    shown = str(host.value).removeprefix("object of type '").removesuffix("' has no len()")
    with pytest.raises(TypeError) as caught:
        _make_gate(value, "aero", None, None)
    assert str(caught.value) == f"Argument 'kpi_key' has incorrect type (expected str, got {shown})"


def row(value=None, status="PASS", lo=None, nom=None, hi=None, **extra):
    return {
        "kpi": "cd",
        "value": value,
        "status": status,
        "target_min": lo,
        "target_nominal": nom,
        "target_max": hi,
        **extra,
    }


@pytest.mark.parametrize(
    "g, line",
    [
        (row(0.28, "WARN", 0.25, 0.27, 0.3), "cd=0.2800 range [0.2500, 0.3000] (nominal 0.2700) → WARN"),
        (row(0.31, "FAIL", hi=0.3), "cd=0.3100 ≤ 0.3000 → FAIL"),
        (row(0.9, "PASS", lo=0.85, nom=0.85), "cd=0.9000 ≥ 0.8500 (nominal 0.8500) → PASS"),
        (row(1, "PASS"), "cd=1.0000 → PASS"),
        (row(0.123456, "INCONCLUSIVE"), "cd=0.1235 → INCONCLUSIVE"),
        (row(-0.00001, "PASS", nom=2), "cd=-0.0000 (nominal 2.0000) → PASS"),
        ({"kpi": "cd", "value": 0.3, "status": "PASS"}, "cd=0.3000 → PASS"),
        (row(None, "SKIPPED", message="neutral KPI — reported, not gated"), "neutral KPI — reported, not gated"),
        (row(None, "SKIPPED", message=""), "cd: not run"),
        (row(None, "SKIPPED"), "cd: not run"),
        (row(None, "NOT RUN", message="ignored"), "cd: not run"),
    ],
)
def test_gate_message(g, line):
    assert _gate_message(g) == line


def test_gate_message_matches_the_host_format_for_each_number():
    for value in (0.0, 1e-5, 12345.678951, -2.5, 1e20, math.inf):
        assert _gate_message(row(value, "PASS", hi=value)) == f"cd={value:.4f} ≤ {value:.4f} → PASS"


def test_gate_message_reads_the_row_before_a_value_formats_itself():
    # Which text comes out must not depend on the compiler's order of evaluation.
    class EmptiesTheRow(float):
        def __format__(self, format_spec):
            g.clear()
            return float.__format__(self, format_spec)

    g = row(EmptiesTheRow(0.25), "PASS", hi=0.3)
    assert _gate_message(g) == "cd=0.2500 ≤ 0.3000 → PASS"


@pytest.mark.parametrize(
    "g, error",
    [
        ({"kpi": "cd", "status": "PASS"}, KeyError),
        ({"kpi": "cd", "value": 0.3}, KeyError),
        ({"value": None, "status": "NOT RUN"}, KeyError),
        (row(None, "SKIPPED", message=5), TypeError),
        (row("abc", "PASS"), ValueError),
        ([("kpi", "cd")], TypeError),
    ],
)
def test_gate_message_refusals(g, error):
    with pytest.raises(error):
        _gate_message(g)


@pytest.mark.parametrize(
    "g, reason",
    [
        (
            row(status="SKIPPED", message="nominal-only target — no range bounds"),
            "nominal-only target — no range bounds",
        ),
        (row(status="SKIPPED", message=""), "skipped"),
        (row(status="SKIPPED"), "skipped"),
        (row(status="NOT RUN"), "no matching KPI in solver results"),
        (row(status="INCONCLUSIVE"), "run not converged — results not gateable"),
        (row(status="PASS"), ""),
        (row(status="WARN"), ""),
        (row(status="FAIL"), ""),
        ({"status": "UNKNOWN"}, ""),
    ],
)
def test_coverage_reason(g, reason):
    assert _coverage_reason(g) == reason


@pytest.mark.parametrize(
    "g, error", [({}, KeyError), (row(status="SKIPPED", message=1.5), TypeError), (None, TypeError)]
)
def test_coverage_reason_refusals(g, error):
    with pytest.raises(error):
        _coverage_reason(g)


def test_a_message_that_is_no_text_is_refused_naming_its_type():
    with pytest.raises(TypeError, match=r"^Expected str, got float$"):
        _coverage_reason(row(status="SKIPPED", message=1.5))
