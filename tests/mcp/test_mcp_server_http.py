"""The solver server's HTTP face: health, the MCP endpoint and its guards."""

from __future__ import annotations

import json
import os
import socket
import sys
import threading
from importlib.metadata import version

import httpx
import pytest
from pxr import Sdf

from nodrix_platform.core import hostprefs, paths
from nodrix_platform.mcp import mcp_server
from nodrix_platform.mcp.mcp_client import SolverMCPClient


def rpc(base_url, message, **headers):
    return httpx.post(f"{base_url}/mcp/", content=json.dumps(message), headers=headers, timeout=5)


def test_health_tells_owner_and_version(base_url):
    reply = httpx.get(f"{base_url}/health", timeout=5)
    assert reply.status_code == 200
    body = reply.json()
    assert body["status"] == "healthy"
    assert body["version"] == version("nodrix_platform")
    assert body["owner"]["executable"] == sys.executable
    assert body["owner"]["uid"] == os.getuid()
    assert body["owner"]["home"] == str(paths.NODRIX_HOME)


def test_mcp_route_answers_get_with_405(base_url):
    assert httpx.get(f"{base_url}/mcp/", timeout=5).status_code == 405
    assert httpx.get(f"{base_url}/elsewhere", timeout=5).status_code == 404


@pytest.mark.parametrize(
    "origin, status", [("http://evil.example", 403), ("null", 403), ("http://localhost:3000", 200)]
)
def test_pages_of_other_sites_are_refused(base_url, origin, status):
    assert rpc(base_url, {"jsonrpc": "2.0", "id": 1, "method": "ping"}, Origin=origin).status_code == status


def test_json_rpc_methods(base_url):
    init = rpc(base_url, {"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}}).json()
    assert init["result"]["protocolVersion"]
    assert init["result"]["capabilities"] == {"tools": {"listChanged": False}}
    assert rpc(base_url, {"jsonrpc": "2.0", "method": "notifications/initialized"}).status_code == 202
    tools = rpc(base_url, {"jsonrpc": "2.0", "id": 2, "method": "tools/list"}).json()["result"]["tools"]
    assert [tool["name"] for tool in tools] == ["save_results", "simulate"]
    assert rpc(base_url, {"jsonrpc": "2.0", "id": 3, "method": "nope"}).json()["error"]["code"] == -32601
    assert rpc(base_url, {"id": 4, "method": "ping"}).json()["error"]["code"] == -32600


@pytest.mark.parametrize("body", [b"{not json", b"[" * 100000 + b"]" * 100000], ids=["malformed", "deeply nested"])
def test_a_body_that_is_no_json_is_a_parse_error_and_the_server_stays_up(base_url, body):
    bad = httpx.post(f"{base_url}/mcp/", content=body, timeout=5)
    assert bad.status_code == 400
    assert bad.json()["error"]["code"] == -32700
    assert httpx.get(f"{base_url}/health", timeout=5).status_code == 200


def test_a_connection_that_sends_nothing_is_closed_after_the_read_time_out(base_url, monkeypatch):
    assert 0 < mcp_server._Handler.timeout <= 60
    monkeypatch.setattr(mcp_server._Handler, "timeout", 0.3)
    host, port = base_url.rsplit("/", 1)[1].split(":")
    with socket.create_connection((host, int(port)), timeout=10) as idle:
        assert idle.recv(1) == b""
    assert httpx.get(f"{base_url}/health", timeout=5).status_code == 200


def test_64_clients_at_once_are_each_answered_and_saved_once(base_url, workspace):
    count = 64
    start = threading.Barrier(count)
    replies = [None] * count

    def save(i):
        one = SolverMCPClient(base_url)
        start.wait()
        try:
            replies[i] = one.save_results(
                product_name="aurora",
                domain="aero",
                kpis={"cd": 0.3, "cl": 0.1, "cm": 0.0},
                provenance={"fingerprint": f"sha256:{i:012x}" + "0" * 52},
            )["status"]
        except httpx.HTTPError as error:
            replies[i] = repr(error)

    threads = [threading.Thread(target=save, args=(i,)) for i in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert replies == ["ok"] * count
    layer = Sdf.Layer.OpenAsAnonymous(str(workspace / "products" / "aurora" / "layers" / "prototype.usda"))
    pins = [line.rsplit("|run=", 1)[1] for line in layer.GetPrimAtPath("/aurora").attributes["resultsHistory"].default]
    assert sorted(pins) == [f"{i:012x}" for i in range(count)]


def test_an_unknown_tool_is_a_protocol_error(client):
    with pytest.raises(RuntimeError, match="Unknown tool 'launch'"):
        client._call_tool("launch", {}, 5)


def test_the_client_finds_the_server_at_the_configured_port(base_url, monkeypatch):
    monkeypatch.setenv("NODRIX_MCP_PORT", base_url.rsplit(":", 1)[1])
    hostprefs.hostprefs.cache_clear()
    reply = SolverMCPClient().save_results(product_name="nowhere", domain="aero", kpis={})
    assert reply["status"] == "error"
    assert "nowhere" in reply["error"]


@pytest.mark.usefixtures("workspace")
def test_the_client_fails_loudly_without_a_server():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    with pytest.raises(httpx.ConnectError):
        SolverMCPClient(f"http://127.0.0.1:{port}").simulate(domain="aero", product_name="aurora", solver="x")
