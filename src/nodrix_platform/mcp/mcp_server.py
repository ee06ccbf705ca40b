"""Minimal host: the local solver server.

Started by the lifecycle as ``python -m nodrix_platform.mcp.mcp_server --port P
--host H``; it binds exactly the host and port it is given. Routes:

- ``GET /health``: {"status": "healthy", "version": the installed version,
  "owner": {"executable", "uid", "user", "home"}}, which the lifecycle reads to
  tell whether the server belongs to this installation, account and version.
- ``/mcp/``: MCP over HTTP: JSON-RPC 2.0 messages POSTed one at a time and
  answered as JSON (``initialize``, ``ping``, ``tools/list``, ``tools/call``);
  a GET answers 405, as this server offers no event stream; a body that is
  no readable JSON answers the JSON-RPC parse error (-32700) with status 400.
  Connections wait in a listen queue of at least 128 while requests are
  served, and one that sends nothing is closed after 30 s. Requests that a
  browser sends from a page of another site (an ``Origin`` that is not the
  loopback) are refused, so no web page can drive the server.

Tools:

- ``save_results``: writes one domain's results, or derived design-intent
  targets, into a product's twin, and a baseline line when asked; replies
  {"status": "ok", "written": <targets written>, "kpis_written": n} or
  {"status": "error", "error": text}.
- ``simulate``: runs a solver and answers its result mapping, after writing
  the run's standalone record. Before the run, a pre-flight vets the host
  against the solver's declared resources (advisory), strips the case
  parameters the solver owns from the case YAML (the solver gets the filtered
  text) and bounds the process count by the host's physical cores; its lines
  go to this server's log and, under "preflight", into the run's result. This
  stand-in has no container engine: it runs solvers whose registry record
  names a local ``command``, as one process, and answers {"status": "error",
  "error": text} for any other. Were it to run solver containers, their names
  would begin with ``nodrix-solver``, the prefix by which the lifecycle stops
  them.

Products are found as ``<products dir>/<name>/<name>.usda`` (the settings'
``products_dir``); a name holding a path separator or ".." is refused.
"""

from __future__ import annotations

import argparse
import getpass
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback
from collections.abc import Callable
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from typing import Any
from urllib.parse import urlsplit

PROTOCOL_VERSION = "2025-06-18"
SERVER_NAME = "nodrix-solver-server"
_LOOPBACK_NAMES = {"localhost", "127.0.0.1", "::1"}
_MAX_BODY_BYTES = 16 * 1024 * 1024
# A connection that sends nothing gives its thread back after this long.
_READ_TIMEOUT_SECONDS = 30.0
_ERROR_TAIL_LINES = 15
# Requests are served on threads; a twin's layers are read, edited and saved
# whole, so two writes at once could lose one of them.
_TWIN_WRITES = threading.Lock()


def platform_version() -> str:
    """The installed version, or "unknown" when it cannot be told."""
    try:
        from nodrix_platform.core.paths import installed_version

        return str(installed_version())
    except Exception:  # noqa: BLE001 - a server that cannot tell says so
        return "unknown"


def health() -> dict[str, Any]:
    """The health reply: who runs this server, and which version."""
    from nodrix_platform.core.paths import NODRIX_HOME

    try:
        user = getpass.getuser()
    except (KeyError, OSError):
        user = None
    return {
        "status": "healthy",
        "version": platform_version(),
        "owner": {
            "executable": sys.executable,
            "uid": os.getuid() if hasattr(os, "getuid") else None,
            "user": user,
            "home": str(NODRIX_HOME),
        },
    }


def _error(text: str) -> dict[str, Any]:
    """A tool's failure reply."""
    return {"status": "error", "error": text}


def _rpc_error(request_id: Any, code: int, message: str) -> dict[str, Any]:
    """A JSON-RPC error answer."""
    return {"jsonrpc": "2.0", "id": request_id, "error": {"code": code, "message": message}}


def _product_root(name: Any) -> Path:
    """``<products dir>/<name>/<name>.usda``; the name may not leave the products directory."""
    from nodrix_platform.core.hostprefs import hostprefs
    from nodrix_platform.core.workspace import is_product_name

    if not is_product_name(name):
        raise ValueError(f"Invalid product name {name!r}")
    products_dir = Path(hostprefs().products_dir)
    root: Path = products_dir / name / f"{name}.usda"
    if not root.is_file():
        raise FileNotFoundError(f"Product {name!r} not found in {products_dir}")
    return root


