"""The interactive save's requests, status lines and argument checks."""

from __future__ import annotations

import pytest

from mutating import ClearsOnGet, clearing, fresh
from nodrix_platform.core import provenance, stowdesk
from save_fakes import client, product, status_lines  # noqa: F401 - client is a fixture
from twin_workspace import AERO, DYNAMICS, write_registry

AERO_RESULT = {"status": "success", "cd": 0.3, "cl": -0.1, "solver": "aero-x"}


@pytest.fixture(autouse=True)
def registry(tmp_path, monkeypatch):
    monkeypatch.setenv("NODRIX_ROOT", str(tmp_path))
    monkeypatch.setenv("NODRIX_TARGET_REFRESH", "auto")
    write_registry(
        tmp_path,
        {"aero": AERO, "dynamics": DYNAMICS},
        {"aero-x": {"image": "reg/aero:2", "version": 2, "tier": "builtin"}},
    )
    from nodrix_platform.core.hostprefs import hostprefs

    hostprefs.cache_clear()
    yield
    hostprefs.cache_clear()


def results_saves(client):
    return [call for call in client.calls if call["save_target"] != "design_intent"]


@pytest.mark.parametrize(
    "results",
    [None, {}, {"aero": {"status": "ok", "cd": 0.3}}, {"aero": {"status": "error"}, "dynamics": None}, {"aero": {}}],
)
def test_nothing_to_save_prints_nothing_and_makes_no_client(client, capsys, results):
    assert stowdesk.prompt_save_usd(product(), results=results) is False
    assert capsys.readouterr().out == ""
    assert client.made == 0


def test_the_results_request_carries_every_field(client, capsys):
    result = dict(
        AERO_RESULT,
        executor_id="aero-exec",
        provenance={"fingerprint": "sha256:1"},
        assumptions={"rho": {"value": 1.2, "unit": "kg/m^3"}},
        converged="false",
        run_id=42,
        timesteps_run=500,
        wall_clock_seconds=3.5,
        parameters={"speed": {"value": 130, "override": True}, "yaw": {"value": 0, "override": False}},
    )
    gates = {"all_passed": True}
    assert (
        stowdesk.prompt_save_usd(
            product(), results={"aero": result}, all_gates_passed=True, force_targets=True, gates_payload=gates
        )
        is True
    )
    [request] = results_saves(client)
    assert request == {
        "product_name": "suv",
        "domain": "aero",
        "kpis": {"cd": 0.3, "cl": -0.1},
        "solver": "aero-exec",
        "provenance": {"fingerprint": "sha256:1"},
        "assumptions": {"rho": {"value": 1.2, "unit": "kg/m^3"}},
        "extra_meta": {"timesteps_run": 500, "override_speed": 130},
        "save_target": "prototype",
        "tag_baseline": True,
        "converged": True,
        "gates": gates,
        "run_id": "42",
    }
    assert status_lines(capsys.readouterr().out)[:2] == [
        "  │ All gates passed — saving ...",
        "  │ Results saved (prototype).",
    ]


def test_results_emptied_while_they_are_read_are_each_saved(client):
    aero = ClearsOnGet(AERO_RESULT)
    results = clearing({fresh("aero"): aero, fresh("dynamics"): {"status": "success", "lateral_g": 1.1}}, aero)
    assert stowdesk.prompt_save_usd(product(), results=results, save_target="benchmark") is True
    assert [call["domain"] for call in client.calls] == ["aero", "dynamics"]


@pytest.mark.parametrize(
    "options, header",
    [
        ({"force_targets": True}, "--set-targets — saving + updating targets ..."),
        ({}, "Saving results ..."),
    ],
)
def test_header_without_all_gates_passed(client, capsys, options, header):
    stowdesk.prompt_save_usd(product(), results={"aero": AERO_RESULT}, **options)
    out = capsys.readouterr().out
    assert out.startswith("\n  │ " + header + "\n")
    assert results_saves(client)[0]["tag_baseline"] is False


def test_defaults_of_a_bare_result(client):
    stowdesk.prompt_save_usd(
        product(),
        results={"aero": dict(AERO_RESULT, provenance={"x": 1}, run_id="")},
        all_gates_passed=True,
        save_target="benchmark",
    )
    [request] = client.calls
    assert (request["converged"], request["run_id"]) == (True, "")
    assert request["extra_meta"] is None
    assert request["assumptions"] is None
    assert request["save_target"] == "benchmark"
    assert request["tag_baseline"] is False


