"""Which KPIs the design-intent refresh sends, under each refresh policy."""

from __future__ import annotations

import io
import sys

import pytest

from mutating import ClearsOnGet, clearing, fresh
from nodrix_platform.core import stowdesk
from save_fakes import client, product, status_lines  # noqa: F401 - client is a fixture
from twin_workspace import AERO, DYNAMICS, write_registry

CD_FRONT = {"usd_attr": "nodrix:current:cd_front", "unit": "-", "direction": "minimize"}


@pytest.fixture(autouse=True)
def registry(tmp_path, monkeypatch):
    monkeypatch.setenv("NODRIX_ROOT", str(tmp_path))
    aero = dict(AERO, kpis=dict(AERO["kpis"], cd_front=CD_FRONT))
    write_registry(tmp_path, {"aero": aero, "dynamics": DYNAMICS})


@pytest.fixture
def policy(monkeypatch):
    from nodrix_platform.core.hostprefs import hostprefs

    def set_policy(word: str) -> None:
        monkeypatch.setenv("NODRIX_TARGET_REFRESH", word)
        hostprefs.cache_clear()

    set_policy("auto")
    yield set_policy
    hostprefs.cache_clear()


def run(specs, result, **options):
    stowdesk._populate_design_intent_from_results(product(specs), {"aero": result}, **options)


def sent(client):
    return [list(call["kpis"]) for call in client.calls]


@pytest.mark.usefixtures("policy")
def test_results_emptied_while_they_are_read_are_each_sent(client):
    aero = ClearsOnGet(status="success", cd=0.3)
    results = clearing({fresh("aero"): aero, fresh("dynamics"): {"status": "success", "lateral_g": 1.1}}, aero)
    stowdesk._populate_design_intent_from_results(product(), results)
    assert [(call["domain"], list(call["kpis"])) for call in client.calls] == [
        ("aero", ["cd"]),
        ("dynamics", ["lateral_g"]),
    ]


RANGED = {"target_cd_min": 0.2, "target_cd_max": 0.4}
NEW_IMAGE = {"status": "success", "cd": 0.3, "provenance": {"solver_image": "img-b"}}


@pytest.mark.parametrize(
    "word, specs, result, expected",
    [
        ("keep", {}, NEW_IMAGE, [["cd"]]),
        ("keep", {"target_cd_tol": 0.1, "cd_tol": 0.1}, NEW_IMAGE, [["cd"]]),
        ("auto", RANGED, NEW_IMAGE, []),
        ("auto", dict(RANGED, nodrix_target_src_cd="img-a|img-b"), NEW_IMAGE, []),
        ("auto", dict(RANGED, nodrix_target_src_cd="img-b|img-a"), NEW_IMAGE, [["cd"]]),
        ("never", dict(RANGED, nodrix_target_src_cd="img-a"), NEW_IMAGE, [["cd"]]),
        ("keep", dict(RANGED, nodrix_target_src_cd="img-a"), NEW_IMAGE, []),
        ("auto", {"target_cd_front_min": 0.1}, NEW_IMAGE, []),
        ("auto", dict(RANGED, nodrix_target_src_cd=""), {"status": "success", "cd": 0.3}, []),
        ("auto", {}, dict(NEW_IMAGE, converged=False), []),
        ("auto", {}, {"status": "success", "drag": 3.0}, []),
    ],
)
def test_which_kpis_are_sent(client, policy, word, specs, result, expected):
    policy(word)
    run(specs, result)
    assert sent(client) == expected


@pytest.mark.usefixtures("policy")
def test_the_request_form(client):
    run({}, {"status": "success", "cd": 0.3, "cl": 0.1, "solver": "s", "converged": True})
    run({}, {"status": "success", "cd": 0.3, "executor_id": "e", "provenance": {"solver_image": "i"}})
    assert client.calls == [
        {
            "product_name": "suv",
            "domain": "aero",
            "kpis": {"cd": 0.3, "cl": 0.1},
            "solver": "s",
            "provenance": {},
            "save_target": "design_intent",
            "only_missing_targets": True,
        },
        {
            "product_name": "suv",
            "domain": "aero",
            "kpis": {"cd": 0.3},
            "solver": "e",
            "provenance": {"solver_image": "i"},
            "save_target": "design_intent",
            "only_missing_targets": True,
        },
    ]


