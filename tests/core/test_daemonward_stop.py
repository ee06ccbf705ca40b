"""Server stop with escalation, and the stop of solver containers."""

from __future__ import annotations

import os
import shutil
import signal
import time

import pytest

from nodrix_platform.core import daemonward

# start_server leaves the server it spawns running, detached, as it should; the
# host warns when the spawned child's handle is dropped while the child runs.
pytestmark = pytest.mark.filterwarnings(r"ignore:subprocess \d+ is still running:ResourceWarning")


@pytest.fixture
def quick_waits(monkeypatch):
    """Grace and kill waits short enough for a test; the escalation is the same."""
    monkeypatch.setattr(daemonward, "_STOP_GRACE_SECONDS", 0.5)
    monkeypatch.setattr(daemonward, "_KILL_WAIT_SECONDS", 0.5)


def gone(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    return False


@pytest.mark.usefixtures("port")
def test_nothing_to_stop():
    assert daemonward.stop_server() == {"status": "not_running"}


@pytest.mark.usefixtures("nodrix_home", "port")
def test_our_server_stops_without_waiting_out_the_grace_period(children, monkeypatch):
    pid = children.adopt(daemonward.start_server()["pid"])
    kills = []
    monkeypatch.setattr(daemonward, "_force_kill", kills.append)
    began = time.monotonic()
    assert daemonward.stop_server() == {"status": "stopped", "pid": pid}
    assert time.monotonic() - began < 5
    assert gone(pid)
    assert kills == []
    assert daemonward._is_server_running() is None


@pytest.mark.usefixtures("quick_waits")
def test_a_server_that_ignores_sigterm_is_killed(port, children):
    pid = children.spawn(port, "ignore-term")
    assert daemonward.stop_server() == {"status": "stopped", "pid": pid}
    assert gone(pid)


@pytest.mark.usefixtures("quick_waits")
def test_a_server_that_survives_the_kill_is_reported(port, children, monkeypatch):
    pid = children.spawn(port, "ignore-term")
    monkeypatch.setattr(daemonward, "_force_kill", lambda _pid: None)
    assert daemonward.stop_server() == {
        "status": "error",
        "error": f"MCP server (PID {pid}) did not exit after SIGTERM and force-kill",
    }


def test_a_server_of_another_owner_is_not_signalled(nodrix_home, port, children, monkeypatch):
    pid = children.adopt(daemonward.start_server()["pid"])
    monkeypatch.setattr(daemonward, "NODRIX_HOME", nodrix_home.parent / "someone-else")
    result = daemonward.stop_server()
    assert result["status"] == "error"
    assert result["error"].startswith(f"the MCP server on port {port} is owned by")
    assert daemonward._is_server_running() == pid


def test_unknown_pid_is_an_error_and_nothing_is_signalled(standin, fake_tools):
    standin()
    fake_tools.add("lsof", code=1)
    assert daemonward.stop_server() == {"status": "error", "error": "MCP server running but PID unknown"}


@pytest.mark.parametrize(
    "refusal, expected",
    [
        (ProcessLookupError, {"status": "not_running"}),
        (PermissionError, {"status": "error", "error": "Cannot kill PID 4242"}),
    ],
)
def test_refused_termination(monkeypatch, refusal, expected):
    monkeypatch.setattr(daemonward, "_is_server_running", lambda: 4242)
    monkeypatch.setattr(daemonward, "_server_owner_conflict", lambda _port: None)
    monkeypatch.setattr(daemonward, "_server_port", lambda: 1)

    def kill(pid, _sig):
        raise refusal(pid)

    monkeypatch.setattr(os, "kill", kill)
    assert daemonward.stop_server() == expected


def test_force_kill(children, port):
    pid = children.spawn(port, "ignore-term")
    daemonward._force_kill(pid=float(pid))
    _, status = os.waitpid(pid, 0)
    assert os.WIFSIGNALED(status)
    assert os.WTERMSIG(status) == signal.SIGKILL
    with pytest.raises(ProcessLookupError):
        daemonward._force_kill(pid)
    with pytest.raises(TypeError, match=r"Argument 'pid' has incorrect type \(expected int, got str\)"):
        daemonward._force_kill("1")


def test_solver_containers_are_stopped_in_one_command(fake_tools):
    fake_tools.add("docker", "nodrix-solver-aero-1\nnodrix-solver-dyn-2\n\n")
    assert daemonward.stop_running_solvers() == ["nodrix-solver-aero-1", "nodrix-solver-dyn-2"]
    assert fake_tools.calls("docker") == [
        "ps --filter name=nodrix-solver --format {{.Names}} --no-trunc",
        "stop --time 5 nodrix-solver-aero-1 nodrix-solver-dyn-2",
    ]
    assert fake_tools.timeouts == [5, 10]


def test_no_matching_container_runs_no_stop(fake_tools):
    fake_tools.add("docker", "\n")
    assert daemonward.stop_running_solvers() == []
    assert len(fake_tools.calls("docker")) == 1


@pytest.mark.parametrize("hang", [False, True])
def test_a_failing_container_tool_means_nothing_stopped(fake_tools, hang):
    if hang:
        fake_tools.add("docker", hang=True)
    assert daemonward.stop_running_solvers() == []


@pytest.mark.skipif(shutil.which("docker") is None, reason="no docker client installed")
def test_the_real_client_without_an_engine_stops_nothing(tmp_path, monkeypatch):
    # Point the client at an engine that is certainly not there, so no real container is touched.
    monkeypatch.setenv("DOCKER_HOST", f"unix://{tmp_path}/no-engine.sock")
    assert daemonward.stop_running_solvers() == []
