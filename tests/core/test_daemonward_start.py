"""Log rotation, server start and ensure, against real solver server processes."""

from __future__ import annotations

import os
import socket
from pathlib import Path

import pytest

from nodrix_platform.core import daemonward, paths

# start_server leaves the server it spawns running, detached, as it should; the
# host warns when the spawned child's handle is dropped while the child runs.
pytestmark = pytest.mark.filterwarnings(r"ignore:subprocess \d+ is still running:ResourceWarning")

MIB20 = 20971520


@pytest.fixture
def log(tmp_path):
    return tmp_path / "logs" / "mcp-server.log"


def make_files(log, sizes: dict[str, int]):
    """The log and its backups, each starting with its own suffix, padded to the given size."""
    log.parent.mkdir(parents=True, exist_ok=True)
    for suffix, size in sizes.items():
        with log.with_name(log.name + suffix).open("wb") as handle:
            handle.write(f"[{suffix}]".encode())
            if size > handle.tell():
                handle.truncate(size)


def present(log):
    return sorted(p.name.removeprefix(log.name) for p in log.parent.iterdir())


@pytest.mark.parametrize(
    "files, keep, after",
    [
        ({"": MIB20}, None, [".1"]),
        ({"": MIB20 - 1}, None, [""]),
        ({}, None, []),
        ({"": MIB20, ".1": 0, ".2": 0}, None, [".1", ".2", ".3"]),
        ({"": MIB20, ".1": 0, ".3": 0}, None, [".1", ".2", ".3"]),
        ({"": MIB20, ".1": 0, ".2": 0}, 2, [".1", ".2"]),
        ({"": MIB20, ".1": 0}, 1, [".1"]),
    ],
)
def test_rotation(log, files, keep, after):
    make_files(log, files)
    daemonward.rotate_log_file(log, keep=keep)
    assert present(log) == after


def test_rotation_shifts_backups_by_one(log):
    make_files(log, {"": MIB20, ".1": 0, ".3": 0})
    daemonward.rotate_log_file(log)
    assert [(log.parent / (log.name + s)).read_bytes()[:4] for s in (".1", ".2", ".3")] == [b"[]\0\0", b"[.1]", b"[.3]"]


def test_rotation_under_a_folder_whose_name_is_not_utf8(tmp_path):
    log = tmp_path / os.fsdecode(b"caf\xe9") / "mcp-server.log"
    make_files(log, {"": 10, ".1": 0})
    daemonward.rotate_log_file(log, 10)
    assert present(log) == [".1", ".2"]


def test_rotation_stops_silently_on_a_file_system_error(log, monkeypatch):
    make_files(log, {"": 10, ".1": 0})

    def refuse(*_args):
        raise PermissionError("read-only")

    monkeypatch.setattr(os, "rename", refuse)
    daemonward.rotate_log_file(str(log), 10.7)
    assert present(log) == ["", ".1"]


def test_rotation_argument_types(log):
    with pytest.raises(TypeError, match=r"Argument 'max_bytes' has incorrect type \(expected int, got NoneType\)"):
        daemonward.rotate_log_file(log, None)
    with pytest.raises(TypeError, match=r"Argument 'keep' has incorrect type \(expected int, got str\)"):
        daemonward.rotate_log_file(log, 1, "2")


@pytest.fixture
def port_taken(port):
    """The configured port bound by a socket that never listens: probes find
    nothing there, and a server started on it fails to bind, without any
    name lookup or traffic beyond the loopback."""
    with socket.socket() as blocker:
        blocker.bind(("127.0.0.1", port))
        yield port


def child_environment(pid: int) -> dict[str, str]:
    raw = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
    return dict(item.decode().split("=", 1) for item in raw if b"=" in item)


def test_start_runs_the_installed_server_detached_and_logging(nodrix_home, port, children, tmp_path, monkeypatch):
    # A nodrix_platform folder in the current directory must not replace the installed package.
    impostor = tmp_path / "cwd" / "nodrix_platform"
    impostor.mkdir(parents=True)
    (impostor / "__init__.py").write_text("raise SystemExit('impostor loaded')\n")
    monkeypatch.chdir(impostor.parent)
    monkeypatch.setenv("NODRIX_ROOT", "")

    result = daemonward.start_server()
    children.adopt(result["pid"])
    log = nodrix_home / "logs" / "mcp-server.log"
    assert result == {"status": "started", "port": port, "pid": result["pid"], "log": str(log)}
    assert daemonward._is_server_running() == result["pid"]
    assert daemonward._server_owner_conflict(port) is None
    assert os.getsid(result["pid"]) == result["pid"] != os.getsid(0)
    env = child_environment(result["pid"])
    assert env["NODRIX_ROOT"] == ""
    assert env["PYTHONSAFEPATH"] == "1"
    assert f"listening on 127.0.0.1:{port}" in log.read_text()

    again = daemonward.start_server()
    assert again == {"status": "already_running", "port": port, "pid": result["pid"]}


