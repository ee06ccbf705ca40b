"""Vehicle-dynamics agent tools: run a dynamics simulation of the agent's product, optionally for a
named manoeuvre, and assess it against the design-intent targets, with their function-tool schemas."""

from typing import Any

from nodrix_platform.core.agent import AgentContext as AgentContext

def register(ctx: Any) -> dict[str, dict[str, Any]]: ...
def _dynamics_manoeuvres() -> list[str]: ...