def save_results(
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
    gates: dict[str, Any] | None = None,  # noqa: ARG001 - received with the request; the twin keeps no gate payload
    run_id: str = "",
    only_missing_targets: bool = False,
) -> dict[str, Any]:
    """Save one domain's results (or derived targets) into the product's twin."""
    from nodrix_platform.core import twinstage

    root = str(_product_root(product_name))
    with _TWIN_WRITES:
        counts = twinstage.write_domain_results(
            root,
            domain,
            kpis,
            solver=solver,
            provenance=provenance,
            assumptions=assumptions,
            extra_meta=extra_meta,
            save_target=save_target,
            only_missing_targets=only_missing_targets,
            converged=converged,
        )
        reply = {
            "status": "ok",
            "written": counts.get("targets_written", 0),
            "kpis_written": counts.get("kpis_written", 0),
        }
        if tag_baseline:
            reply["baseline"] = twinstage.tag_baseline(root, domain, kpis, run=str(run_id or ""))
    return reply


def _provenance(config: dict[str, Any], case_yaml: str, geometry: Any, attribution: Any) -> dict[str, Any]:
    """The run's provenance: the host's record for the case and the solver's
    image, with the request's geometry and attribution filled in."""
    from nodrix_platform.core.certseal import verify_solver_cert
    from nodrix_platform.core.provenance import build_provenance_record

    record = build_provenance_record(
        image=str(config.get("image") or ""),
        case_yaml=case_yaml,
        solver_version=str(config.get("version") or ""),
        solver_cert=verify_solver_cert(config),
    )
    if geometry:
        record["geometry"] = (
            geometry if isinstance(geometry, str) else json.dumps(geometry, sort_keys=True, default=str)
        )
    credit = attribution if isinstance(attribution, dict) else {}
    for key in ("submitter", "job"):
        if credit.get(key):
            record[f"attribution_{key}"] = str(credit[key])
    return record


def _run_local(alias: str, script: Path, case_yaml: str) -> dict[str, Any]:
    """Run a local solver script on the case; its result mapping, or an error reply."""
    from nodrix_platform.core.hostprefs import hostprefs

    limit = hostprefs().max_run_seconds
    with tempfile.TemporaryDirectory(prefix="nodrix-run-") as work:
        case = Path(work) / "case.yaml"
        case.write_text(case_yaml, encoding="utf-8")
        started = time.monotonic()
        try:
            done = subprocess.run(
                [sys.executable, str(script), str(case)],
                cwd=work,
                capture_output=True,
                text=True,
                encoding="utf-8",
                errors="replace",
                timeout=limit,
            )
        except subprocess.TimeoutExpired:
            return _error(f"Solver {alias!r} exceeded the run ceiling of {limit} s")
        elapsed = time.monotonic() - started
    if done.returncode != 0:
        tail = "\n".join(done.stderr.splitlines()[-_ERROR_TAIL_LINES:])
        return _error(f"Solver {alias!r} exited with status {done.returncode}\n{tail}".rstrip())
    try:
        result = json.loads(done.stdout)
    except ValueError:
        result = None
    if not isinstance(result, dict):
        return _error(f"Solver {alias!r} printed no result mapping")
    result.setdefault("status", "success")
    result.setdefault("wall_clock_seconds", round(elapsed, 3))
    return result


def _log(line: str) -> None:
    """One line of this server's log (its standard error)."""
    print(line, file=sys.stderr, flush=True)


def _preflight(solver: str, nprocs: int | None, case_yaml: str) -> tuple[str, dict[str, Any]]:
    """The dispatch pre-flight: the resource gate on a snapshot of the host
    taken now, the case-override filter and the process-count bound. Answers
    the case text the solver gets and the record the run's result carries."""
    from nodrix_platform.core import hostfit

    gate = hostfit.gate_solver_resources(solver, hw=hostfit.HardwareProbe.probe())
    _log(f"Pre-flight of {solver!r}: resource gate {gate.severity}")
    for line in gate.messages:
        _log(line)
    filtered, warnings = hostfit.filter_overrides(solver, case_yaml)
    for warning in warnings:
        _log(f"  {warning}")
    cores = hostfit.physical_cores()
    # No count, or none worth running, leaves the choice to the host: all its cores.
    bounded = cores if nprocs is None or nprocs < 1 else min(nprocs, cores)
    if nprocs is not None and nprocs > cores:
        _log(f"  process count {nprocs} capped at the host's {cores} physical cores")
    record = {
        "resource_gate": gate.severity,
        "resource_messages": list(gate.messages),
        "override_warnings": list(warnings),
        "nprocs": bounded,
    }
    return filtered, record


