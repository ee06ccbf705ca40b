"""Minimal host: the solver registry, file-backed.

Domain schemas live in ``<workspace root>/registry/domains/<domain>.yaml`` and
solver records in ``<workspace root>/registry/solvers/<alias>.yaml``. Every
call reads the files afresh; nothing is read at import, nothing is cached.

A domain schema file holds::

    kpis:                       # KPI key -> KpiDef, in history-line order
      cd: {usd_attr: "nodrix:current:cd", unit: "-", direction: minimize, display_name: "Drag coefficient"}
    history_prefix: "domain=aero"
    source_prefix: "aero"
    extra_metadata: [timesteps_run, wall_clock_seconds]
    default_solver: aero-estimate   # optional: the domain's default alias

A solver record holds the SolverConfig keys (alias, name, image, image_digest,
version, tier, cert, scope, products, compute, overrides, kpi_spec) and, for
this minimal host:

- ``domain`` (or a ``domains`` list): the domains it runs;
- ``inputs``: input name -> {type, default, description}, the case inputs it
  declares (a step count is "timesteps" or "iterations");
- ``tests``: test name -> {description, overrides}, named presets of inputs;
- ``products``: product name -> {domain, inputs, tests}: the domain it serves
  that product under, and that product's own input defaults and tests;
- ``command``: an optional Python script, relative to the workspace root, that
  runs the solver on this machine without a container. It is given the path
  of the case YAML as its one argument and prints the run's result mapping as
  JSON.

A name the registry does not hold answers a falsy value, never an error.
"""

from __future__ import annotations

import subprocess
from collections.abc import Iterable, Mapping
from pathlib import Path
from typing import Any

import yaml

from nodrix_platform.core.workspace import is_safe_name, workspace_root

RANGE_SUFFIXES = ("_min", "_nominal", "_max")
# How long the container engine may take to say whether it holds an image.
IMAGE_QUERY_TIMEOUT_SECONDS = 10


def _registry_dir(kind: str) -> Path:
    return Path(workspace_root()) / "registry" / kind


def _read(kind: str, name: Any) -> dict[str, Any] | None:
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


def _mapping(value: Any) -> dict[str, Any]:
    return value if isinstance(value, dict) else {}


# --- domains and KPIs -------------------------------------------------------


def get_domain_schema(domain: str) -> dict[str, Any] | None:
    """The DomainSchema of ``domain``, or None when the registry has none."""
    schema = _read("domains", domain)
    if schema is None:
        return None
    schema.setdefault("kpis", {})
    schema.setdefault("history_prefix", f"domain={domain}")
    schema.setdefault("source_prefix", domain)
    schema.setdefault("extra_metadata", [])
    return schema


def get_domain_schemas() -> dict[str, dict[str, Any]]:
    """Every domain name -> DomainSchema, in the registry's order."""
    schemas = {}
    for name in _names("domains"):
        schema = get_domain_schema(name)
        if schema is not None:
            schemas[name] = schema
    return schemas


def get_kpi_domains(key: Any) -> set[str]:
    """The domains whose schema declares the KPI ``key``. A target key that
    keeps its range suffix (cd_min, cd_nominal, cd_max) lands in the domains of
    its KPI; any other key, a non-KPI attribute included, gives an empty set."""
    if not isinstance(key, str):
        return set()
    candidates = {key}
    for suffix in RANGE_SUFFIXES:
        if key.endswith(suffix) and len(key) > len(suffix):
            candidates.add(key[: -len(suffix)])
    return {
        domain
        for domain, schema in get_domain_schemas().items()
        if not candidates.isdisjoint(_mapping(schema.get("kpis")))
    }


def get_kpi_display_name(key: Any) -> str:
    """The KPI's display name as its domain schema declares it
    (``display_name``), else the key itself."""
    for schema in get_domain_schemas().values():
        definition = _mapping(schema.get("kpis")).get(key)
        if isinstance(definition, dict) and definition.get("display_name"):
            return str(definition["display_name"])
    return str(key)


# --- solvers ----------------------------------------------------------------


