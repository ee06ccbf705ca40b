"""A copy of the bundled sample workspace, served by the real solver server in
this process on a free loopback port, for the tests that dispatch and save
through it."""
from __future__ import annotations

import shutil
import threading
from pathlib import Path

import pytest

from nodrix_platform.core import certseal
from nodrix_platform.core.hostprefs import hostprefs
from nodrix_platform.mcp.mcp_server import make_server

SAMPLE = Path(__file__).resolve().parents[2] / "examples" / "workspace"


@pytest.fixture
def workspace(tmp_path, monkeypatch):
    """The workspace root of the copy; the server is the configured one, and
    design-intent targets refresh under the "auto" policy."""
    root = tmp_path / "workspace"
    shutil.copytree(SAMPLE, root)
    server = make_server("127.0.0.1", 0)
    monkeypatch.setenv("NODRIX_ROOT", str(root))
    monkeypatch.setenv("NODRIX_MCP_PORT", str(server.server_address[1]))
    monkeypatch.setenv("NODRIX_TARGET_REFRESH", "auto")
    for name in ("NODRIX_PRODUCTS_DIR", "NODRIX_MCP_HOST", "NODRIX_GATEWAY_PORT"):
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setattr(certseal, "_SIGNING_SECRET_PATH", tmp_path / ".signing-secret")
    hostprefs.cache_clear()
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
    thread.start()
    yield root
    server.shutdown()
    server.server_close()
    thread.join()
    hostprefs.cache_clear()
