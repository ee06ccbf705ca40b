"""The language-model client for any OpenAI-compatible chat-completions endpoint."""

from typing import Any

from nodrix_platform.llm.config import LLMConfig as LLMConfig
from nodrix_platform.llm.localchat import LLMClient
from nodrix_platform.llm.localchat import LLMResponse as LLMResponse
from nodrix_platform.llm.localchat import LLMUnavailableError as LLMUnavailableError
from nodrix_platform.llm.localchat import ToolCall as ToolCall
from nodrix_platform.llm.localchat import _send_within as _send_within

__all__ = ["OpenAIClient"]

_REQUEST_TIMEOUT_S: float
_MODELS_TIMEOUT_S: float

class OpenAIClient(LLMClient):
    model: str | None
    base_url: str
    api_key: str | None
    def __init__(self, config: LLMConfig | Any) -> None: ...
    def _headers(self) -> dict[str, str]: ...
    def _endpoint(self) -> str: ...
    def _unavailable(self, exc: BaseException) -> LLMUnavailableError: ...
