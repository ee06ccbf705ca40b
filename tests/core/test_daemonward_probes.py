"""Probes of the solver server: listener, owner and version, on loopback stand-ins."""

from __future__ import annotations

import json
import os
import platform
import sys
import types

import pytest

from nodrix_platform.core import daemonward, paths


def owner(**fields):
    """An owner record that matches this process, with `fields` changed."""
    record = {"executable": sys.executable, "uid": os.getuid(), "user": "me", "home": str(daemonward.NODRIX_HOME)}
    record.update(fields)
    return {k: v for k, v in record.items() if v is not None}


@pytest.mark.usefixtures("port")
def test_nothing_listening_is_none_after_both_routes():
    assert daemonward._is_server_running() is None


@pytest.mark.parametrize(
    "health, mcp, fallback_asked",
    [
        ((404, b""), (404, b""), False),
        ((200, b"not json"), (404, b""), False),
        ((200, b"[1, 2]"), (500, b""), True),
    ],
)
def test_any_answer_finds_the_listener(standin, health, mcp, fallback_asked):
    server = standin(health=health, mcp=mcp)
    assert daemonward._is_server_running() == os.getpid()
    assert ("/mcp/" in server.asked) is fallback_asked


@pytest.mark.parametrize(
    "output, code, expected",
    [
        ("", 1, -1),
        ("4242\n4343\n", 0, 4242),
        ("not-a-pid\n", 0, -1),
    ],
)
def test_listener_pid_from_lsof(standin, port, fake_tools, output, code, expected):
    standin()
    fake_tools.add("lsof", output, code)
    assert daemonward._is_server_running() == expected
    assert fake_tools.calls("lsof") == [f"-tiTCP:{port} -sTCP:LISTEN"]
    assert fake_tools.timeouts == [5]


def test_listener_pid_from_netstat_on_windows(standin, port, fake_tools, monkeypatch):
    standin()
    monkeypatch.setattr(platform, "system", lambda: "Windows")
    # The port test is a plain substring test: ":<port>" also matches ":<port>0".
    fake_tools.add(
        "netstat",
        (
            "  Proto  Local Address          Foreign Address        State           PID\n"
            f"  TCP    127.0.0.1:{port}0       0.0.0.0:0              LISTENING       512\n"
            f"  TCP    127.0.0.1:{port}        0.0.0.0:0              LISTENING       600\n"
        ),
    )
    assert daemonward._is_server_running() == 512
    assert fake_tools.calls("netstat") == ["-ano"]
    assert fake_tools.timeouts == [10]


def test_server_port_must_be_a_number(monkeypatch):
    monkeypatch.setattr(daemonward, "hostprefs", lambda: types.SimpleNamespace(port=8100.9))
    assert daemonward._server_port() == 8100
    monkeypatch.setattr(daemonward, "hostprefs", lambda: types.SimpleNamespace(port="8100"))
    with pytest.raises(TypeError, match=r"^Expected int, got str$"):
        daemonward._server_port()


@pytest.mark.usefixtures("port")
def test_a_settings_failure_reaches_the_caller(monkeypatch):
    monkeypatch.setenv("NODRIX_MCP_PORT", "eighty")
    daemonward.hostprefs.cache_clear()
    with pytest.raises(ValueError, match=r"^invalid literal for int\(\) with base 10: 'eighty'$"):
        daemonward._is_server_running()


def test_owner_conflict_messages(standin, port, tmp_path):
    link = tmp_path / "python-link"
    link.symlink_to(sys.executable)
    me = os.getuid()
    home = str(daemonward.NODRIX_HOME)
    cases = [
        ({"status": "healthy"}, None),
        ({"owner": owner(executable=str(link))}, None),
        (
            {"owner": owner(executable="/opt/other/python")},
            (
                f"the MCP server on port {port} was started by a DIFFERENT nodrix install (/opt/other/python), "
                f"not this one ({sys.executable}). Stop it with that install, or set NODRIX_MCP_PORT to a free port."
            ),
        ),
        (
            {"owner": owner(uid=str(me + 1), user=None)},
            (
                f"the MCP server on port {port} is owned by uid {me + 1} (uid {me + 1}), not you (uid {me}). "
                "Stop it as that user, or set NODRIX_MCP_PORT to a free port."
            ),
        ),
        (
            {"owner": owner(home="/home/other/.nodrix", user=None)},
            (
                f"the MCP server on port {port} is owned by another account (home /home/other/.nodrix), "
                f"not you (home {home}). "
                "Stop it as that user, or set NODRIX_MCP_PORT to a free port."
            ),
        ),
        (
            {"owner": owner(home=home + "/", user="ana")},
            (
                f"the MCP server on port {port} is owned by ana (home {home}/), not you (home {home}). "
                "Stop it as that user, or set NODRIX_MCP_PORT to a free port."
            ),
        ),
    ]
    server = standin()
    for body, expected in cases:
        server.routes["/health"] = (200, json.dumps(body).encode())
        assert daemonward._server_owner_conflict(port) == expected, body


@pytest.mark.parametrize("health", [(404, b"{}"), (200, b"not json"), (200, b"[1]"), (200, b"null")])
def test_owner_cannot_be_told(standin, port, health):
    standin(health=health)
    assert daemonward._server_owner_conflict(port=float(port)) is None


@pytest.mark.parametrize("owner_record, error", [(["me"], AttributeError), ({"uid": "root"}, ValueError)])
def test_malformed_owner_records_raise(standin, port, owner_record, error):
    standin(health=(200, {"owner": owner_record}))
    with pytest.raises(error):
        daemonward._server_owner_conflict(port)


def test_owner_conflict_refuses_a_port_that_is_not_a_number():
    with pytest.raises(TypeError, match=r"Argument 'port' has incorrect type \(expected int, got str\)"):
        daemonward._server_owner_conflict("8100")


@pytest.mark.parametrize(
    "health, expected",
    [
        ((200, {"version": "unknown"}), None),
        ((200, {"version": "7.0"}), None),
        ((503, {"version": "6.9"}), "6.9"),
        ((200, {"version": 7}), "7"),
        ((200, {}), None),
        ((200, b"not json"), None),
        ((200, b"[1]"), None),
    ],
)
def test_stale_version(standin, port, monkeypatch, health, expected):
    monkeypatch.setattr(paths, "installed_version", lambda: "7.0")
    standin(health=health)
    assert daemonward._stale_server_version(port) == expected


def test_stale_version_is_none_when_the_installed_version_is_unknown_to_us(standin, port, monkeypatch):
    def broken():
        raise RuntimeError("no metadata")

    monkeypatch.setattr(paths, "installed_version", broken)
    standin(health=(200, {"version": "6.9"}))
    assert daemonward._stale_server_version(port) is None
