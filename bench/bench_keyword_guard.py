"""The keyword guard in front of every function the modules expose.

Times one small function of ours called with its arguments by position and by
keyword, behind the guard and as a copy with nothing in front of it (made after
the module's guard ran), and prints the ratio of each pair: what the guard adds
to a call without keywords and to one with a keyword.
"""

from __future__ import annotations

from _timing import medians
from nodrix_platform import _common

CALLS = 20000
ROUNDS = 41


def main() -> None:
    guarded, bare = _common.keyword_probe, _common.unguarded_keyword_probe()
    assert guarded(1, b=2) == bare(1, b=2) == 3
    times = medians(
        {
            "bare, by position": lambda: bare(1, 2),
            "guarded, by position": lambda: guarded(1, 2),
            "bare, by keyword": lambda: bare(1, b=2),
            "guarded, by keyword": lambda: guarded(1, b=2),
        },
        ROUNDS,
        calls=CALLS,
    )
    print(f"a two-argument function of ours, {CALLS} calls (median of {ROUNDS}), ns a call")
    for name, seconds in times.items():
        print(f"  {name:22}: {seconds / CALLS * 1e9:8.1f}")
    for kind in ("by position", "by keyword"):
        print(f"  ratio, {kind:14}: {times[f'guarded, {kind}'] / times[f'bare, {kind}']:8.2f}x")


if __name__ == "__main__":
    main()
