"""Product objects for the gate tests: the members the gates read, given outright."""

from __future__ import annotations

from nodrix_platform.core.kpijudge import GatesMixin


class Judged(GatesMixin):
    """Targets, flat attributes and KPI directions as given; counts the direction lookups."""

    def __init__(self, targets, vehicle=None, directions=None, name="suv"):
        self._targets = targets
        self._vehicle = {} if vehicle is None else vehicle
        self.directions = directions or {}
        self.direction_calls = 0
        self._name = name

    @property
    def targets(self):
        return self._targets

    @property
    def name(self):
        return self._name

    def _kpi_directions(self):
        self.direction_calls += 1
        return self.directions


def ok(**kpis):
    """An accepted domain result holding `kpis`."""
    return {"status": "success", **kpis}
