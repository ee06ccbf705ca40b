"""Pull progress aggregation over 1,000,000 recorded progress lines, and a
pull's output read on a terminal.

Feeds the cleaned lines of a long pull (twelve layers drawn as docker draws
them on a terminal: waiting, downloading with byte pairs, verifying,
completion, extracting) through `_LayerProgress.feed`, with and without a
layer plan, beside the same aggregation written in plain Python with the
module's own patterns. Prints lines per second and the ratio (median of
rounds taken in turn).

Then reads 16 MB of a child's output through one pull attempt (`_pull_once`,
on a pseudo-terminal where the platform has one), once in lines of 80 bytes
and once without any line end, beside the same output read bare: the child
on a terminal, read to its end in plain Python. Prints MB per second, each
case's ratio to the bare read, and the ratio of the case without line ends
to the case with them (near 1 when reading is linear in the output's size).

    .venv/bin/python bench/bench_imagewell_progress.py [lines] [megabytes]
"""

from __future__ import annotations

import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

from _timing import medians
from nodrix_platform.core import imagewell

ROUNDS = 5
LAYER_LINE = imagewell._LAYER_LINE
BYTES = imagewell._LayerProgress._BYTES
SCALE = imagewell._LayerProgress._SCALE
PERCENT = re.compile(r"(\d{1,3}(?:\.\d+)?)%")


def human(size: float) -> str:
    for unit, scale in (("GB", 1e9), ("MB", 1e6), ("kB", 1e3)):
        if size >= scale:
            return f"{size / scale:.4g}{unit}"
    return f"{size:.4g}B"


def recorded_lines(count: int) -> tuple[list[str], dict[str, int]]:
    sizes = {
        f"{i:02x}{'9f3c1ab7e2' if i % 2 else 'c04d5e6f70'}": 400_000 * 3 ** (i % 7) + 12_345 * i for i in range(12)
    }
    head = ["1.4.2: Pulling from nodrix/solver-aero"] + [f"{layer}: Pulling fs layer" for layer in sizes]
    head += [f"{layer}: Waiting" for layer in list(sizes)[1:]]
    tail = ["Digest: sha256:" + "5e" * 32, "Status: Downloaded newer image for nodrix/solver-aero:1.4.2"]
    per_layer = (count - len(head) - len(tail)) // len(sizes) - 5
    body = []
    for layer, total in sizes.items():
        for step in range(1, per_layer + 1):
            done = total * step // per_layer
            bar = "=" * (50 * step // per_layer)
            body.append(f"{layer}: Downloading [{bar:<50}]  {human(done)}/{human(total)}")
        body += [
            f"{layer}: Verifying Checksum",
            f"{layer}: Download complete",
            f"{layer}: Extracting [=======>      ]  {human(total // 3)}/{human(total)}",
            f"{layer}: Extracting [==============>]  {human(total)}/{human(total)}",
            f"{layer}: Pull complete",
        ]
    lines = head + body + tail
    return lines + lines[len(head) : len(head) + count - len(lines)], sizes


class PlainProgress:
    """The same aggregation in plain Python."""

    def __init__(self, *, layer_count=None, total_bytes=None, layer_ids=None):
        self._layers = {}
        self._shown = 0.0
        self._known_count = 0
        self._plan_layers = int(layer_count) if layer_count and layer_count > 0 else None
        self._plan_bytes = float(total_bytes) if total_bytes and total_bytes > 0 else None
        self._want_ids = layer_ids or frozenset()
        self._done_layers = set()

    def feed(self, line):
        match = LAYER_LINE.match(line)
        if not match:
            percent = plain_pull_percent(line)
            if percent is None:
                return None
            self._shown = max(self._shown, min(percent, 100.0 if self._plan_bytes is not None else 99.0))
            return self._shown
        layer_id = match.group(1)
        pair = BYTES.search(line)
        if pair:
            done = float(pair.group(1)) * SCALE.get(pair.group(2), 1)
            total = float(pair.group(3)) * SCALE.get(pair.group(4), 1)
            entry = self._layers.setdefault(layer_id, [0.0, 0.0])
            entry[0] = max(entry[0], done)
            entry[1] = max(entry[1], total)
        elif "complete" in line.lower():
            if layer_id in self._layers:
                self._layers[layer_id][0] = self._layers[layer_id][1]
            self._done_layers.add(layer_id)
        done_sum = sum(entry[0] for entry in self._layers.values())
        if self._plan_bytes is not None:
            self._shown = min(100 * done_sum / self._plan_bytes, 100.0)
            return self._shown
        known = [entry for entry in self._layers.values() if entry[1] > 0]
        if len(known) < 2 and not any(done < total for done, total in known):
            return None
        value = min(100 * done_sum / sum(total for _, total in known), 99.0)
        self._shown = value if len(known) > self._known_count else max(value, self._shown)
        self._known_count = len(known)
        return self._shown


def plain_pull_percent(line):
    found = PERCENT.search(line)
    if found:
        return min(float(found.group(1)), 100.0)
    pair = BYTES.search(line)
    if not pair:
        return None
    done = float(pair.group(1)) * SCALE.get(pair.group(2), 1)
    total = float(pair.group(3)) * SCALE.get(pair.group(4), 1)
    return min(100 * done / total, 100.0) if total > 0 else None


WRITER = """import sys
data = open(sys.argv[1], "rb").read()
for at in range(0, len(data), 65536):
    sys.stdout.buffer.write(data[at:at + 65536])
    sys.stdout.buffer.flush()
"""


def bare_read(argv: list[str]) -> None:
    """The child's output read to its end, as the attempt reads it: on a
    terminal where there is one, else on a pipe."""
    if imagewell._HAVE_PTY:
        import pty

        master, slave = pty.openpty()
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave, close_fds=True)
        os.close(slave)
        try:
            while os.read(master, 4096):
                pass
        except OSError:
            pass
        os.close(master)
    else:
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        while child.stdout.read(4096):
            pass
        child.stdout.close()
    child.wait()