def simulate(
    domain: str,
    product_name: str,
    solver: str,
    nprocs: int | None = None,
    case_yaml: str = "",
    attribution: Any = None,
    geometry: Any = None,
) -> dict[str, Any]:
    """Run one solver on the case, after the pre-flight, and answer its result mapping."""
    from nodrix_platform.core import runledger
    from nodrix_platform.core import solver as registry

    if nprocs is not None and (not isinstance(nprocs, int) or isinstance(nprocs, bool)):
        return _error(f"Invalid process count {nprocs!r}")
    config = registry.get_solver_config(solver)
    if not config:
        return _error(f"Unknown solver {solver!r}")
    script = registry.solver_command(solver)
    if script is None:
        return _error(
            f"Solver {solver!r} has no local command, and no container engine is available "
            f"to run its image {config.get('image') or '(none)'}"
        )
    root = _product_root(product_name)
    case_yaml, preflight = _preflight(solver, nprocs, case_yaml)
    result = _run_local(solver, script, case_yaml)
    result["preflight"] = preflight
    if result.get("status") == "error":
        return result
    result.setdefault("solver", solver)
    result["provenance"] = _provenance(config, case_yaml, geometry, attribution)
    record = runledger.write_run_record(
        str(root),
        result,
        domain,
        solver,
        provenance=result["provenance"],
        assumptions=result.get("assumptions"),
        parameters=result.get("parameters"),
    )
    if record.get("status") == "written":
        result["run_id"] = record["run_id"]
    else:
        _log(f"run record skipped: {record.get('reason')}")
    return result


_OBJECT = {"type": "object"}
_TEXT = {"type": "string"}
TOOLS: dict[str, tuple[Callable[..., dict[str, Any]], str, dict[str, Any]]] = {
    "save_results": (
        save_results,
        "Save one domain's results (or derived design-intent targets) into a product's twin.",
        {
            "type": "object",
            "properties": {
                "product_name": _TEXT,
                "domain": _TEXT,
                "kpis": _OBJECT,
                "solver": _TEXT,
                "provenance": _OBJECT,
                "assumptions": _OBJECT,
                "extra_meta": _OBJECT,
                "save_target": _TEXT,
                "tag_baseline": {"type": "boolean"},
                "converged": {"type": "boolean"},
                "gates": _OBJECT,
                "run_id": _TEXT,
                "only_missing_targets": {"type": "boolean"},
            },
            "required": ["product_name", "domain", "kpis"],
        },
    ),
    "simulate": (
        simulate,
        "Run a solver on a case and answer its result mapping.",
        {
            "type": "object",
            "properties": {
                "domain": _TEXT,
                "product_name": _TEXT,
                "solver": _TEXT,
                "nprocs": {"type": "integer"},
                "case_yaml": _TEXT,
                "attribution": _OBJECT,
                "geometry": {},
            },
            "required": ["domain", "product_name", "solver"],
        },
    ),
}


def _call_tool(params: Any) -> dict[str, Any]:
    params = params if isinstance(params, dict) else {}
    name, arguments = params.get("name"), params.get("arguments") or {}
    if name not in TOOLS or not isinstance(arguments, dict):
        raise LookupError(f"Unknown tool {name!r}")
    try:
        reply = TOOLS[name][0](**arguments)
    except Exception as exc:  # noqa: BLE001 - every failure of a tool is its reply
        traceback.print_exc(file=sys.stderr)
        reply = _error(str(exc) or type(exc).__name__)
    return {
        "content": [{"type": "text", "text": json.dumps(reply, default=str)}],
        "structuredContent": reply,
        "isError": reply.get("status") == "error",
    }


