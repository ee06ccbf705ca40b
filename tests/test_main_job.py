"""The main job walks the whole product road on the sample workspace, in a
process of its own, and leaves the repository's files as they were."""

from __future__ import annotations

import hashlib
import importlib.util
import json
import os
import re
import socket
import subprocess
import sys
from pathlib import Path

import pytest

from model_servers import DEFAULT_MODEL, MODEL_SETTINGS, OpenAIServer

REPO = Path(__file__).resolve().parents[1]
MAIN_JOB = REPO / "examples" / "main_job.py"
HINT = (
    "Certification needs a language-model server: set NODRIX_LLM_URL to an OpenAI-compatible endpoint and "
    "NODRIX_MODEL to its model (e.g. NODRIX_LLM_URL=http://127.0.0.1:11434/v1 NODRIX_MODEL=llama3.1 "
    "scripts/main-job)"
)


def tree_digest(root: Path) -> dict[str, str]:
    return {
        str(path.relative_to(root)): hashlib.sha256(path.read_bytes()).hexdigest()
        for path in sorted(root.rglob("*"))
        if path.is_file()
    }


def run_main_job(**settings: str) -> str:
    env = {name: value for name, value in os.environ.items() if name not in MODEL_SETTINGS}
    env.update(settings)
    before = tree_digest(REPO / "examples")
    done = subprocess.run(
        [sys.executable, str(MAIN_JOB)], cwd=REPO, env=env, capture_output=True, text=True, timeout=120
    )
    assert done.returncode == 0, done.stdout + done.stderr
    assert tree_digest(REPO / "examples") == before
    out = done.stdout
    # The server it started is gone.
    port = int(re.search(r"starting it on port (\d+) \.\.\.", out).group(1))
    with pytest.raises(ConnectionRefusedError), socket.create_connection(("127.0.0.1", port), timeout=2):
        pass
    assert out.rstrip().endswith("MCP server stopped.")
    return out


def test_the_product_road_without_a_model_server():
    out = run_main_job()
    lines = out.splitlines()
    assert "Nodrix(aurora, cd_target=0.26) (aurora): " in out
    assert re.search(r"^aero-estimate: cd=0\.2751  cl=-0\.05  cm=-0\.0225  run=run_\d+", out, re.MULTILINE)
    assert re.search(
        r"^  KPI-CD +WARN +cd=0\.2751 range \[0\.2400, 0\.2800\] \(nominal 0\.2600\) → WARN$", out, re.MULTILINE
    )
    assert "aurora at Cd 0.2751: CdA 0.635 m², range 421.1 km at 120.0 km/h (82.0 kWh, 1850.0 kg)" in lines
    assert "  vs Solstice E: Cd 0.29, CdA 0.702 m², range 362.3 km (+58.8 km to us)" in lines
    assert out.count("Results saved (prototype).") == 2
    assert re.search(r"^dynamics-estimate: lateral_g=1\.0 ", out, re.MULTILINE)
    history = lines[lines.index("New history lines of the twin:") + 1 :][:2]
    assert [line.split("|")[1] for line in history] == ["domain=aero", "domain=dynamics"]
    assert re.search(r"^  1\.0\.0  \S+  \(no gate results recorded\)  before the aero run$", out, re.MULTILINE)
    assert re.search(r"^  1\.1\.0  \S+  aero 1/1 pass · dynamics 1/1 pass  after the runs$", out, re.MULTILINE)
    assert "release diff — aurora" in lines
    assert "LAYER prototype" in lines
    assert HINT in lines


def test_the_later_release_is_certified_by_a_configured_model(nodrix_home):
    # The key comes from the user's own configuration file, which the job's scratch home does not hold.
    nodrix_home.mkdir(parents=True, exist_ok=True)
    (nodrix_home / "config.yaml").write_text("llm:\n  api_key: sk-from-config\n", encoding="utf-8")
    findings = {
        "findings": [
            {
                "requirement": "EPC-1 drag",
                "verdict": "met",
                "evidence": "nodrix:current:cd = 0.2751",
                "confidence": "high",
            },
            {"requirement": "EPC-3 battery", "verdict": "not_met", "evidence": "82 kWh", "confidence": "high"},
        ]
    }
    with OpenAIServer() as server:
        server.answer(json.dumps(findings))
        out = run_main_job(NODRIX_LLM_URL=server.base_url, NODRIX_MODEL=DEFAULT_MODEL)
        _probe, chat = server.requests_to("/v1/chat/completions")  # the health check's, then the check's
    assert HINT not in out
    assert "EPC-3 battery" in out
    assert "1.1.0" in out.split("== Certification of 1.1.0")[1]
    assert chat.headers["authorization"] == "Bearer sk-from-config"
    assert "sk-from-config" not in out
    user = chat.body["messages"][1]["content"]
    assert "# Efficient passenger car" in user
    assert '"version": "1.1.0"' in user


def test_an_unreachable_model_server_gives_the_hint_and_the_reason(monkeypatch, capsys, tmp_path):
    found = importlib.util.spec_from_file_location("main_job", MAIN_JOB)
    main_job = importlib.util.module_from_spec(found)
    found.loader.exec_module(main_job)
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        refused = probe.getsockname()[1]
    for name in MODEL_SETTINGS:
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setenv("NODRIX_LLM_URL", f"http://127.0.0.1:{refused}")
    main_job.certify(str(tmp_path / "x.usda"), "1.1.0", tmp_path / "regulation.md", None)
    lines = capsys.readouterr().out.splitlines()
    assert lines[0] == HINT
    assert len(lines) == 2
    assert lines[1].startswith("  (")
    assert lines[1].endswith(")")
