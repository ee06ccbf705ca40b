"""The save step end to end: the real solver server on loopback writes what
the save asks for into a temporary copy of the sample workspace."""

from __future__ import annotations

import io
import sys
from pathlib import Path

import pytest
import yaml

from nodrix_platform.core import stowdesk
from nodrix_platform.core.hostprefs import hostprefs
from nodrix_platform.core.product import Product
from nodrix_platform.mcp.mcp_client import SolverMCPClient
from save_fakes import status_lines
from solver_server import workspace  # noqa: F401 (fixture)
from twin_workspace import layer_attrs


@pytest.fixture
def aurora(workspace):
    return workspace / "products" / "aurora" / "aurora.usda"


def run_aero(**inputs) -> dict:
    case = yaml.safe_dump(inputs or {"ride_height_mm": 130})
    return SolverMCPClient().simulate(domain="aero", product_name="aurora", solver="aero-estimate", case_yaml=case)


def attrs(usda: Path, stem: str) -> dict:
    return {name: value for name, (_, value) in layer_attrs(usda, stem, prim="/aurora").items()}


def test_an_aero_run_lands_in_the_prototype_layer(aurora, capsys):
    result = run_aero()
    assert result["status"] == "success"
    assert result["run_id"].startswith("run_")

    assert stowdesk.prompt_save_usd(Product.load("aurora"), results={"aero": result}) is True

    prototype = attrs(aurora, "prototype")
    assert prototype["nodrix:current:cd"] == pytest.approx(result["cd"])
    assert prototype["nodrix:provenance:fingerprint"] == result["provenance"]["fingerprint"]
    [line] = prototype["resultsHistory"]
    fields = line.split("|")
    assert fields[1] == "domain=aero"
    assert f"cd={result['cd']:.6f}" in fields
    assert "solver=aero-estimate" in fields
    assert "override_ride_height_mm=130" in fields
    assert fields[-1] == "run=" + result["provenance"]["fingerprint"].split(":")[-1][:12]
    assert "nodrix:baseline:history" not in prototype
    # cd carries a hand-set range (target and tolerance); cl and cm get derived targets.
    design = attrs(aurora, "design_intent")
    assert "target_cd_min" not in design
    assert "target_cd_max" not in design
    assert design["nodrix:target_src:cl"] == ""
    assert "target_cm_nominal" in design
    assert status_lines(capsys.readouterr().out) == [
        "  │ Saving results ...",
        "  │ Results saved (prototype).",
        "  │ Design intent targets set (aero: 2 KPIs).",
    ]


@pytest.mark.parametrize("all_gates_passed", [True, False])
def test_a_baseline_line_only_when_every_gate_passed(aurora, all_gates_passed):
    result = run_aero()
    stowdesk.prompt_save_usd(Product.load("aurora"), results={"aero": result}, all_gates_passed=all_gates_passed)
    baseline = attrs(aurora, "prototype").get("nodrix:baseline:history", [])
    if all_gates_passed:
        [line] = baseline
        assert line.split("|")[1].startswith(f"domain=aero: cd={result['cd']:.4f}")
        assert line.endswith("|run=" + result["run_id"])
    else:
        assert baseline == []


def test_a_benchmark_save(aurora, capsys):
    result = run_aero()
    before = attrs(aurora, "design_intent")
    assert (
        stowdesk.prompt_save_usd(
            Product.load("aurora"), results={"aero": result}, all_gates_passed=True, save_target="benchmark"
        )
        is True
    )
    benchmark = attrs(aurora, "benchmark")
    assert benchmark["nodrix:current:cd"] == pytest.approx(result["cd"])
    assert len(benchmark["resultsHistory"]) == 1
    assert "resultsHistory" not in attrs(aurora, "prototype")
    assert "nodrix:baseline:history" not in attrs(aurora, "benchmark")
    assert attrs(aurora, "design_intent") == before
    assert status_lines(capsys.readouterr().out)[-1] == "  │ Results saved (benchmark)."