@pytest.mark.parametrize(
    "solver, image, version, cert", [("aero-x", "reg/aero:2", "2", "builtin"), ("unknown", "", "", "missing")]
)
def test_a_result_without_provenance_gets_one_built(client, monkeypatch, solver, image, version, cert):
    built = []
    real = provenance.build_provenance_record
    monkeypatch.setattr(provenance, "build_provenance_record", lambda **kw: built.append(kw) or real(**kw))
    result = {
        "status": "success",
        "cd": 0.3,
        "solver": solver,
        "note": "é",
        "when": object.__new__(object),
        "x_residual": float("nan"),
    }
    stowdesk.prompt_save_usd(product(), results={"aero": result}, save_target="benchmark")
    [keywords] = built
    assert keywords["case_yaml"].startswith('{"cd": 0.3, "note": "\\u00e9", "solver": ')
    assert '"when": "<object object at' in keywords["case_yaml"]
    # A diverged run's NaN is written, not refused: the fingerprint of this text is stored.
    assert keywords["case_yaml"].endswith('>", "x_residual": NaN}')
    assert (keywords["image"], keywords["solver_version"], keywords["solver_cert"]) == (image, version, cert)
    assert client.calls[0]["provenance"]["solver_cert"] == cert


def test_a_failed_domain_is_reported_and_the_next_still_saves(client, capsys):
    client.replies = {"aero": {"status": "error", "error": "bad [/bold] thing [red]x"}, "dynamics": {"status": "ok"}}
    results = {"aero": AERO_RESULT, "dynamics": {"status": "success", "lateral_g": 0.9}}
    assert stowdesk.prompt_save_usd(product(), results=results, save_target="benchmark") is True
    assert status_lines(capsys.readouterr().out) == [
        "  │ Saving results ...",
        "  │ ⚠ Save failed (aero): bad [/bold] thing [red]x",
        "  │ Results saved (benchmark).",
    ]


@pytest.mark.parametrize(
    "reply, text",
    [
        ({"status": "error", "message": "m"}, "m"),
        ({"status": "error", "error": "", "message": ""}, "unknown error"),
        ({}, "unknown error"),
    ],
)
def test_failure_text(client, capsys, reply, text):
    client.replies = {"aero": reply}
    assert stowdesk.prompt_save_usd(product(), results={"aero": AERO_RESULT}, save_target="benchmark") is False
    assert status_lines(capsys.readouterr().out)[-1] == f"  │ ⚠ Save failed (aero): {text}"


def test_domains_without_kpis_are_skipped_but_still_refreshed(client, capsys):
    results = {"aero": {"status": "success", "drag_n": 3}, "dyn[/x]": {"status": "success"}}
    assert stowdesk.prompt_save_usd(product(), results=results) is False
    assert status_lines(capsys.readouterr().out) == [
        "  │ Saving results ...",
        "  │ ⚠ No KPIs in aero result — skipping save",
        "  │ ⚠ No KPIs in dyn[/x] result — skipping save",
    ]
    # The refresh made the second client, and found nothing to send either.
    assert client.made == 2
    assert client.calls == []


@pytest.mark.usefixtures("client")
def test_the_refresh_is_reached_through_the_module_with_every_kept_domain(monkeypatch):
    seen = []
    monkeypatch.setattr(
        stowdesk, "_populate_design_intent_from_results", lambda *args, **kwargs: seen.append((args, kwargs))
    )
    subject = product()
    kept = {"aero": AERO_RESULT, "dynamics": {"status": "success"}}
    stowdesk.prompt_save_usd(subject, results=dict(kept, ghost={"status": "error"}), force_targets=True)
    assert seen == [((subject, kept), {"force": True})]


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((), {}, "prompt_save_usd() takes exactly 1 positional argument (0 given)"),
        ((1, 2), {}, "prompt_save_usd() takes exactly 1 positional argument (2 given)"),
        ((1,), {"product": 1}, "prompt_save_usd() got multiple values for keyword argument 'product'"),
        ((1,), {"target": "x"}, "prompt_save_usd() got an unexpected keyword argument 'target'"),
        ((1,), {"results": []}, "Argument 'results' has incorrect type (expected dict, got list)"),
        ((1,), {"save_target": None}, "Argument 'save_target' has incorrect type (expected str, got NoneType)"),
        ((1,), {"gates_payload": []}, "Argument 'gates_payload' has incorrect type (expected dict, got list)"),
    ],
)
def test_arguments_are_checked_before_any_work(client, args, kwargs, message):
    with pytest.raises(TypeError) as err:
        stowdesk.prompt_save_usd(*args, **kwargs)
    assert str(err.value) == message
    assert client.made == 0