@pytest.mark.usefixtures("nodrix_home", "port")
def test_start_sets_the_workspace_root_when_the_caller_has_none(children, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    result = daemonward.start_server()
    children.adopt(result["pid"])
    assert child_environment(result["pid"])["NODRIX_ROOT"] == str(tmp_path)


def test_start_reports_an_answering_server_without_pid(standin, port, fake_tools):
    standin()
    fake_tools.add("lsof", code=1)
    assert daemonward.start_server() == {"status": "already_running", "port": port, "pid": -1}


@pytest.mark.usefixtures("port")
def test_start_refuses_a_server_of_another_owner(standin):
    standin(health=(200, {"owner": {"home": "/elsewhere"}}))
    result = daemonward.start_server()
    assert result["status"] == "error"
    assert "(home /elsewhere)" in result["error"]


@pytest.mark.usefixtures("port_taken")
def test_a_failed_start_reports_the_log_tail(nodrix_home):
    log = nodrix_home / "logs" / "mcp-server.log"
    log.parent.mkdir(parents=True)
    log.write_text("".join(f"earlier line {n}\n" for n in range(40)))

    result = daemonward.start_server()
    head, _, tail = result["error"].partition("\n")
    assert result["status"] == "error"
    assert head == f"MCP server failed to start (check {log})"
    lines = tail.split("\n")
    assert len(lines) == 15
    assert lines[-1].endswith("Address already in use")


@pytest.mark.usefixtures("port")
def test_a_failed_start_with_an_empty_log_says_only_where_to_look(nodrix_home, monkeypatch):
    # A program that exits without a word: the log stays empty.
    monkeypatch.setattr("sys.executable", "/bin/true")
    result = daemonward.start_server()
    log = nodrix_home / "logs" / "mcp-server.log"
    assert result == {"status": "error", "error": f"MCP server failed to start (check {log})"}


@pytest.mark.usefixtures("nodrix_home")
def test_ensure_starts_then_reuses_the_server(port, children, capsys):
    started = daemonward.ensure_server()
    children.adopt(started["pid"])
    assert started["status"] == "started"
    assert capsys.readouterr().out == (
        f"MCP server not running \u2014 starting it on port {port} ...\n"
        f"MCP server ready (pid {started['pid']}, log {started['log']}). Running in the background.\n"
    )
    assert daemonward.ensure_server() == {"status": "already_running", "port": port}
    assert capsys.readouterr().out == ""


@pytest.mark.usefixtures("nodrix_home")
def test_ensure_restarts_a_server_of_another_version(port, children, capsys, monkeypatch):
    first = children.adopt(daemonward.start_server()["pid"])
    monkeypatch.setattr(paths, "installed_version", lambda: "99.0")
    result = daemonward.ensure_server()
    children.adopt(result["pid"])
    assert result["status"] == "started"
    assert result["pid"] != first
    assert capsys.readouterr().out.splitlines() == [
        f"MCP server was running {_installed()}, this CLI is newer \u2014 restarting it ...",
        f"MCP server ready on port {port}.",
    ]


def _installed():
    from importlib.metadata import version

    return version("nodrix_platform")


@pytest.mark.usefixtures("port")
def test_ensure_does_not_start_beside_a_server_it_could_not_stop(standin, fake_tools, capsys):
    standin(health=(200, {"version": "0.0.1"}))
    fake_tools.add("lsof", code=1)
    result = daemonward.ensure_server()
    assert result == {"status": "error", "error": "MCP server running but PID unknown"}
    assert capsys.readouterr().out.splitlines() == [
        "MCP server was running 0.0.1, this CLI is newer \u2014 restarting it ...",
        "Could not use the MCP server: MCP server running but PID unknown",
    ]


@pytest.mark.usefixtures("port")
def test_ensure_refuses_a_server_of_another_owner(standin, capsys):
    standin(health=(200, {"owner": {"home": "/elsewhere", "user": "ana"}}))
    result = daemonward.ensure_server()
    assert result["status"] == "error"
    assert capsys.readouterr().out == f"Could not use the MCP server: {result['error']}\n"


@pytest.mark.usefixtures("nodrix_home")
def test_ensure_reports_a_failed_start(port_taken, capsys):
    port = port_taken
    result = daemonward.ensure_server()
    out = capsys.readouterr().out
    assert result["status"] == "error"
    assert out == (
        f"MCP server not running \u2014 starting it on port {port} ...\n"
        f"Could not start the MCP server: {result['error']}\n"
        "Start it manually with: nodrix mcp start\n"
    )


def test_ensure_reports_a_server_that_came_up_meanwhile(port, monkeypatch, capsys):
    monkeypatch.setattr(daemonward, "start_server", lambda: {"status": "already_running", "port": port, "pid": 7})
    assert daemonward.ensure_server()["pid"] == 7
    assert capsys.readouterr().out.splitlines()[-1] == f"MCP server active on port {port}"


ENSURER = """
import json, sys, time
from nodrix_platform.core import daemonward
start = float(sys.argv[1])
while time.time() < start:
    time.sleep(0.001)
print(json.dumps(daemonward.ensure_server()))
"""


@pytest.mark.usefixtures("nodrix_home")
def test_ensures_racing_each_other_report_the_one_server_that_runs(port, tmp_path):
    import json
    import subprocess
    import sys
    import time

    script = tmp_path / "ensurer.py"
    script.write_text(ENSURER)
    start = time.time() + 2.0
    racers = [
        subprocess.Popen([sys.executable, str(script), str(start)], stdout=subprocess.PIPE, text=True) for _ in range(5)
    ]
    try:
        results = [json.loads(racer.communicate(timeout=60)[0].splitlines()[-1]) for racer in racers]
        listener = daemonward._is_server_running()
        assert listener is not None
        assert listener > 0
        for result in results:
            if result["status"] == "started":
                assert result["pid"] == listener
            else:
                assert result["status"] == "already_running"
                assert result["port"] == port
                assert result.get("pid", listener) == listener
        assert [r["status"] for r in results].count("started") <= 1
    finally:
        daemonward.stop_server()
