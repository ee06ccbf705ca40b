"""Minimal host: the product class, the product facade with the gate mixin.

``Product`` is the product object that the command line, the agent tools and
the interactive save receive. The facade comes first among the bases, so its
``name``, ``targets`` and ``_vehicle`` are the ones the gate mixin sees.
"""

from __future__ import annotations

from nodrix_platform.core.designhub import DesignHub
from nodrix_platform.core.kpijudge import GatesMixin


class Product(DesignHub, GatesMixin):
    """A product twin: identity, targets, results and dispatch, with its gates."""