def test_forced_sends_every_kpi_without_asking(client, policy, monkeypatch):
    policy("ask")
    monkeypatch.setattr(sys, "stdin", io.StringIO(""))
    specs = {"target_cd_min": 0.2, "target_cl_min": 0.0, "nodrix_target_src_cl": "img-a"}
    run(specs, {"status": "success", "cd": 0.3, "cl": 0.1, "converged": False}, force=True)
    assert sent(client) == [["cd", "cl"]]
    assert client.calls[0]["only_missing_targets"] is False


STALE = dict(RANGED, target_cl_min=0.0, nodrix_target_src_cd="img-a", nodrix_target_src_cl="img-a")
PROMPT = "  Solver image changed for {} - refresh derived target from this run? [Y/n] "


@pytest.mark.parametrize(
    "answer, chosen", [("Y", True), ("  yes ", True), ("", True), ("n", False), ("no", False), ("x", False)]
)
def test_ask_reads_the_answer_from_standard_input(client, policy, monkeypatch, capsys, answer, chosen):
    policy("ask")
    monkeypatch.setattr(sys, "stdin", io.StringIO(answer + "\n"))
    run(RANGED | {"nodrix_target_src_cd": "img-a"}, NEW_IMAGE)
    assert sent(client) == ([["cd"]] if chosen else [])
    assert capsys.readouterr().out.startswith(PROMPT.format("cd"))


@pytest.mark.parametrize("interruption", [EOFError, KeyboardInterrupt])
def test_an_interrupted_prompt_declines_and_goes_on(client, policy, monkeypatch, capsys, interruption):
    policy("ask")
    answers = iter([interruption, "y"])

    def fake_input(prompt):
        print(prompt, end="")
        answer = next(answers)
        if isinstance(answer, type):
            raise answer
        return answer

    monkeypatch.setattr("builtins.input", fake_input)
    run(STALE, dict(NEW_IMAGE, cl=0.1))
    assert sent(client) == [["cl"]]
    assert capsys.readouterr().out.startswith(PROMPT.format("cd") + "\n" + PROMPT.format("cl"))


@pytest.mark.usefixtures("policy")
def test_summary_counts_in_domain_order(client, capsys, tmp_path):
    write_registry(tmp_path, dict.fromkeys(("zeta", "empty", "failed"), AERO))
    client.replies = {
        "zeta": {"written": "2"},
        "aero": {"written": 3},
        "dynamics": {"written": 1},
        "empty": None,
        "failed": {"status": "error"},
    }
    results = {name: {"status": "success", "cd": 0.3} for name in ("zeta", "empty", "failed", "aero")}
    results["dynamics"] = {"status": "success", "lateral_g": 0.9}
    stowdesk._populate_design_intent_from_results(product(), results)
    assert len(client.calls) == 5
    assert status_lines(capsys.readouterr().out) == [
        "  │ Design intent targets set (aero: 3 KPIs, dynamics: 1 KPI, zeta: 2 KPIs)."
    ]


@pytest.mark.parametrize("written, summary", [(10**20, "aero: 100000000000000000000 KPIs"), (True, "aero: 1 KPI")])
@pytest.mark.usefixtures("policy")
def test_the_count_is_the_host_integer_of_written(client, capsys, written, summary):
    client.replies = {"aero": {"written": written}}
    run({}, NEW_IMAGE)
    assert status_lines(capsys.readouterr().out) == [f"  │ Design intent targets set ({summary})."]


@pytest.mark.usefixtures("policy")
def test_no_line_when_nothing_was_written(client, capsys):
    client.replies = {"aero": {"written": 0}}
    run({}, NEW_IMAGE)
    assert len(client.calls) == 1
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((1, []), {}, "Argument 'results_by_domain' has incorrect type (expected dict, got list)"),
        ((1, None), {}, "Argument 'results_by_domain' has incorrect type (expected dict, got NoneType)"),
        ((1,), {}, "_populate_design_intent_from_results() takes exactly 2 positional arguments (1 given)"),
        ((1, {}, True), {}, "_populate_design_intent_from_results() takes exactly 2 positional arguments (3 given)"),
    ],
)
def test_arguments_are_checked_before_any_work(client, args, kwargs, message):
    with pytest.raises(TypeError) as err:
        stowdesk._populate_design_intent_from_results(*args, **kwargs)
    assert str(err.value) == message
    assert client.made == 0
