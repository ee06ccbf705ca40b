"""Solver registration certificates: a local HMAC-SHA256 over the registration data, keyed by a per-user signing key."""

from pathlib import Path
from typing import Any, Literal

from nodrix_platform.core.paths import NODRIX_HOME as NODRIX_HOME

_SIGNING_SECRET_PATH: Path
_SIGNING_SECRET_LENGTH: int

def _load_or_create_secret() -> bytes: ...
def sign_solver_cert(
    alias: str, image: str, image_digest: str, scope: dict[str, Any] | None = None
) -> dict[str, str]: ...
def verify_solver_cert(record: dict[str, Any]) -> Literal["builtin", "missing", "unverified", "verified"]: ...
