"""History reading and cleaning on 100,000 lines.

Prints, for each operation, our time beside the bare cost of the same work:
- load_product_history against the bare read of the lines (opening the stage
  and listing the prototype layer's lines) and against a plain-Python parser
  and sort on top of that read;
- clean_history(90) against the bare read, filter and write-back of the kept
  lines (the same read, a plain-Python dedupe and date filter, the kept lines
  set back and the layer saved).
Medians of several runs, each on a fresh copy of the product.

    .venv/bin/python bench/bench_twinstage_history.py [lines]
"""

import random
import shutil
import sys
import tempfile
from datetime import UTC, datetime, timedelta, timezone
from pathlib import Path

from pxr import Sdf, Usd

from _timing import medians
from nodrix_platform.core import twinstage

RUNS = 5


def history_lines(count):
    rng = random.Random(7)
    now = datetime.now(UTC)
    lines = []
    for i in range(count):
        when = now - timedelta(days=rng.uniform(0, 365), microseconds=rng.randrange(1, 10**6))
        local = when.astimezone(timezone(timedelta(hours=2)))
        stamp = when.isoformat() if i % 50 else when.strftime("%Y%m%dT%H%M%S")
        lines.append(
            f"{stamp}|domain=aero|local={local.isoformat()}|tz=Europe/Berlin|cd={rng.uniform(0.2, 0.4):.6f}"
            f"|cl={rng.uniform(-0.1, 0.1):.6f}|solver=demo|override_steps=400|run={rng.getrandbits(48):012x}"
        )
        if i % 20 == 0:
            lines.append(lines[-1])  # an exact repeat for the clean to drop
    return lines[:count]


def write_product(directory, lines):
    product = directory / "car"
    (product / "layers").mkdir(parents=True)
    root = Sdf.Layer.CreateNew(str(product / "car.usda"))
    root.subLayerPaths.append("layers/prototype.usda")
    Sdf.PrimSpec(root, "car", Sdf.SpecifierDef, "Xform")
    root.defaultPrim = "car"
    root.Save()
    layer = Sdf.Layer.CreateNew(str(product / "layers" / "prototype.usda"))
    prim = Sdf.PrimSpec(layer, "car", Sdf.SpecifierOver)
    Sdf.AttributeSpec(prim, "resultsHistory", Sdf.ValueTypeNames.StringArray).default = lines
    layer.Save()
    return product / "car.usda"


def read_lines(root):
    stage = Usd.Stage.Open(str(root))
    layer = twinstage._find_layer_by_name(stage, "prototype")
    history = layer.GetPrimAtPath(stage.GetDefaultPrim().GetPath()).attributes["resultsHistory"]
    return layer, history, list(history.default)


def python_parse_and_sort(root):
    _, _, lines = read_lines(root)
    records = []
    for line in lines:
        parts = line.split("|")
        record = {"raw": line, "timestamp": parts[0]}
        for part in parts[1:]:
            if "=" not in part:
                continue
            key, value = part.split("=", 1)
            try:
                record[key.lower()] = float(value)
            except ValueError:
                record[key.lower()] = value
            if key.lower() == "domain":
                record["type"] = "simulated:" + value
        records.append(record)

    def order(record):
        try:
            return datetime.fromisoformat(record["timestamp"]).replace(tzinfo=None)
        except ValueError:
            return datetime.min

    records.sort(key=order)
    return records


def python_clean(root, keep_days=90):
    layer, history, lines = read_lines(root)
    cutoff = (datetime.now(UTC) - timedelta(days=keep_days)).date().isoformat()
    seen, kept = set(), []
    for line in lines:
        if line in seen:
            continue
        seen.add(line)
        date = line[:10] if line[4:5] == "-" else f"{line[:4]}-{line[4:6]}-{line[6:8]}"
        if date >= cutoff:
            kept.append(line)
    history.default = kept
    layer.Save()


def floor_read(root):
    read_lines(root)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    lines = history_lines(count)
    with tempfile.TemporaryDirectory() as tmp:
        master = Path(tmp) / "master"
        master.mkdir()
        write_product(master, lines)

        copy = Path(tmp) / "run"
        root = copy / "car" / "car.usda"

        def fresh():
            shutil.rmtree(copy, ignore_errors=True)
            shutil.copytree(master, copy)

        fresh()
        assert len(twinstage.load_product_history(root)) == count
        print(f"{count} history lines, median of {RUNS} runs")

        times = medians(
            {
                "ours": lambda: twinstage.load_product_history(root),
                "read": lambda: floor_read(root),
                "python": lambda: python_parse_and_sort(root),
            },
            RUNS,
            reset=fresh,
        )
        print(
            f"load_product_history     ours {times['ours']:7.3f} s"
            f" | bare read {times['read']:7.3f} s (x{times['ours'] / times['read']:5.2f}, goal <= 2.4)"
            f" | plain Python {times['python']:7.3f} s ({times['python'] / times['ours']:5.2f}x faster, goal >= 4.5)"
        )

        times = medians(
            {"ours": lambda: twinstage.clean_history(root, 90), "bare": lambda: python_clean(root)}, RUNS, reset=fresh
        )
        print(
            f"clean_history (90 days)  ours {times['ours']:7.3f} s"
            f" | bare read, filter and write-back {times['bare']:7.3f} s"
            f" (x{times['ours'] / times['bare']:5.2f}, goal <= 1.15)"
        )


if __name__ == "__main__":
    main()
