"""The solver server in this process on a free loopback port, over a copy of
the bundled sample workspace."""

from __future__ import annotations

import shutil
import threading
from pathlib import Path

import pytest

from nodrix_platform.core import hostprefs
from nodrix_platform.mcp import mcp_server
from nodrix_platform.mcp.mcp_client import SolverMCPClient

SAMPLE_WORKSPACE = Path(__file__).resolve().parents[2] / "examples" / "workspace"


@pytest.fixture
def workspace(nodrix_home, tmp_path, monkeypatch) -> Path:  # noqa: ARG001 - requested for its setup
    root = tmp_path / "workspace"
    shutil.copytree(SAMPLE_WORKSPACE, root, ignore=shutil.ignore_patterns("simulation_runs", "__pycache__"))
    monkeypatch.setenv("NODRIX_ROOT", str(root))
    hostprefs.hostprefs.cache_clear()
    return root


@pytest.fixture
def base_url(workspace):  # noqa: ARG001 - requested for its setup
    server = mcp_server.make_server("127.0.0.1", 0)
    thread = threading.Thread(target=server.serve_forever, args=(0.02,), daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{server.server_address[1]}"
    server.shutdown()
    server.server_close()


@pytest.fixture
def client(base_url) -> SolverMCPClient:
    return SolverMCPClient(base_url)
