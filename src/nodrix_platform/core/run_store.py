"""Minimal host: the run store, where each run's record lives.

A run's directory is ``<product dir>/simulation_runs/<solver>/<stamp>``. The
solver and the stamp each name exactly one directory: a name that could lead
elsewhere (empty, ``.``, ``..``, holding a path separator, or absolute) is
refused, so nothing is ever written outside the product directory.
"""

from __future__ import annotations

import os
from pathlib import Path, PurePath

RUNS_DIR = "simulation_runs"


def _one_directory(kind: str, name: str) -> str:
    if name in ("", ".", "..") or any(c in name for c in "/\\\0") or PurePath(name).drive:
        raise ValueError(f"run store: the {kind} {name!r} is not a single directory name")
    return name


def run_dir(product_dir: str | os.PathLike[str], solver: str, *, timestamp: str) -> Path:
    """The directory of the run of ``solver`` stamped ``timestamp``, created when missing."""
    directory = Path(product_dir) / RUNS_DIR / _one_directory("solver", solver) / _one_directory("stamp", timestamp)
    directory.mkdir(parents=True, exist_ok=True)
    return directory
