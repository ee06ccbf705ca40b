"""Minimal host: the language-model configuration record.

``load_config()`` fills an ``LLMConfig`` from the environment and the
per-user configuration file (read through ``nodrix_platform.core.config``):

======================  =========================================================
``NODRIX_LLM_URL``      an OpenAI-compatible endpoint; when set (non-empty) it is
                        the ``base_url`` and the provider is ``"openai"``
``OLLAMA_HOST``         otherwise the Ollama server's address (``host:port`` gets
                        ``http://``), ``http://localhost:11434`` by default
``NODRIX_MODEL``        the model to ask for (empty when unset)
``NODRIX_LLM_API_KEY``  the endpoint's key; when unset or empty, the key
                        ``api_key`` under ``llm:`` in ``~/.nodrix/config.yaml``
======================  =========================================================

The key never shows in the record's repr.
"""

from __future__ import annotations

import os
from dataclasses import dataclass, field

DEFAULT_OLLAMA_URL = "http://localhost:11434"


@dataclass
class LLMConfig:
    """What a language-model client is built from."""

    model: str
    base_url: str
    api_key: str | None = field(default=None, repr=False)
    #: "ollama" or "openai": which client ``get_client()`` builds.
    provider: str = "ollama"


def _ollama_address() -> str:
    address = os.environ.get("OLLAMA_HOST", "").strip()
    if not address:
        return DEFAULT_OLLAMA_URL
    return address if "://" in address else "http://" + address


def _api_key() -> str | None:
    key = os.environ.get("NODRIX_LLM_API_KEY")
    if key:
        return key
    from nodrix_platform.core.config import get_config_value

    section = get_config_value("llm")
    return section.get("api_key") if isinstance(section, dict) else None


def load_config() -> LLMConfig:
    """The configuration from the environment and the configuration file, read now."""
    url = os.environ.get("NODRIX_LLM_URL", "").strip()
    return LLMConfig(
        model=os.environ.get("NODRIX_MODEL", ""),
        base_url=url or _ollama_address(),
        api_key=_api_key(),
        provider="openai" if url else "ollama",
    )
