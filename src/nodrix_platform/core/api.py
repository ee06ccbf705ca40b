"""Minimal host: finding a product's root USD file by name.

Products live in ``<products dir>/<name>/<name>.usda`` (or ``.usdc``); the
products directory is ``NODRIX_PRODUCTS_DIR`` when set and not empty, else
``<workspace root>/products``. A name is one directory name: anything that
could leave the products directory is refused.
"""

from __future__ import annotations

import os
from pathlib import Path

from nodrix_platform.core.workspace import is_product_name, workspace_root


def products_dir() -> Path:
    """The directory that holds one folder per product."""
    return Path(os.environ.get("NODRIX_PRODUCTS_DIR") or Path(workspace_root()) / "products")


def _find_product_usd(name: str) -> Path:
    """The root USD file of product ``name``; FileNotFoundError when there is none."""
    folder = products_dir()
    if is_product_name(name):
        for suffix in (".usda", ".usdc"):
            candidate = folder / name / f"{name}{suffix}"
            if candidate.is_file():
                return candidate.resolve()
    raise FileNotFoundError(f"Product {name!r} not found in {folder}")
