"""Stand-in language-model servers on free loopback ports.

Two wire forms, each a small HTTP server in this process:

- ``OllamaServer``: ``GET /api/tags``, ``POST /api/chat``, ``POST /api/generate``;
- ``OpenAIServer``: ``GET /v1/models``, ``POST /v1/chat/completions``.

Every route answers with scripted ``Reply`` values (status, JSON body or raw
bytes, delay, or a trickle of the whole answer a byte at a time);
``answer(content, tool_calls)`` scripts the chat reply in the server's own
wire form, and every request is recorded with its headers and
decoded body::

    with OpenAIServer(models=["judge-1"]) as server:
        server.answer('{"findings": []}')
        client = OpenAIClient(LLMConfig(model="judge-1", base_url=server.base_url))
        ...
        assert server.requests_to("/v1/chat/completions")[0].body["messages"][0]["role"] == "system"

The fixtures ``ollama_server`` and ``openai_server`` start one per test;
import them into a ``conftest.py`` to use them there.
"""

from __future__ import annotations

import json
import socket
import threading
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Any, Self

import pytest

DEFAULT_MODEL = "demo:latest"

# The settings that point the platform at a model server or through a proxy: a
# test clears them so that only the server it starts answers.
MODEL_SETTINGS = (
    "NODRIX_LLM_URL",
    "NODRIX_MODEL",
    "NODRIX_LLM_API_KEY",
    "NODRIX_OLLAMA_KEEP_ALIVE",
    "OLLAMA_HOST",
    "OLLAMA_API_KEY",
    "HTTP_PROXY",
    "HTTPS_PROXY",
    "ALL_PROXY",
    "http_proxy",
    "https_proxy",
    "all_proxy",
)


@dataclass
class Reply:
    """One scripted answer: ``body`` is sent as JSON unless ``raw`` bytes are given.
    With ``trickle`` the answer, status line and headers included, goes out one
    byte every ``trickle`` seconds, as a server that is slow on purpose sends it."""

    body: Any = None
    status: int = 200
    raw: bytes | None = None
    delay: float = 0.0
    trickle: float = 0.0

    def payload(self) -> bytes:
        return self.raw if self.raw is not None else json.dumps(self.body).encode()


@dataclass
class Recorded:
    """One request as the server received it."""

    method: str
    path: str
    headers: dict[str, str]
    body: Any = None  # the decoded JSON body, else its text, else None


@dataclass
class _Route:
    replies: list[Reply] = field(default_factory=list)
    used: int = 0

    def next(self) -> Reply:
        reply = self.replies[min(self.used, len(self.replies) - 1)]
        self.used += 1
        return reply


def trickled(body: Any) -> Reply:
    """``body`` sent a byte every 30 ms: a few seconds for a reply of a hundred bytes."""
    return Reply(body, trickle=0.03)


def free_port() -> int:
    """A loopback port that nothing listens on (a refused connection)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class ModelServer:
    """A loopback HTTP server whose routes answer as scripted."""

    def __init__(self) -> None:
        self.requests: list[Recorded] = []
        self._routes: dict[tuple[str, str], _Route] = {}
        self._lock = threading.Lock()
        self._closing = threading.Event()
        self._server: ThreadingHTTPServer | None = None

    # -- scripting -------------------------------------------------------
    def on(self, method: str, path: str, *replies: Reply) -> None:
        """``method path`` answers with ``replies`` in turn, the last one from then on."""
        with self._lock:
            self._routes[(method, path)] = _Route(list(replies))

    def requests_to(self, path: str) -> list[Recorded]:
        return [request for request in self.requests if request.path == path]

    # -- lifecycle -------------------------------------------------------
    @property
    def address(self) -> str:
        """host:port, as a client's ``host`` names it."""
        assert self._server is not None, "start the server first"
        return f"127.0.0.1:{self._server.server_address[1]}"

    @property
    def base_url(self) -> str:
        return "http://" + self.address

    def start(self) -> Self:
        server = ThreadingHTTPServer(("127.0.0.1", 0), self._handler())
        server.daemon_threads = True
        self._server = server
        threading.Thread(target=server.serve_forever, args=(0.02,), daemon=True).start()
        return self

    def close(self) -> None:
        self._closing.set()  # wakes replies that are still waiting out a delay
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()

    def __enter__(self) -> Self:
        return self.start()

    def __exit__(self, *exc_info) -> None:
        self.close()

    # -- serving ---------------------------------------------------------
    def _answer(self, method: str, path: str, headers: dict[str, str], raw: bytes) -> Reply:
        try:
            body: Any = json.loads(raw) if raw else None
        except ValueError:
            body = raw.decode("utf-8", "replace")
        with self._lock:
            self.requests.append(Recorded(method, path, headers, body))
            route = self._routes.get((method, path))
            return route.next() if route else Reply({"error": f"no route {method} {path}"}, status=404)

    def _handler(self):
        standin = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"  # keep-alive, as the real servers speak
            disable_nagle_algorithm = True  # headers and body leave at once, not a delayed ACK apart

            def _serve(self) -> None:
                length = int(self.headers.get("Content-Length") or 0)
                raw = self.rfile.read(length) if length else b""
                headers = {name.lower(): value for name, value in self.headers.items()}
                reply = standin._answer(self.command, self.path, headers, raw)
                if reply.delay and standin._closing.wait(reply.delay):
                    return
                payload = reply.payload()
                if reply.trickle:
                    self._trickle(reply, payload)
                    return
                try:
                    self.send_response(reply.status)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Length", str(len(payload)))
                    self.end_headers()
                    self.wfile.write(payload)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the client gave up waiting

            def _trickle(self, reply: Reply, payload: bytes) -> None:
                head = (
                    f"HTTP/1.1 {reply.status} {self.responses.get(reply.status, ('',))[0]}\r\n"
                    f"Content-Type: application/json\r\nContent-Length: {len(payload)}\r\n\r\n"
                ).encode()
                answer = head + payload
                for at in range(len(answer)):
                    if standin._closing.wait(reply.trickle):
                        return
                    try:
                        self.wfile.write(answer[at : at + 1])
                    except (BrokenPipeError, ConnectionResetError):
                        return  # the client gave up waiting

            do_GET = do_POST = _serve  # noqa: N815 - the names http.server calls

            def log_message(self, *args) -> None:
                pass

        return Handler


