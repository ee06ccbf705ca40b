"""The real solver server in this process, on a free loopback port, over a
copy of the bundled sample workspace: for the tests that play the user-facing
side end to end (dispatch, save, agent tools) against it."""

from __future__ import annotations

import contextlib
import shutil
import threading
from collections.abc import Iterator
from pathlib import Path

import pytest

from nodrix_platform.core import certseal
from nodrix_platform.core.hostprefs import hostprefs
from nodrix_platform.mcp.mcp_server import make_server

SAMPLE_WORKSPACE = Path(__file__).resolve().parents[1] / "examples" / "workspace"


@contextlib.contextmanager
def served_sample_workspace(tmp_path: Path, monkeypatch) -> Iterator[Path]:
    """The copy's root, made the workspace root, while the server answers on
    the configured port; it is shut down and joined on leaving."""
    root = tmp_path / "workspace"
    shutil.copytree(SAMPLE_WORKSPACE, root, ignore=shutil.ignore_patterns("simulation_runs", "__pycache__"))
    server = make_server("127.0.0.1", 0)
    monkeypatch.setenv("NODRIX_ROOT", str(root))
    monkeypatch.setenv("NODRIX_MCP_PORT", str(server.server_address[1]))
    hostprefs.cache_clear()
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
    thread.start()
    try:
        yield root
    finally:
        server.shutdown()
        server.server_close()
        thread.join()
        hostprefs.cache_clear()


@pytest.fixture
def workspace(tmp_path, monkeypatch):
    """The served copy's root, for the tests that dispatch and save through the
    server; design-intent targets refresh under the "auto" policy."""
    monkeypatch.setenv("NODRIX_TARGET_REFRESH", "auto")
    for name in ("NODRIX_PRODUCTS_DIR", "NODRIX_MCP_HOST", "NODRIX_GATEWAY_PORT"):
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setattr(certseal, "_SIGNING_SECRET_PATH", tmp_path / ".signing-secret")
    with served_sample_workspace(tmp_path, monkeypatch) as root:
        yield root
