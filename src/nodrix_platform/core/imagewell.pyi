"""Solver images: architectures, registry manifests with an anonymous retry, layer plans, file reads,
pull progress and the image pull."""

import re
import subprocess
import types
from collections.abc import Callable
from dataclasses import dataclass
from typing import Any

pty: types.ModuleType | None
_HAVE_PTY: bool
_ANON_CONFIG_DIR: str | None
_REJECTED_CREDENTIAL_MARKERS: tuple[str, ...]
_CREDENTIAL_ERROR_MARKERS: tuple[str, ...]
_ANSI: re.Pattern[str]
_LAYER_LINE: re.Pattern[str]
_STALL_SECONDS: int
_POLL_SECONDS: float
_KILL_GRACE_SECONDS: float

type LayerPlan = tuple[int, int, frozenset[str]]

@dataclass(frozen=True)
class PullResult:
    ok: bool
    detail: str = ""

class _LayerProgress:
    _BYTES: re.Pattern[str]
    _SCALE: dict[str, int]
    def __init__(
        self, *, layer_count: int | None = None, total_bytes: int | None = None, layer_ids: frozenset[str] | None = None
    ) -> None: ...
    def feed(self, line: str) -> float | None: ...
    def layers(self) -> tuple[int, int | None]: ...
    @property
    def _layers(self) -> dict[str, list[float]]: ...
    @property
    def _shown(self) -> float: ...
    @property
    def _known_count(self) -> int: ...
    @property
    def _plan_layers(self) -> int | None: ...
    @property
    def _plan_bytes(self) -> float | None: ...
    @property
    def _want_ids(self) -> frozenset[str]: ...
    @property
    def _done_layers(self) -> set[str]: ...

def host_machine_arch() -> str: ...
def local_image_arch(image: str) -> str | None: ...
def platform_flags_for_local_image(image: str) -> list[str]: ...
def registry_linux_architectures(image: str) -> set[str]: ...
def resolve_pull(image: str) -> tuple[list[str], str | None]: ...
def run_manifest_inspect(
    image: str, *, verbose: bool = False, timeout: float = 30
) -> subprocess.CompletedProcess[str]: ...
def _anonymous_docker_config() -> str | None: ...
def credential_helper_hint(stderr: str | None) -> str | None: ...
def _strip_ansi(text: str) -> str: ...
def image_layer_plan(image: str, arch: str | None = None) -> LayerPlan | None: ...
def docker_cat(image: str, path: str, timeout: float = 15) -> str | None: ...
def _pull_percent(line: str) -> float | None: ...
def pull_image(
    image: str,
    *,
    timeout: int = 900,
    on_progress: Callable[[float], Any] | None = None,
    on_layers: Callable[[int, int | None], Any] | None = None,
    echo: object = False,
) -> PullResult: ...
def _pull_once(
    argv: list[str],
    *,
    timeout: int,
    on_progress: Callable[[float], Any] | None,
    echo: object,
    on_layers: Callable[[int, int | None], Any] | None = None,
    plan: LayerPlan | None = None,
    env: dict[str, str] | None = None,
) -> PullResult: ...
