"""Minimal host: the workspace root."""

from __future__ import annotations

import os
import re
from pathlib import Path

# A name that becomes one file or directory name inside a workspace folder.
_SAFE_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9_.-]*")


def workspace_root() -> Path:
    """``NODRIX_ROOT`` when set and not empty, else the current directory."""
    return Path(os.environ.get("NODRIX_ROOT") or Path.cwd())


def is_product_name(name: object) -> bool:
    """True for a text that names one product folder inside the products
    directory: not empty, and holding no path separator, no ".." and no NUL.
    The product lookup and the solver server both go by this rule."""
    if not isinstance(name, str) or not name or ".." in name or "\0" in name:
        return False
    return not any(separator in name for separator in ("/", "\\", os.sep, os.altsep) if separator)


def is_safe_name(name: object) -> bool:
    """True for a text that names exactly one entry inside a folder: letters,
    digits, "_", "." and "-", not starting with a dot, never ".."."""
    return isinstance(name, str) and _SAFE_NAME.fullmatch(name) is not None and ".." not in name
