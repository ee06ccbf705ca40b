"""Sample solver: a steady-state, deterministic estimate of a car's handling
in a named manoeuvre (lateral acceleration, yaw rate, body roll). It stands in
for a vehicle-dynamics solver so the sample workspace can run end to end; its
numbers are illustrative only.

Usage: dynamics_estimate.py CASE_YAML  (prints the result mapping as JSON)
"""

from __future__ import annotations

import json
import math
import sys
from pathlib import Path

import yaml

GRAVITY = 9.81  # m/s^2
# Path radius of each manoeuvre, in metres.
MANOEUVRES = {"skidpad": 40.0, "lane_change": 60.0, "sweeper": 120.0}
DEFAULTS = {
    "manoeuvre": "skidpad",
    "speed_kmh": 80.0,
    "mass": 1800.0,
    "cg_height_m": 0.5,
    "tyre_mu": 1.0,
    "roll_stiffness_nm_per_deg": 1500.0,
    "iterations": 50,
}


def estimate(case: dict) -> dict:
    inputs = {key: case.get(key, default) for key, default in DEFAULTS.items()}
    manoeuvre = str(inputs["manoeuvre"])
    if manoeuvre not in MANOEUVRES:
        raise SystemExit(f"unknown manoeuvre {manoeuvre!r}; known: {', '.join(MANOEUVRES)}")
    radius = MANOEUVRES[manoeuvre]
    requested = float(inputs["speed_kmh"]) / 3.6
    # The car holds the path only up to the tyres' grip; beyond it, speed is capped.
    speed = min(requested, math.sqrt(float(inputs["tyre_mu"]) * GRAVITY * radius))
    lateral = speed**2 / radius
    roll = float(inputs["mass"]) * lateral * float(inputs["cg_height_m"]) / float(inputs["roll_stiffness_nm_per_deg"])
    return {
        "status": "success",
        "converged": True,
        "manoeuvre": manoeuvre,
        "speed_kmh": round(speed * 3.6, 2),
        "lateral_g": round(lateral / GRAVITY, 4),
        "yaw_rate_dps": round(math.degrees(speed / radius), 3),
        "roll_angle_deg": round(roll, 3),
        "iterations_run": int(inputs["iterations"]),
        "parameters": {
            key: {"value": inputs[key], "override": inputs[key] != default, "default": default, "path": key}
            for key, default in DEFAULTS.items()
        },
        "assumptions": {"path_radius": {"value": radius, "unit": "m"}, "gravity": {"value": GRAVITY, "unit": "m/s^2"}},
    }


def main() -> None:
    case = yaml.safe_load(Path(sys.argv[1]).read_text(encoding="utf-8")) or {}
    print(json.dumps(estimate(case)))


if __name__ == "__main__":
    main()