def handle_rpc(message: Any) -> dict[str, Any] | None:
    """The JSON-RPC answer to one message; None for a notification."""
    if not isinstance(message, dict) or message.get("jsonrpc") != "2.0" or not isinstance(message.get("method"), str):
        request_id = message.get("id") if isinstance(message, dict) else None
        return _rpc_error(request_id, -32600, "Invalid Request")
    if "id" not in message:
        return None
    method, params = message["method"], message.get("params")
    try:
        if method == "initialize":
            result: dict[str, Any] = {
                "protocolVersion": PROTOCOL_VERSION,
                "capabilities": {"tools": {"listChanged": False}},
                "serverInfo": {"name": SERVER_NAME, "version": platform_version()},
            }
        elif method == "ping":
            result = {}
        elif method == "tools/list":
            result = {"tools": [{"name": n, "description": d, "inputSchema": s} for n, (_, d, s) in TOOLS.items()]}
        elif method == "tools/call":
            result = _call_tool(params)
        else:
            return _rpc_error(message["id"], -32601, f"Method not found: {method}")
    except LookupError as exc:
        return _rpc_error(message["id"], -32602, str(exc))
    return {"jsonrpc": "2.0", "id": message["id"], "result": result}


class _Handler(BaseHTTPRequestHandler):
    server_version = SERVER_NAME
    timeout = _READ_TIMEOUT_SECONDS

    def _reply(self, status: HTTPStatus, body: Any = None, headers: dict[str, str] | None = None) -> None:
        data = b"" if body is None else json.dumps(body, default=str).encode("utf-8")
        self.send_response(status)
        for key, value in (headers or {}).items():
            self.send_header(key, value)
        if body is not None:
            self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def _route(self) -> str:
        path = urlsplit(self.path).path
        return "/mcp/" if path in ("/mcp", "/mcp/") else path

    def _foreign_origin(self) -> bool:
        origin = self.headers.get("Origin")
        return origin is not None and urlsplit(origin).hostname not in _LOOPBACK_NAMES

    def do_GET(self) -> None:
        route = self._route()
        if self._foreign_origin():
            self._reply(HTTPStatus.FORBIDDEN, {"error": "Origin not allowed"})
        elif route == "/health":
            self._reply(HTTPStatus.OK, health())
        elif route == "/mcp/":
            self._reply(HTTPStatus.METHOD_NOT_ALLOWED, {"error": "POST JSON-RPC messages here"}, {"Allow": "POST"})
        else:
            self._reply(HTTPStatus.NOT_FOUND, {"error": "Not found"})

    def do_POST(self) -> None:
        if self._route() != "/mcp/":
            self._reply(HTTPStatus.NOT_FOUND, {"error": "Not found"})
            return
        if self._foreign_origin():
            self._reply(HTTPStatus.FORBIDDEN, {"error": "Origin not allowed"})
            return
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            length = -1
        if not 0 <= length <= _MAX_BODY_BYTES:
            self._reply(HTTPStatus.REQUEST_ENTITY_TOO_LARGE, {"error": "Bad request size"})
            return
        try:
            message = json.loads(self.rfile.read(length))
        # Nesting deeper than the interpreter recurses is no JSON it can read either.
        except (ValueError, RecursionError):
            self._reply(HTTPStatus.BAD_REQUEST, _rpc_error(None, -32700, "Parse error"))
            return
        answer = handle_rpc(message)
        if answer is None:
            self._reply(HTTPStatus.ACCEPTED)
        else:
            self._reply(HTTPStatus.OK, answer)


class _Server(ThreadingHTTPServer):
    # Twin writes hold the interpreter for a while; meanwhile connections wait
    # in the listen queue, which must hold a burst of clients rather than
    # reset them (the default holds 5). The system caps it at its own limit.
    request_queue_size = max(128, socket.SOMAXCONN)


def make_server(host: str, port: int) -> ThreadingHTTPServer:
    """A server bound to ``host`` and ``port`` (0 picks a free port); not yet serving."""
    return _Server((host, port), _Handler)


def main(argv: list[str] | None = None) -> None:
    parser = argparse.ArgumentParser(prog="nodrix_platform.mcp.mcp_server", description="The local solver server.")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--host", required=True)
    args = parser.parse_args(argv)
    server = make_server(args.host, args.port)
    print(
        f"nodrix solver server {platform_version()} listening on {args.host}:{server.server_address[1]}",
        file=sys.stderr,
        flush=True,
    )
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
