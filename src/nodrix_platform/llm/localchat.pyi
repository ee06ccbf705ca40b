"""The language-model client for an Ollama server, with the shared client interface, reply records and error kind."""

from collections.abc import Callable
from dataclasses import dataclass
from typing import Any

import httpx
import ollama as ollama

from nodrix_platform.llm.config import LLMConfig as LLMConfig

_REQUEST_TIMEOUT_S: int

class LLMUnavailableError(RuntimeError): ...

@dataclass
class ToolCall:
    name: str
    arguments: Any

@dataclass
class LLMResponse:
    content: str
    tool_calls: list[ToolCall]

class LLMClient:
    @property
    def host(self) -> str: ...
    def chat(self, messages: list[dict[str, Any]], tools: list[dict[str, Any]] | None = None) -> LLMResponse: ...
    def generate(self, prompt: str, options: dict[str, Any] | None = None) -> dict[str, Any]: ...
    def list_models(self) -> list[str]: ...
    def health_check(self) -> None: ...

class OllamaClient(LLMClient):
    model: str
    base_url: str
    _client: ollama.Client
    _keep_alive: str
    def __init__(self, config: LLMConfig | Any) -> None: ...
    @staticmethod
    def _ping_ollama(host: str, timeout: int = 5) -> bool: ...

def _unavailable_from(e: BaseException, host: str) -> LLMUnavailableError: ...
def _send_within(seconds: float, send: Callable[[httpx.Client], Any]) -> Any: ...
