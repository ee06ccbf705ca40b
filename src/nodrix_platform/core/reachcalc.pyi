"""Range competitiveness: the highway range of a battery-electric product at a drag coefficient,
against the benchmarked competitors its twin holds."""

import os
from typing import Any

from pxr import Usd as Usd

_GRAVITY: float
_DEFAULT_AIR_DENSITY: float
_DEFAULT_HIGHWAY_SPEED_MPS: float
_DEFAULT_DRIVETRAIN_EFFICIENCY: float
_DEFAULT_AUX_POWER_KW: float
_SEGMENT_CDA_MAJOR: float
_SEGMENT_CDA_AVERAGE: float

def range_competitiveness(vehicle: dict[str, Any], usd_path: os.PathLike[str] | str, cd: float) -> dict[str, Any]: ...
def _read_double(prim: Usd.Prim, name: str, fallback: float) -> float: ...
def _segment_verdict(cda: float) -> str: ...
