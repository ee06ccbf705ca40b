"""Releases of a product twin: freeze, list, read, diff and render named, immutable snapshots."""

import os as os
from datetime import datetime as datetime
from datetime import timezone
from pathlib import Path as Path
from typing import Any

from pxr import Ar as Ar
from pxr import Sdf as Sdf
from pxr import Tf as Tf
from pxr import Usd as Usd

from nodrix_platform.core.workspace import workspace_root as workspace_root

UTC: timezone

def _sanitise_version(version: str) -> str: ...
def _read_git_commit(cwd: os.PathLike[str] | str | None = None) -> str | None: ...
def _build_validation_summary(stage: Usd.Stage, usda_path: os.PathLike[str] | str) -> str: ...
def freeze_release(
    usda_path: os.PathLike[str] | str,
    version: str,
    notes: str = "",
    timestamp: datetime | None = None,
) -> dict[str, Any]: ...
def list_releases(usda_path: os.PathLike[str] | str) -> list[dict[str, Any]]: ...
def read_release(usda_path: os.PathLike[str] | str, version: str) -> dict[str, Any]: ...
def _read_release_metadata(release_path: os.PathLike[str] | str) -> dict[str, Any]: ...
def diff_releases(usda_path: os.PathLike[str] | str, version_a: str, version_b: str) -> dict[str, Any]: ...
def render_release_diff(report: dict[str, Any]) -> str: ...
