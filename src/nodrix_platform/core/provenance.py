"""Minimal host: the provenance builder and the canonical JSON text.

A provenance record is flat: the case fingerprint ("sha256:" and the hex
digest of the case text, which its writer makes canonical), the solver's
image, version and certificate status, when it was made (UTC, local, zone)
and who made it.
"""

from __future__ import annotations

import getpass
import hashlib
import json
from datetime import UTC, datetime
from typing import Any


def _canonical_json(value: Any) -> str:
    """One text per value: keys sorted at every level, no blanks, ASCII only;
    objects JSON does not know are written as their str() text, and NaN and
    the infinities as the encoder writes them (NaN, Infinity). Run records
    store this text, so its form stays as it is."""
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=True, default=str)


def _submitter() -> str:
    try:
        return getpass.getuser()
    except (OSError, KeyError):
        return ""


def build_provenance_record(*, image: str, case_yaml: str, solver_version: str, solver_cert: str) -> dict[str, Any]:
    """The ProvenanceRecord of a run of ``image`` on the case ``case_yaml``."""
    from nodrix_platform.core.runledger import local_iso, local_zone_name

    made = datetime.now(UTC)
    return {
        "fingerprint": "sha256:" + hashlib.sha256(case_yaml.encode("utf-8")).hexdigest(),
        "solver_image": image,
        "geometry": None,
        "mesh_cache": None,
        "solver_version": solver_version,
        "solver_cert": solver_cert,
        "timestamp": made.isoformat(),
        "timestamp_local": local_iso(made),
        "timestamp_zone": local_zone_name(made),
        "attribution_submitter": _submitter(),
        "attribution_job": None,
    }