def output_reading(megabytes: int) -> None:
    size = megabytes * 1_000_000
    outputs = {
        "in lines": (b"x" * 79 + b"\n") * (size // 80),
        "without line ends": b"x" * size,
    }
    print(
        f"A pull attempt reading {megabytes} MB of output "
        f"({'terminal' if imagewell._HAVE_PTY else 'pipe'}, median of {ROUNDS} rounds)"
    )
    took = {}
    with tempfile.TemporaryDirectory() as tmp:
        writer = Path(tmp) / "writer.py"
        writer.write_text(WRITER)
        for name, data in outputs.items():
            printed = Path(tmp) / "printed"
            printed.write_bytes(data)
            argv = [sys.executable, "-I", str(writer), str(printed)]

            def ours(argv=argv):
                assert imagewell._pull_once(argv, timeout=600, on_progress=None, echo=False).ok

            times = medians({"bare read": lambda argv=argv: bare_read(argv), "_pull_once": ours}, ROUNDS)
            t_bare, t_ours = times["bare read"], times["_pull_once"]
            took[name] = t_ours
            print(f"  {name}:")
            print(f"    bare read      : {megabytes / t_bare:12,.1f} MB/s")
            print(f"    _pull_once     : {megabytes / t_ours:12,.1f} MB/s")
            print(f"    ratio          : {t_ours / t_bare:12.2f}x")
    print(f"  without line ends / in lines: {took['without line ends'] / took['in lines']:.2f}x")


def main() -> None:
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 16
    lines, sizes = recorded_lines(count)
    plans = {
        "without a plan": {},
        "with a plan": {"layer_count": len(sizes), "total_bytes": sum(sizes.values()), "layer_ids": frozenset(sizes)},
    }
    print(f"_LayerProgress.feed over {len(lines):,} recorded progress lines (median of {ROUNDS} rounds)")
    for name, plan in plans.items():

        def ours(plan=plan):
            feed = imagewell._LayerProgress(**plan).feed
            return [feed(line) for line in lines]

        def bare(plan=plan):
            feed = PlainProgress(**plan).feed
            return [feed(line) for line in lines]

        assert ours() == bare()
        times = medians({"plain Python": bare, "_LayerProgress": ours}, ROUNDS)
        t_bare, t_ours = times["plain Python"], times["_LayerProgress"]
        print(f"  {name}:")
        print(f"    plain Python   : {len(lines) / t_bare:12,.0f} lines/s")
        print(f"    _LayerProgress : {len(lines) / t_ours:12,.0f} lines/s")
        print(f"    ratio          : {t_ours / t_bare:12.2f}x")
    output_reading(megabytes)


if __name__ == "__main__":
    main()
