"""Minimal host: KPI extraction from a solver's result mapping."""

from __future__ import annotations

from collections.abc import Mapping
from typing import Any


def _is_number(value: Any) -> bool:
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def extract_kpis(result: Mapping[str, Any], kpi_definitions: Mapping[str, Any]) -> dict[str, Any]:
    """KPI key -> value for each declared KPI that the result holds as a
    top-level number (truth values are not numbers here). Result keys match
    KPI keys without regard to case; an exact match wins."""
    by_folded: dict[str, Any] = {}
    for key, value in result.items():
        if isinstance(key, str) and _is_number(value):
            by_folded.setdefault(key.casefold(), value)
    found: dict[str, Any] = {}
    for kpi in kpi_definitions:
        exact = result.get(kpi)
        if _is_number(exact):
            found[kpi] = exact
        elif isinstance(kpi, str) and kpi.casefold() in by_folded:
            found[kpi] = by_folded[kpi.casefold()]
    return found


def _is_kpi_value(value: Any) -> bool:
    return _is_number(value) or isinstance(value, str)


def _get_kpi(result: Mapping[str, Any], key: str) -> Any:
    """The value of KPI ``key`` in a result mapping: a top-level number, or
    text holding one; None when the result holds no such KPI. Result keys
    match without regard to case; an exact match wins."""
    value = result.get(key)
    if _is_kpi_value(value):
        return value
    folded = key.casefold()
    for name, candidate in result.items():
        if isinstance(name, str) and name.casefold() == folded and _is_kpi_value(candidate):
            return candidate
    return None
