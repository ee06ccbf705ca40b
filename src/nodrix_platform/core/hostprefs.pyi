"""The solver server's settings, resolved once per process from the environment, the configuration file and defaults."""

import functools
from pathlib import Path as Path

from pydantic import BaseModel as BaseModel
from pydantic import Field as Field

from nodrix_platform.core.paths import NODRIX_HOME as NODRIX_HOME

class HostPrefs(BaseModel):
    port: int
    host: str
    log_dir: Path
    work_root: Path
    products_dir: Path
    stall_timeout: int
    cpu_idle_threshold: float
    max_run_seconds: int
    circuit_breaker_failure_threshold: int
    circuit_breaker_reset_seconds: int
    target_refresh: str
    def __init__(
        self,
        *,
        port: int = ...,
        host: str = ...,
        log_dir: Path | str = ...,
        work_root: Path | str = ...,
        products_dir: Path | str = ...,
        stall_timeout: int = ...,
        cpu_idle_threshold: float = ...,
        max_run_seconds: int = ...,
        circuit_breaker_failure_threshold: int = ...,
        circuit_breaker_reset_seconds: int = ...,
        target_refresh: str = ...,
    ) -> None: ...
    @property
    def dispatch_log(self) -> Path: ...
    @property
    def server_log(self) -> Path: ...

@functools.cache
def hostprefs() -> HostPrefs: ...
def _env(name: str, legacy: str, default: str) -> str: ...
def _resolve_products_dir() -> Path: ...
def _resolve_target_refresh() -> str: ...