def get_solver_config(alias: str) -> dict[str, Any] | None:
    """The SolverConfig of ``alias``, or None when the registry has none
    ("auto", which stands for a domain's default, is never a solver)."""
    if alias == "auto":
        return None
    config = _read("solvers", alias)
    if config is None:
        return None
    config.setdefault("alias", alias)
    return config


def solver_command(alias: str) -> Path | None:
    """The local script that runs ``alias`` without a container, or None."""
    command = (get_solver_config(alias) or {}).get("command")
    return Path(workspace_root()) / command if command else None


def _domains_of(config: Mapping[str, Any]) -> list[str]:
    """The domains a record declares: its ``domains`` list, else its ``domain``."""
    domains = config.get("domains")
    if isinstance(domains, list):
        return [d for d in domains if isinstance(d, str) and d]
    domain = config.get("domain")
    return [domain] if isinstance(domain, str) and domain else []


def _product_entry(config: Mapping[str, Any], product_name: Any) -> dict[str, Any]:
    """The record's own entry for the product ({domain, inputs, tests}), or {}."""
    if not isinstance(product_name, str) or not product_name:
        return {}
    return _mapping(_mapping(config.get("products")).get(product_name))


def _serves(config: Mapping[str, Any], product_name: Any) -> bool:
    """An empty product list in the record's scope serves every product."""
    products = _mapping(config.get("scope")).get("products") or []
    if isinstance(products, str):
        products = [products]
    return not products or product_name in products


def all_solver_aliases() -> list[str]:
    """Every registered solver alias, in alias order."""
    return list(_all_solvers())


def _all_solvers() -> dict[str, dict[str, Any]]:
    """Alias -> SolverConfig of every registered solver, in alias order."""
    solvers = {}
    for alias in _names("solvers"):
        config = get_solver_config(alias)
        if config:
            solvers[alias] = config
    return solvers


def _all_enriched() -> dict[str, dict[str, Any]]:
    """Alias -> SolverConfig with ``domains``, the list of domains it runs."""
    return {alias: {**config, "domains": _domains_of(config)} for alias, config in _all_solvers().items()}


def _solvers_for_domain(domain: Any) -> dict[str, dict[str, Any]]:
    return {alias: config for alias, config in _all_solvers().items() if domain in _domains_of(config)}


def get_solvers_for_product(product_name: Any) -> list[dict[str, Any]]:
    """One record per registered solver that serves the product, in alias
    order: its SolverConfig with ``alias`` and ``domain``, the domain it serves
    that product under (its own entry for the product, else its first)."""
    records = []
    for alias, config in _all_solvers().items():
        if not _serves(config, product_name):
            continue
        domain = _product_entry(config, product_name).get("domain") or next(iter(_domains_of(config)), None)
        if domain:
            records.append({**config, "alias": alias, "domain": domain})
    return records


def default_solver_for(domain: Any) -> dict[str, Any] | None:
    """The domain's default solver record, with ``domain_alias`` (the alias to
    dispatch) and ``name``: the one the domain's schema names, else the first
    solver in alias order that runs the domain; None when none does."""
    eligible = _solvers_for_domain(domain)
    chosen = _mapping(get_domain_schema(domain)).get("default_solver")
    if chosen not in eligible:
        chosen = next(iter(eligible), None)
    if chosen is None:
        return None
    return {**eligible[chosen], "domain": domain, "domain_alias": chosen}


def list_domains() -> list[dict[str, Any]]:
    """One record per domain: ``domain``, ``kpis`` (its KPI keys), ``status``
    ("available" when a solver runs it, else "no solver"), ``solvers`` (the
    aliases that run it) and ``default_solver`` (the default's alias, or None)."""
    records = []
    for domain, schema in get_domain_schemas().items():
        eligible = list(_solvers_for_domain(domain))
        default = default_solver_for(domain)
        records.append(
            {
                "domain": domain,
                "kpis": list(_mapping(schema.get("kpis"))),
                "status": "available" if eligible else "no solver",
                "solvers": eligible,
                "default_solver": default["domain_alias"] if default else None,
            }
        )
    return records


