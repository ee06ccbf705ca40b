"""Stand-ins for what the agent tools reach: a product object that records
every call made to it and answers scripted results, and a file-backed solver
registry written for one test."""

from __future__ import annotations

from pathlib import Path
from typing import Any

import yaml

# The range report of the range model's worked example: a product of 1800 kg
# and 2.2 m² at Cd 0.30, one competitor R (Cd 0.32, 2.3 m², 2000 kg).
WORKED_RANGE_REPORT = {
    "product": "car",
    "cd": 0.3,
    "cda": 0.66,
    "range_km": 488.9,
    "battery_kwh": 100.0,
    "crr": 0.009,
    "aux_power_kw": 0.7,
    "highway_speed_kmh": 120.0,
    "segment_verdict": "competitive within segment",
    "mass_kg": 1800,
    "frontal_area": 2.2,
    "competitors": [{"name": "R", "cd": 0.32, "cda": 0.736, "range_km": 428.1, "delta_km": 60.9}],
    "sensitivity_per_0_01_cd": 12.0,
    "range_at_target_cd": 513.5,
    "target_cd": 0.28,
}


class ScriptedProduct:
    """The product object's members that the tools use, recording (member,
    positional arguments, keyword arguments) in call order. `refuse` is raised
    by set_solver, as the facade refuses a solver that does not serve it."""

    _MISSING = object()

    def __init__(
        self,
        *,
        name: Any = "suv",
        result: Any = None,
        report: Any = None,
        range_report: Any = None,
        refuse: Exception | None = None,
    ):
        if name is not self._MISSING:
            self.name = name
        self.result = {"status": "success"} if result is None else result
        self.report = {"gates": []} if report is None else report
        self.range_report = WORKED_RANGE_REPORT if range_report is None else range_report
        self.refuse = refuse
        self.calls: list[tuple[str, tuple, dict]] = []

    def set_solver(self, *args, **kwargs):
        self.calls.append(("set_solver", args, kwargs))
        if self.refuse is not None:
            raise self.refuse
        return {"status": "selected"}

    def simulate(self, *args, **kwargs):
        self.calls.append(("simulate", args, kwargs))
        return self.result

    def evaluate_gates(self, *args, **kwargs):
        self.calls.append(("evaluate_gates", args, kwargs))
        return self.report

    def range_competitiveness(self, *args, **kwargs):
        self.calls.append(("range_competitiveness", args, kwargs))
        return self.range_report

    def made(self, member: str) -> list[tuple[tuple, dict]]:
        return [(args, kwargs) for name, args, kwargs in self.calls if name == member]


NAMELESS = ScriptedProduct._MISSING


def write_registry(root: Path, solvers: dict[str, dict], domains: dict[str, dict] | None = None) -> None:
    """``root/registry``: one file per solver record and per domain schema."""
    for kind, records in (("solvers", solvers), ("domains", domains or {})):
        folder = root / "registry" / kind
        folder.mkdir(parents=True, exist_ok=True)
        for name, record in records.items():
            (folder / f"{name}.yaml").write_text(yaml.safe_dump(record, sort_keys=False), encoding="utf-8")
