"""Shared fixtures of the core tests.

`fake_tools` makes a folder the whole PATH, so only the fakes put there can run,
and records every `subprocess.run` call with the time-out it asked for. Time-outs
are cut short so a fake that hangs costs a fraction of a second.

For the server lifecycle: a free loopback port as the configured server port,
and stand-in servers (in this process, or as child processes).
"""

from __future__ import annotations

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

import pytest

from nodrix_platform.core import hostfit, hostprefs

HANG_TIMEOUT = 0.3


class FakeBin:
    def __init__(self, folder: Path, monkeypatch):
        self.folder = folder
        folder.mkdir(parents=True)
        self._cat, self._sleep = shutil.which("cat"), shutil.which("sleep")
        monkeypatch.setenv("PATH", str(folder))
        self.timeouts: list = []
        real_run = subprocess.run

        def run(*args, timeout=None, **kwargs):
            self.timeouts.append(timeout)
            return real_run(*args, timeout=None if timeout is None else min(timeout, HANG_TIMEOUT), **kwargs)

        monkeypatch.setattr(subprocess, "run", run)

    def add(self, name: str, stdout: str | bytes = "", code: int = 0, hang: bool = False) -> None:
        """`name` records its arguments, prints `stdout` and exits with `code`, or hangs."""
        out = self.folder / f"{name}.out"
        out.write_bytes(stdout if isinstance(stdout, bytes) else stdout.encode())
        ending = f"exec {self._sleep} 30" if hang else f"{self._cat} '{out}'\nexit {code}"
        script = self.folder / name
        script.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$*\" >> '{self.folder / name}.calls'\n{ending}\n")
        script.chmod(0o755)

    def calls(self, name: str) -> list[str]:
        """The argument lines of every run of `name`."""
        log = self.folder / f"{name}.calls"
        return log.read_text().splitlines() if log.exists() else []


@pytest.fixture
def fake_tools(tmp_path, monkeypatch):
    """A PATH holding only the fakes that the test adds."""
    return FakeBin(tmp_path / "bin", monkeypatch)


@pytest.fixture
def hostfit_registry(monkeypatch):
    """Solver alias -> registry entry, as hostfit's `get_solver_config` answers."""
    entries = {}
    monkeypatch.setattr(hostfit, "get_solver_config", entries.get)
    return entries


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.fixture
def port(nodrix_home, monkeypatch) -> int:  # noqa: ARG001 - requested for its setup
    """A free loopback port, configured as the solver server's port."""
    chosen = free_port()
    monkeypatch.setenv("NODRIX_MCP_PORT", str(chosen))
    hostprefs.hostprefs.cache_clear()
    return chosen


class StandIn:
    """A loopback HTTP server in this process that answers each route as told
    and records the routes asked for."""

    def __init__(self, port: int, routes: dict[str, tuple[int, bytes]]):
        self.routes = routes
        self.asked: list[str] = []
        standin = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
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
    # Held until the children are reaped: a handle dropped while its child
    # runs is a leak the host warns about, whenever the handle is collected.
    handles: list[subprocess.Popen] = []
    script = tmp_path / "child_server.py"
    script.write_text(CHILD_SERVER)

    class Children:
        def spawn(self, port: int, mode: str = "plain") -> int:
            child = subprocess.Popen([sys.executable, str(script), str(port), mode], stdout=subprocess.PIPE, text=True)
            assert child.stdout.readline().strip() == "ready"
            child.stdout.close()  # the child prints nothing more
            handles.append(child)
            pids.append(child.pid)
            return child.pid

        def adopt(self, pid: int) -> int:
            pids.append(pid)
            return pid

    yield Children()
    for child in handles:
        # poll() learns of a child reaped elsewhere without signalling its PID.
        if child.poll() is None:
            child.kill()
            child.wait()
    for pid in pids:
        # Only a child not yet reaped is signalled: once reaped (by a stop, or
        # by subprocess's own clean-up) its PID may name another process.
        try:
            if os.waitpid(pid, os.WNOHANG)[0] == 0:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
        except ChildProcessError:
            pass
