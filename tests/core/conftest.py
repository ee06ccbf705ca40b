"""Fixtures for the server settings and lifecycle: an isolated per-user home,
a free loopback port as the configured server port, fake programs on PATH,
and stand-in servers (in this process, or as child processes)."""
from __future__ import annotations

import json
import os
import signal
import socket
import subprocess
import sys
import textwrap
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

import pytest

from nodrix_platform.core import daemonward, hostprefs, paths


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.fixture
def nodrix_home(tmp_path, monkeypatch) -> Path:
    """A per-user home under tmp_path, seen alike by this process and its children."""
    for name in list(os.environ):
        if name.startswith("NODRIX_"):
            monkeypatch.delenv(name)
    home = tmp_path / "nodrix-home"
    monkeypatch.setenv("NODRIX_HOME", str(home))
    monkeypatch.setenv("HOME", str(tmp_path / "user"))
    for module in (paths, hostprefs, daemonward):
        monkeypatch.setattr(module, "NODRIX_HOME", home)
    hostprefs.hostprefs.cache_clear()
    yield home
    hostprefs.hostprefs.cache_clear()


@pytest.fixture
def port(nodrix_home, monkeypatch) -> int:
    """A free loopback port, configured as the solver server's port."""
    chosen = free_port()
    monkeypatch.setenv("NODRIX_MCP_PORT", str(chosen))
    hostprefs.hostprefs.cache_clear()
    return chosen


@pytest.fixture
def fake_program(tmp_path, monkeypatch):
    """Puts a shell script named `name` first on PATH."""
    folder = tmp_path / "bin"
    folder.mkdir()
    monkeypatch.setenv("PATH", f"{folder}{os.pathsep}{os.environ.get('PATH', '')}")

    def make(name: str, body: str) -> Path:
        program = folder / name
        program.write_text("#!/bin/sh\n" + textwrap.dedent(body))
        program.chmod(0o755)
        return program

    return make


class StandIn:
    """A loopback HTTP server in this process that answers each route as told
    and records the routes asked for."""

    def __init__(self, port: int, routes: dict[str, tuple[int, bytes]]):
        self.routes = routes
        self.asked: list[str] = []
        standin = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802
                standin.asked.append(self.path)
                status, body = standin.routes.get(self.path, (404, b""))
                self.send_response(status)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, args=(0.02,), daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture
def standin(port):
    """Starts a StandIn on the configured port: standin(health=(200, {...}), mcp=(500, b""))."""
    started = []

    def start(health=(200, {"status": "healthy"}), mcp=(404, b"")):
        def body(value):
            return value if isinstance(value, bytes) else json.dumps(value).encode()

        server = StandIn(port, {"/health": (health[0], body(health[1])), "/mcp/": (mcp[0], body(mcp[1]))})
        started.append(server)
        return server

    yield start
    for server in started:
        server.close()


CHILD_SERVER = """
import http.server, signal, sys
port, mode = int(sys.argv[1]), sys.argv[2]
if mode == "ignore-term":
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b'{"status": "healthy"}'
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", port), Handler)
print("ready", flush=True)
server.serve_forever()
"""


@pytest.fixture
def children(tmp_path):
    """Child processes of this test, killed and reaped at its end: `spawn`
    starts a plain health server on a port; `adopt` takes a PID started
    elsewhere (a real solver server)."""
    pids: list[int] = []
    script = tmp_path / "child_server.py"
    script.write_text(CHILD_SERVER)

    class Children:
        def spawn(self, port: int, mode: str = "plain") -> int:
            child = subprocess.Popen([sys.executable, str(script), str(port), mode], stdout=subprocess.PIPE, text=True)
            assert child.stdout.readline().strip() == "ready"
            pids.append(child.pid)
            return child.pid

        def adopt(self, pid: int) -> int:
            pids.append(pid)
            return pid

    yield Children()
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            os.waitpid(pid, 0)
        except ChildProcessError:
            pass