def _image_available_locally(image: Any) -> bool:
    """True when the local container engine holds ``image``. False without
    one, when it does not answer in time, and for a name that the engine
    could read as an option."""
    if not isinstance(image, str) or not image or image.startswith("-"):
        return False
    try:
        done = subprocess.run(
            ["docker", "image", "inspect", image],
            capture_output=True,
            timeout=IMAGE_QUERY_TIMEOUT_SECONDS,
        )
    except (OSError, subprocess.TimeoutExpired):
        return False
    return done.returncode == 0


# --- inputs and tests -------------------------------------------------------


def get_solver_inputs(alias: Any, *, product_name: Any) -> dict[str, dict[str, Any]] | None:
    """Declared input name -> its declaration ({type, default, description}),
    with the defaults that the solver's entry for the product sets; None for a
    solver the registry does not hold."""
    config = get_solver_config(alias)
    if not config:
        return None
    inputs = {
        name: dict(declared) if isinstance(declared, dict) else {"default": declared}
        for name, declared in _mapping(config.get("inputs")).items()
    }
    for name, default in _mapping(_product_entry(config, product_name).get("inputs")).items():
        if name in inputs:
            inputs[name]["default"] = default
    return inputs


def _is_case_value(value: Any) -> bool:
    return isinstance(value, (bool, int, float, str))


def merge_solver_inputs(
    vehicle: Mapping[str, Any],
    backend: str,
    overrides: Mapping[str, Any] | None,
    *,
    product_name: str,
    design_keys: Iterable[str] | None,
) -> dict[str, Any]:
    """The case inputs of one run: each declared input's default, then the
    product's design-intent attributes that ``design_keys`` whitelists (single
    values only), then the overrides. Anything else in ``vehicle`` (results,
    targets, benchmarks) never enters a case."""
    merged: dict[str, Any] = {}
    for name, declared in (get_solver_inputs(backend, product_name=product_name) or {}).items():
        if declared.get("default") is not None:
            merged[name] = declared["default"]
    for key in sorted(k for k in (design_keys or ()) if isinstance(k, str)):
        value = vehicle.get(key)
        if _is_case_value(value):
            merged[key] = value
    merged.update(overrides or {})
    return merged


def collect_file_inputs(merged: Mapping[str, Any], backend: str, product_name: str) -> dict[str, str]:
    """The run's file inputs: input name -> path, for each input the solver
    declares with type "file" whose merged value is a non-empty text. A
    relative path is taken from the product's directory."""
    from nodrix_platform.core.api import products_dir

    files = {}
    for name, declared in (get_solver_inputs(backend, product_name=product_name) or {}).items():
        value = merged.get(name)
        if declared.get("type") != "file" or not isinstance(value, str) or not value:
            continue
        path = Path(value)
        if not path.is_absolute() and is_safe_name(product_name):
            path = products_dir() / product_name / path
        files[name] = str(path)
    return files


def _tests_of(config: Mapping[str, Any], product_name: Any) -> dict[str, dict[str, Any]]:
    """Test name -> {description, overrides}: the solver's, then the product's own."""
    tests = dict(_mapping(config.get("tests")))
    tests.update(_mapping(_product_entry(config, product_name).get("tests")))
    return {name: _mapping(test) for name, test in tests.items()}


def get_solver_tests(alias: Any, product_name: Any = None) -> list[str]:
    """The names of the tests the solver declares (with the product's own),
    sorted; an empty list when it declares none or is not registered."""
    config = get_solver_config(alias)
    return sorted(_tests_of(config, product_name)) if config else []


def resolve_test_preset(alias: Any, test: Any, *, product_name: Any) -> tuple[dict[str, Any] | None, str | None]:
    """(the test's input overrides, None), or (None, why it cannot be resolved)."""
    config = get_solver_config(alias)
    if not config:
        return None, f"Unknown solver {alias!r}"
    tests = _tests_of(config, product_name)
    if test not in tests:
        declared = ", ".join(sorted(tests)) or "none"
        return None, f"Solver {alias!r} declares no test {test!r} (declared: {declared})"
    return dict(_mapping(tests[test].get("overrides"))), None