class OllamaServer(ModelServer):
    """The Ollama REST interface: model list, chat and generation."""

    def __init__(self, models: list[str] | tuple[str, ...] = (DEFAULT_MODEL,)) -> None:
        super().__init__()
        self.list_models(*models)
        self.answer("ok")
        self.on("POST", "/api/generate", Reply(generate_reply("ok")))

    def list_models(self, *names: str) -> None:
        self.on("GET", "/api/tags", Reply({"models": [{"name": name, "model": name} for name in names]}))

    def answer(self, content: str | None, tool_calls: list[tuple[str, Any]] = ()) -> None:
        """The chat reply: ``content`` and (name, arguments mapping) tool calls."""
        self.on("POST", "/api/chat", Reply(ollama_chat_reply(content, tool_calls)))


class OpenAIServer(ModelServer):
    """The OpenAI-compatible chat-completions and model-list routes."""

    def __init__(self, models: list[str] | tuple[str, ...] = (DEFAULT_MODEL,)) -> None:
        super().__init__()
        self.list_models(*models)
        self.answer("ok")

    def list_models(self, *names: str) -> None:
        models = [{"id": name, "object": "model"} for name in names]
        self.on("GET", "/v1/models", Reply({"object": "list", "data": models}))

    def answer(self, content: str | None, tool_calls: list[tuple[str, Any]] = ()) -> None:
        """The chat reply: ``content`` and (name, arguments) tool calls, the
        arguments sent as JSON text unless given as text already."""
        self.on("POST", "/v1/chat/completions", Reply(openai_chat_reply(content, tool_calls)))


def ollama_chat_reply(content: str | None, tool_calls: list[tuple[str, Any]] = ()) -> dict[str, Any]:
    message: dict[str, Any] = {"role": "assistant", "content": content}
    if tool_calls:
        message["tool_calls"] = [{"function": {"name": name, "arguments": args}} for name, args in tool_calls]
    return {"model": DEFAULT_MODEL, "created_at": "2024-01-01T00:00:00Z", "message": message, "done": True}


def generate_reply(response: str, done: bool = True) -> dict[str, Any]:
    return {
        "model": DEFAULT_MODEL,
        "created_at": "2024-01-01T00:00:00Z",
        "response": response,
        "done": done,
        "done_reason": "stop" if done else None,
        "eval_count": 1,
    }


def openai_chat_reply(content: str | None, tool_calls: list[tuple[str, Any]] = ()) -> dict[str, Any]:
    message: dict[str, Any] = {"role": "assistant", "content": content}
    if tool_calls:
        message["tool_calls"] = [
            {
                "id": f"call_{n}",
                "type": "function",
                "function": {"name": name, "arguments": args if isinstance(args, str) else json.dumps(args)},
            }
            for n, (name, args) in enumerate(tool_calls)
        ]
    return {
        "id": "chatcmpl-1",
        "object": "chat.completion",
        "choices": [{"index": 0, "message": message, "finish_reason": "stop"}],
    }


@pytest.fixture
def ollama_server():
    with OllamaServer() as server:
        yield server


@pytest.fixture
def openai_server():
    with OpenAIServer() as server:
        yield server
