"""Minimal host: the product class, the product facade with the gate mixin.

``Product`` is the product object that the command line, the agent tools and
the interactive save receive. The facade comes first among the bases, so its
``name``, ``targets`` and ``_vehicle`` are the ones the gate mixin sees.
"""
from __future__ import annotations

from nodrix_platform.core.designhub import DesignHub


class GatesMixin:
    """Placeholder for the gate evaluation mixin, until it is built.

    Its ``targets`` and ``name`` stand in for the facade's, which replace
    them in ``Product``.
    """

    @property
    def targets(self):
        return None

    @property
    def name(self):
        return None


class Product(DesignHub, GatesMixin):
    """A product twin: identity, targets, results and dispatch, with its gates."""
