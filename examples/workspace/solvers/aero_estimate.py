"""Sample solver: a rough, deterministic estimate of a car's drag, lift and
pitching moment from a few design parameters. It stands in for a CFD solver
so the sample workspace can run end to end; its numbers are illustrative only.

Usage: aero_estimate.py CASE_YAML  (prints the result mapping as JSON)
"""

from __future__ import annotations

import json
import sys
from pathlib import Path

import yaml

AIR_DENSITY = 1.225  # kg/m^3, sea level
DEFAULTS = {"reference_area_m2": 2.3, "ride_height_mm": 140.0, "wheelbase_m": 2.9, "speed_kmh": 120.0, "timesteps": 500}


# Other names the platform may give an input: the product's frontal area is the
# reference area, and a step count may come as iterations.
ALIASES = {"reference_area_m2": "frontal_area", "timesteps": "iterations"}


def read_inputs(case: dict) -> dict:
    inputs = {}
    for key, default in DEFAULTS.items():
        names = (key, ALIASES[key]) if key in ALIASES else (key,)
        inputs[key] = next((case[name] for name in names if name in case), default)
    return inputs


def estimate(case: dict) -> dict:
    inputs = read_inputs(case)
    area = float(inputs["reference_area_m2"])
    ride = float(inputs["ride_height_mm"])
    wheelbase = float(inputs["wheelbase_m"])
    speed = float(inputs["speed_kmh"]) / 3.6
    # A low, long body drags less; each term is a crude sensitivity, not physics.
    cd = 0.27 + 0.0004 * (ride - 120.0) - 0.02 * (wheelbase - 2.7) + 0.01 * (area - 2.2)
    cl = -0.05 + 0.002 * (ride - 140.0)
    cm = 0.25 * cl - 0.01
    drag = 0.5 * AIR_DENSITY * speed**2 * cd * area
    return {
        "status": "success",
        "converged": True,
        "cd": round(cd, 4),
        "cl": round(cl, 4),
        "cm": round(cm, 4),
        "drag_force_n": round(drag, 1),
        "timesteps_run": int(inputs["timesteps"]),
        "parameters": {
            key: {"value": inputs[key], "override": inputs[key] != default, "default": default, "path": key}
            for key, default in DEFAULTS.items()
        },
        "assumptions": {
            "air_density": {"value": AIR_DENSITY, "unit": "kg/m^3"},
            "flow": {"value": "steady, incompressible", "unit": ""},
        },
    }


def main() -> None:
    case = yaml.safe_load(Path(sys.argv[1]).read_text(encoding="utf-8")) or {}
    print(json.dumps(estimate(case)))


if __name__ == "__main__":
    main()