def test_a_failed_domain_does_not_stop_the_next(aurora, capsys):
    results = {
        "ghost": {"status": "success", "cd": 0.3, "solver": "x", "provenance": {"solver_image": "i"}},
        "aero": run_aero(),
    }
    (aurora.parents[2] / "registry" / "domains" / "ghost.yaml").write_text(
        "kpis: {cd: {usd_attr: 'nodrix:current:cd[/]', direction: minimize}}\n"
    )
    assert stowdesk.prompt_save_usd(Product.load("aurora"), results=results, save_target="benchmark") is True
    lines = status_lines(capsys.readouterr().out)
    assert lines[1].startswith("  │ ⚠ Save failed (ghost): ")
    assert "[/]" in "".join(lines[1:-1])
    assert lines[-1] == "  │ Results saved (benchmark)."
    assert len(attrs(aurora, "benchmark")["resultsHistory"]) == 1


STALE_TARGETS = """
    double target_cl_min = -0.5
    double target_cl_nominal = -0.4
    double target_cl_max = -0.3
    string nodrix:target_src:cl = "reg/aero:1"
    double target_cm_min = -1
    double target_cm_max = 1
"""


def add_stale_targets(aurora: Path) -> None:
    """Derived cl targets from an older image, and a cm range set by hand."""
    layer = aurora.parent / "layers" / "design_intent.usda"
    text = layer.read_text()
    layer.write_text(text[: text.rindex("}")] + STALE_TARGETS + "}\n")


def run_with_image(image: str) -> dict:
    result = run_aero()
    result["provenance"]["solver_image"] = image
    return result


@pytest.mark.parametrize(
    "policy, answer, refreshed",
    [
        ("auto", None, True),
        ("keep", None, False),
        ("ask", "y\n", True),
        ("ask", "n\n", False),
        ("ask", "", False),
    ],
)
def test_the_refresh_policies(aurora, monkeypatch, capsys, policy, answer, refreshed):
    add_stale_targets(aurora)
    monkeypatch.setenv("NODRIX_TARGET_REFRESH", policy)
    hostprefs.cache_clear()
    monkeypatch.setattr(sys, "stdin", io.StringIO(answer or ""))
    result = run_with_image("reg/aero:2")

    stowdesk.prompt_save_usd(Product.load("aurora"), results={"aero": result})

    design = attrs(aurora, "design_intent")
    # cd: hand-set, never sent; cm: a range without an origin record, so hand-set too.
    assert "nodrix:target_src:cd" not in design
    assert "nodrix:target_src:cm" not in design
    assert (design["target_cm_min"], design["target_cm_max"]) == (-1, 1)
    if refreshed:
        assert design["nodrix:target_src:cl"] == "reg/aero:1|reg/aero:2"
        assert design["target_cl_nominal"] == pytest.approx(result["cl"])
    else:
        assert design["nodrix:target_src:cl"] == "reg/aero:1"
        assert design["target_cl_nominal"] == -0.4
    out = capsys.readouterr().out
    assert ("Solver image changed for cl" in out) == (policy == "ask")
    assert ("Design intent targets set (aero: 1 KPI)." in out) == refreshed


def test_a_target_already_from_this_image_is_not_sent_again(aurora, capsys):
    add_stale_targets(aurora)
    result = run_with_image("reg/aero:1")
    stowdesk.prompt_save_usd(Product.load("aurora"), results={"aero": result})
    assert attrs(aurora, "design_intent")["target_cl_nominal"] == -0.4
    assert "Design intent targets set" not in capsys.readouterr().out


def test_forced_targets_rederive_every_kpi(aurora):
    add_stale_targets(aurora)
    result = run_with_image("reg/aero:1")
    stowdesk.prompt_save_usd(Product.load("aurora"), results={"aero": result}, force_targets=True)
    design = attrs(aurora, "design_intent")
    for kpi in ("cd", "cl", "cm"):
        assert design[f"target_{kpi}_nominal"] == pytest.approx(result[kpi])
    assert design["nodrix:target:cd"] == 0.26
