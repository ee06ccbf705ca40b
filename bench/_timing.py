"""Shared timing for the benchmarks: medians of rounds taken in turn, so a
machine that slows down or speeds up mid-run weighs on every contender alike."""

from __future__ import annotations

import statistics
import time
from collections.abc import Callable


def medians(
    contenders: dict[str, Callable[[], object]], rounds: int, reset: Callable[[], object] = lambda: None, calls: int = 1
) -> dict[str, float]:
    """Median seconds per contender of one sample: ``calls`` calls in a row
    (for work too short to time one call at a time); ``reset`` runs untimed
    before every sample."""
    samples: dict[str, list[float]] = {name: [] for name in contenders}
    order = list(contenders)
    for round_no in range(rounds):
        for name in order if round_no % 2 == 0 else reversed(order):
            contender = contenders[name]
            reset()
            start = time.perf_counter()
            for _ in range(calls):
                contender()
            samples[name].append(time.perf_counter() - start)
    return {name: statistics.median(times) for name, times in samples.items()}
