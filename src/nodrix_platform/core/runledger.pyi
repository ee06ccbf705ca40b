"""Local time and zone helpers, and the standalone per-run result record."""

import os
from datetime import datetime as datetime
from datetime import timezone
from pathlib import Path as Path
from typing import Any

from pxr import Sdf as Sdf
from pxr import Usd as Usd
from pxr import UsdGeom as UsdGeom

UTC: timezone
_ETC_TIMEZONE: str
_ETC_LOCALTIME: str

def local_iso(ts_utc: datetime) -> str: ...
def local_zone_name(ts_utc: datetime | None = None) -> str: ...
def _make_run_id(manoeuvre: str, ts_utc: datetime) -> str: ...
def write_run_record(
    usda_path: os.PathLike[str] | str,
    result: dict[str, Any],
    domain: str,
    solver: str,
    provenance: dict[str, Any] | None = None,
    assumptions: dict[str, Any] | None = None,
    parameters: dict[str, Any] | None = None,
    timestamp: datetime | None = None,
    run_id: str | None = None,
) -> dict[str, Any]: ...
