"""The product twin model: reads a product's attributes from its USD twin and writes results into its sublayers."""

import logging as logging
import os as os
import re as re
from datetime import datetime as datetime
from datetime import timezone
from pathlib import Path as Path
from typing import Any

from pxr import Sdf as Sdf
from pxr import Usd as Usd

from nodrix_platform.core.runledger import local_iso as local_iso
from nodrix_platform.core.runledger import local_zone_name as local_zone_name

UTC: timezone
logger: logging.Logger
_CANONICAL_SUBLAYER_ORDER: tuple[str, ...]

def load_product(usda_path: os.PathLike[str] | str) -> dict[str, Any]: ...
def _scan_prim_attributes(prim: Any) -> dict[str, Any]: ...
def _design_intent_keys(usda_path: os.PathLike[str] | str) -> set[str]: ...
def _find_layer_by_name(stage: Any, name: str) -> Any | None: ...
def ensure_canonical_layer_order(usda_path: os.PathLike[str] | str) -> bool: ...
def product_name_from_path(usda_path: os.PathLike[str] | str) -> str: ...
def _build_history_entry(
    *,
    now: str,
    ts_dt: datetime,
    history_pfx: str,
    kpi_map: dict[str, Any],
    kpis: dict[str, Any],
    solver: str,
    extra_meta: dict[str, Any] | None,
    parameters: dict[str, Any] | None,
    provenance: dict[str, Any] | None,
) -> str: ...
def write_provenance_attrs(prim: Any, kv: dict[str, Any], *, ns: str = "nodrix:provenance") -> None: ...
def _layer_hand_set_target(prim_spec: Any, kpi_key: str) -> bool: ...
def target_src_current(record: str | None) -> str: ...
def _layer_derived_target_image(prim_spec: Any, kpi_key: str) -> str | None: ...
def write_domain_results(
    usda_path: os.PathLike[str] | str,
    domain: str,
    kpis: dict[str, Any],
    solver: str = "",
    provenance: dict[str, Any] | None = None,
    assumptions: dict[str, Any] | None = None,
    extra_meta: dict[str, Any] | None = None,
    save_target: str = "prototype",
    parameters: dict[str, Any] | None = None,
    only_missing_targets: bool = False,
    converged: bool = True,
    product_params: dict[str, Any] | None = None,
) -> dict[str, int]: ...
def load_product_history(usda_path: os.PathLike[str] | str) -> list[dict[str, Any]]: ...
def clean_history(usda_path: os.PathLike[str] | str, keep_days: int = 90) -> dict[str, Any]: ...
def tag_baseline(
    usda_path: os.PathLike[str] | str,
    domain: str,
    kpis: dict[str, Any],
    *,
    timestamp: datetime | None = None,
    run: str = "",
) -> bool: ...
def import_layer_weaker(usda_path: os.PathLike[str] | str, name: str, usda_text: str) -> bool: ...
def import_history_entries(usda_path: os.PathLike[str] | str, raw_entries: list[str]) -> int: ...
def diff_products(
    path_a: os.PathLike[str] | str, path_b: os.PathLike[str] | str, attrs: list[str] | None = None
) -> dict[str, tuple[Any, Any, float | None]]: ...
def diff_against_benchmark(
    usda_path: os.PathLike[str] | str, competitor_name: str
) -> dict[str, tuple[Any, Any, float | None]]: ...
