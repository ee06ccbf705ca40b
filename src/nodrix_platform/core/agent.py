"""Minimal host: the agent's context.

``AgentContext`` is what the agent hands to the tool registrations of
``nodrix_platform.agent_tools``: the product the agent works on, the name
its reports show, and the last result mapping of each domain, which the
simulation tools set on every run and the assessment tools read.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any


@dataclass
class AgentContext:
    """The agent's product object, its display name and its last results."""

    platform: Any
    vname: str
    last_aero_result: dict[str, Any] | None = None
    last_dyn_result: dict[str, Any] | None = None
