"""Saves simulation results and derived design-intent targets into the twin through the solver server."""

from typing import Any

from rich.console import Console

from nodrix_platform.core.designhub import DesignHub
from nodrix_platform.ui import STYLE_HEADER as STYLE_HEADER

_console: Console

def prompt_save_usd(
    product: DesignHub,
    *,
    results: dict[str, dict[str, Any]] | None = None,
    all_gates_passed: bool = False,
    save_target: str = "prototype",
    force_targets: bool = False,
    gates_payload: dict[str, Any] | None = None,
) -> bool: ...
def _populate_design_intent_from_results(
    product: DesignHub, results_by_domain: dict[str, dict[str, Any]], *, force: bool = False
) -> None: ...
