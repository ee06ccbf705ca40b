"""Minimal host: the console style names of the command line."""

from __future__ import annotations

#: The bar in front of each status line of a command step.
STYLE_HEADER = "bold cyan"
