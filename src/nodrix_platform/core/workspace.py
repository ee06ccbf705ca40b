"""Minimal host: the workspace root."""
from __future__ import annotations

import os
from pathlib import Path


def workspace_root() -> Path:
    """``NODRIX_ROOT`` when set and not empty, else the current directory."""
    return Path(os.environ.get("NODRIX_ROOT") or os.getcwd())
