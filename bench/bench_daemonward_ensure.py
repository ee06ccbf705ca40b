"""Time of ensure_server() on a healthy server of this installation (the
cost every dispatch pays: the listener probe with its port query, the owner
check and the version check), beside the same three requests and lsof run
bare."""

from __future__ import annotations

import os
import socket
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

import httpx

from _timing import medians

ROUNDS = 40


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def main() -> None:
    port = free_port()
    with tempfile.TemporaryDirectory() as tmp:
        os.environ["NODRIX_HOME"] = str(Path(tmp) / "home")
        os.environ["NODRIX_MCP_PORT"] = str(port)
        from nodrix_platform.core import daemonward
        from nodrix_platform.mcp import mcp_server

        mcp_server._Handler.log_message = lambda *_args: None
        server = mcp_server.make_server("127.0.0.1", port)
        threading.Thread(target=server.serve_forever, args=(0.05,), daemon=True).start()
        base = f"http://127.0.0.1:{port}"

        def bare():
            httpx.get(base + "/health", timeout=3.0).json().get("status")
            subprocess.run(["lsof", f"-tiTCP:{port}", "-sTCP:LISTEN"], capture_output=True, text=True, timeout=5)
            httpx.get(base + "/health", timeout=3.0).json().get("owner")
            httpx.get(base + "/health", timeout=3.0).json().get("version")

        assert daemonward.ensure_server() == {"status": "already_running", "port": port}
        times = medians({"ours": daemonward.ensure_server, "bare": bare}, ROUNDS)
        server.shutdown()
        server.server_close()

    ours, plain = times["ours"], times["bare"]
    print(f"ensure_server on a healthy server (median of {ROUNDS}, {sys.platform})")
    print(f"  ensure_server()           {ours * 1e3:8.2f} ms")
    print(f"  bare requests and lsof    {plain * 1e3:8.2f} ms")
    print(f"  ratio                     {ours / plain:8.2f}")


if __name__ == "__main__":
    main()
