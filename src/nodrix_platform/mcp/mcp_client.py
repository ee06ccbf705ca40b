"""Minimal host: the client of the local solver server.

``SolverMCPClient`` speaks MCP over HTTP to the server on 127.0.0.1 at the
configured port (the address the lifecycle probes): it initialises the
session on first use, then calls the server's tools. Transport failures (no
server, a time-out) raise httpx's errors; a protocol error raises
RuntimeError; a tool that fails answers its reply mapping with "status"
"error".
"""

from __future__ import annotations

import itertools
import json
from typing import Any

import httpx

from nodrix_platform.mcp.mcp_server import PROTOCOL_VERSION, platform_version

# A solver run may take hours: its ceiling is the server's run bound, not ours.
RUN_READ_CEILING_SECONDS = 12 * 3600.0
REQUEST_TIMEOUT_SECONDS = 120.0


class SolverMCPClient:
    """Runs solvers and saves results through the local solver server."""

    def __init__(self, base_url: str | None = None, timeout: float = REQUEST_TIMEOUT_SECONDS) -> None:
        if base_url is None:
            from nodrix_platform.core.hostprefs import hostprefs

            base_url = f"http://127.0.0.1:{hostprefs().port}"
        self.url = base_url.rstrip("/") + "/mcp/"
        self.timeout = timeout
        self._ids = itertools.count(1)
        self._initialised = False

    def save_results(
        self,
        *,
        product_name: str,
        domain: str,
        kpis: dict[str, Any],
        solver: str = "",
        provenance: dict[str, Any] | None = None,
        assumptions: dict[str, Any] | None = None,
        extra_meta: dict[str, Any] | None = None,
        save_target: str = "prototype",
        tag_baseline: bool = False,
        converged: bool = True,
        gates: dict[str, Any] | None = None,
        run_id: str = "",
        only_missing_targets: bool = False,
    ) -> dict[str, Any]:
        """Ask the server to save one domain's results into the product's twin.

        Answers {"status": "ok", "written": n, ...} or {"status": "error", "error": text}.
        """
        return self._call_tool(
            "save_results",
            {
                "product_name": product_name,
                "domain": domain,
                "kpis": kpis,
                "solver": solver,
                "provenance": provenance,
                "assumptions": assumptions,
                "extra_meta": extra_meta,
                "save_target": save_target,
                "tag_baseline": tag_baseline,
                "converged": converged,
                "gates": gates,
                "run_id": run_id,
                "only_missing_targets": only_missing_targets,
            },
            self.timeout,
        )

    def simulate(
        self,
        *,
        domain: str,
        product_name: str,
        solver: str,
        nprocs: int | None = None,
        case_yaml: str = "",
        attribution: Any = None,
        geometry: Any = None,
    ) -> dict[str, Any]:
        """Run a solver on the case and answer the run's result mapping."""
        return self._call_tool(
            "simulate",
            {
                "domain": domain,
                "product_name": product_name,
                "solver": solver,
                "nprocs": nprocs,
                "case_yaml": case_yaml,
                "attribution": attribution,
                "geometry": geometry,
            },
            RUN_READ_CEILING_SECONDS,
        )

    def _post(self, message: dict[str, Any], read_timeout: float) -> httpx.Response:
        headers = {"Accept": "application/json, text/event-stream", "Content-Type": "application/json"}
        if self._initialised:
            headers["MCP-Protocol-Version"] = PROTOCOL_VERSION
        body = json.dumps(message, default=str)
        response = httpx.post(
            self.url, content=body, headers=headers, timeout=httpx.Timeout(read_timeout, connect=self.timeout)
        )
        response.raise_for_status()
        return response

    def _request(self, method: str, params: dict[str, Any], read_timeout: float) -> dict[str, Any]:
        message = {"jsonrpc": "2.0", "id": next(self._ids), "method": method, "params": params}
        answer = self._post(message, read_timeout).json()
        if "error" in answer:
            error = answer["error"]
            raise RuntimeError(f"MCP server refused {method}: {error.get('message')} ({error.get('code')})")
        result: dict[str, Any] = answer["result"]
        return result

    def _call_tool(self, name: str, arguments: dict[str, Any], read_timeout: float) -> dict[str, Any]:
        if not self._initialised:
            self._request(
                "initialize",
                {
                    "protocolVersion": PROTOCOL_VERSION,
                    "capabilities": {},
                    "clientInfo": {"name": "nodrix", "version": platform_version()},
                },
                self.timeout,
            )
            self._initialised = True
            self._post({"jsonrpc": "2.0", "method": "notifications/initialized"}, self.timeout)
        result = self._request("tools/call", {"name": name, "arguments": arguments}, read_timeout)
        reply = result.get("structuredContent")
        if isinstance(reply, dict):
            return reply
        text_reply: dict[str, Any] = json.loads(result["content"][0]["text"])
        return text_reply
