"""Time of building the settings object (every field resolved from the
environment, the configuration file and defaults), beside a plain pydantic
model whose default factories do the same reads in Python."""

from __future__ import annotations

import os
import sys
import tempfile
from pathlib import Path

from pydantic import BaseModel, Field

from _timing import medians

ROUNDS = 400


def bare_model(home: Path):
    from nodrix_platform.core.config import get_config_value

    def env(name, legacy, default):
        return os.environ.get(name) or os.environ.get(legacy) or default

    def refresh():
        value = os.environ.get("NODRIX_TARGET_REFRESH")
        if value:
            return value.strip().lower()
        answer = get_config_value("target_refresh", "")
        return (str(answer) if answer else "").strip().lower() or "auto"

    def products():
        if os.environ.get("NODRIX_PRODUCTS_DIR"):
            return Path(os.environ["NODRIX_PRODUCTS_DIR"])
        if os.environ.get("NODRIX_ROOT"):
            return Path(os.environ["NODRIX_ROOT"]) / "products"
        return Path.cwd().resolve() / "products"

    class Bare(BaseModel):
        port: int = Field(default_factory=lambda: int(env("NODRIX_MCP_PORT", "NODRIX_GATEWAY_PORT", "8100")))
        host: str = Field(default_factory=lambda: env("NODRIX_MCP_HOST", "NODRIX_GATEWAY_HOST", "127.0.0.1"))
        log_dir: Path = Field(default_factory=lambda: Path(os.environ.get("NODRIX_LOG_DIR", str(home / "logs"))))
        work_root: Path = Field(default_factory=lambda: Path(os.environ.get("NODRIX_WORK_ROOT", str(home / "work"))))
        products_dir: Path = Field(default_factory=products)
        stall_timeout: int = Field(default_factory=lambda: int(os.environ.get("NODRIX_STALL_TIMEOUT", "600")), ge=1)
        cpu_idle_threshold: float = Field(
            default_factory=lambda: float(os.environ.get("NODRIX_CPU_IDLE_THRESHOLD", "1.0")), ge=0.0, le=100.0
        )
        max_run_seconds: int = Field(
            default_factory=lambda: int(os.environ.get("NODRIX_MAX_RUN_SECONDS", "43200")), ge=1
        )
        circuit_breaker_failure_threshold: int = Field(
            default_factory=lambda: int(os.environ.get("NODRIX_CIRCUIT_BREAKER_FAILURES", "3")), ge=1
        )
        circuit_breaker_reset_seconds: int = Field(
            default_factory=lambda: int(os.environ.get("NODRIX_CIRCUIT_BREAKER_RESET_S", "300")), ge=1
        )
        target_refresh: str = Field(default_factory=refresh)

    return Bare


def main() -> None:
    with tempfile.TemporaryDirectory() as tmp:
        home = Path(tmp) / "home"
        home.mkdir()
        (home / "config.yaml").write_text("target_refresh: keep\n")
        os.environ["NODRIX_HOME"] = str(home)
        os.environ["NODRIX_MCP_PORT"] = "9100"
        from nodrix_platform.core import hostprefs, paths

        paths.NODRIX_HOME = hostprefs.NODRIX_HOME = home
        bare = bare_model(home)
        assert hostprefs.HostPrefs().model_dump() == bare().model_dump()
        times = medians({"ours": hostprefs.HostPrefs, "bare": bare}, ROUNDS)

    ours, plain = times["ours"], times["bare"]
    print(f"settings object, 11 fields, configuration file read (median of {ROUNDS}, {sys.platform})")
    print(f"  HostPrefs()               {ours * 1e6:8.1f} us")
    print(f"  plain pydantic model      {plain * 1e6:8.1f} us")
    print(f"  ratio                     {ours / plain:8.2f}")


if __name__ == "__main__":
    main()
