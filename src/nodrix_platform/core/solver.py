"""Minimal host: the solver registry, file-backed.

Domain schemas live in ``<workspace root>/registry/domains/<domain>.yaml`` and
solver records in ``<workspace root>/registry/solvers/<alias>.yaml``. Every
call reads the files afresh; nothing is read at import.

A domain schema file holds::

    kpis:                       # KPI key -> KpiDef, in history-line order
      cd: {usd_attr: "nodrix:current:cd", unit: "-", direction: minimize}
    history_prefix: "domain=aero"
    source_prefix: "aero"
    extra_metadata: [timesteps_run, wall_clock_seconds]

A solver record holds the SolverConfig keys (alias, name, image, image_digest,
version, tier, cert, scope, products, compute, overrides, kpi_spec) and, for
this minimal host, ``domain`` and an optional local ``command``: a Python
script, relative to the workspace root, that runs the solver on this machine
without a container. It is given the path of the case YAML as its one argument
and prints the run's result mapping as JSON.
"""
from __future__ import annotations

from pathlib import Path
from typing import Any

import yaml

from nodrix_platform.core.workspace import is_safe_name, workspace_root



def _registry_dir(kind: str) -> Path:
    return Path(workspace_root()) / "registry" / kind


def _read(kind: str, name: Any) -> dict | None:
    # Registry names become file names: refuse anything that could leave the folder.
    if not is_safe_name(name):
        return None
    path = _registry_dir(kind) / f"{name}.yaml"
    if not path.is_file():
        return None
    data = yaml.safe_load(path.read_text(encoding="utf-8"))
    return data if isinstance(data, dict) else None


def _names(kind: str) -> list[str]:
    folder = _registry_dir(kind)
    if not folder.is_dir():
        return []
    return sorted(p.stem for p in folder.glob("*.yaml") if is_safe_name(p.stem))


def get_domain_schema(domain: str) -> dict | None:
    """The DomainSchema of ``domain``, or None when the registry has none."""
    schema = _read("domains", domain)
    if schema is None:
        return None
    schema.setdefault("kpis", {})
    schema.setdefault("history_prefix", f"domain={domain}")
    schema.setdefault("source_prefix", domain)
    schema.setdefault("extra_metadata", [])
    return schema


def get_domain_schemas() -> dict[str, dict]:
    """Every domain name -> DomainSchema, in the registry's order."""
    return {name: get_domain_schema(name) for name in _names("domains")}


def get_solver_config(alias: str) -> dict | None:
    """The SolverConfig of ``alias``, or None when the registry has none."""
    config = _read("solvers", alias)
    if config is None:
        return None
    config.setdefault("alias", alias)
    return config


def solver_command(alias: str) -> Path | None:
    """The local script that runs ``alias`` without a container, or None."""
    command = (get_solver_config(alias) or {}).get("command")
    return Path(workspace_root()) / command if command else None
