"""Aerodynamic agent tools: run a CFD simulation of the agent's product, assess it against the
design-intent targets and read its range competitiveness, with their function-tool schemas."""

from typing import Any

from nodrix_platform.core.agent import AgentContext as AgentContext

def register(ctx: Any, aero_solvers: list[dict[str, Any]] | None = None) -> dict[str, dict[str, Any]]: ...
