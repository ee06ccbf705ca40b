"""Listing and reading releases back."""
from __future__ import annotations

import json
import os
import subprocess
import sys
from datetime import datetime, timedelta, timezone, UTC
from pathlib import Path

import pytest
from pxr import Tf

from nodrix_platform.core import releases
from release_twins import DESIGN, product, workspace  # noqa: F401

WHEN = datetime(2026, 4, 19, 5, 10, 10, tzinfo=UTC)


def versions(root):
    return [meta["version"] for meta in releases.list_releases(root)]


def test_never_frozen(workspace):
    root = product(workspace)
    assert releases.list_releases(root) == [] and releases.read_release(root, "1") == {}
    (root.parent / "releases").mkdir()
    assert releases.list_releases(str(root)) == []


def test_list_is_in_timestamp_order_then_file_name_order(workspace):
    root = product(workspace)
    for version in ("b", "a", "c"):
        releases.freeze_release(root, version)
    assert versions(root) == ["b", "a", "c"]

    same = product(workspace, "same")
    for version in ("z", "y", "x"):
        releases.freeze_release(same, version, timestamp=WHEN)
    assert versions(same) == ["x", "y", "z"]

    # Offsets sort by their text, not by the instant they name.
    zoned = product(workspace, "zoned")
    releases.freeze_release(zoned, "later-instant", timestamp=datetime(2026, 1, 1, 9, tzinfo=UTC))
    releases.freeze_release(zoned, "earlier-instant",
                            timestamp=datetime(2026, 1, 1, 10, tzinfo=timezone(timedelta(hours=5))))
    assert versions(zoned) == ["later-instant", "earlier-instant"]


def test_list_metadata_and_what_it_leaves_out(workspace):
    root = product(workspace, layers={"design_intent": DESIGN, "prototype": ""})
    releases.freeze_release(root, "1.0", timestamp=WHEN)
    folder = root.parent / "releases"
    # Not releases: a USD file without default prim, other endings, a freeze's leftover temporary file.
    (folder / "0-stray.usda").write_text('#usda 1.0\n\ndef Xform "x"\n{\n}\n')
    (folder / "notes.txt").write_text("not usd")
    (folder / "1.0.usda.bak").write_text("not usd")
    (folder / ".1.0.usda.0123456789ab.tmp").write_text("not usd")

    assert releases.list_releases(root) == [{
        "version": "1.0", "timestamp": "2026-04-19T05:10:10+00:00", "notes": "", "git_commit": None,
        "source": str(Path("products", "car", "car.usda")), "validation_summary": "(no gate results recorded)",
        "layers": ["design_intent"], "path": str(folder / "1.0.usda"),
    }]
    assert list(releases.list_releases(root)[0]) == ["version", "timestamp", "notes", "git_commit", "source",
                                                     "validation_summary", "layers", "path"]
    assert releases._read_release_metadata(folder / "0-stray.usda") == {}
    assert "path" not in releases._read_release_metadata(str(folder / "1.0.usda"))


def test_read_release_whole(workspace):
    root = product(workspace, body="double nodrix:current:cd = 0.3\nbool flag = true",
                   layers={"design_intent": DESIGN, "prototype": ""})
    releases.freeze_release(root, " v 1 ", "notes", timestamp=WHEN)

    record = releases.read_release(root, "  v 1")
    assert list(record) == ["metadata", "attributes", "layer_attributes"]
    assert record["metadata"]["version"] == "v_1" and record["metadata"]["path"].endswith("v_1.usda")
    assert record["attributes"] == {"flag": True, "nodrix:current:cd": 0.3, "nodrix:product:mass": 1850.0,
                                    "nodrix:product:segment": "D"}
    # The empty scope of the prototype layer reads as an empty mapping; the metadata does not list it.
    assert record["layer_attributes"] == {"design_intent": {"nodrix:product:mass": 1850.0,
                                                            "nodrix:product:segment": "D"},
                                          "prototype": {}}
    assert record["metadata"]["layers"] == ["design_intent"]
    assert releases.read_release(root, "v_2") == {}


def test_release_file_without_default_prim_reads_as_its_path(workspace):
    root = product(workspace)
    folder = root.parent / "releases"
    folder.mkdir()
    (folder / "odd.usda").write_text('#usda 1.0\n\ndef Xform "car"\n{\n    double k = 1\n}\n')
    assert releases.read_release(root, "odd") == {
        "metadata": {"path": str(folder / "odd.usda")}, "attributes": {}, "layer_attributes": {}}


def test_unreadable_release_file_raises(workspace):
    root = product(workspace)
    (root.parent / "releases").mkdir()
    (root.parent / "releases" / "bad.usda").write_text("this is no usd")
    with pytest.raises(Tf.ErrorException):
        releases.list_releases(root)
    with pytest.raises(Tf.ErrorException):
        releases.read_release(root, "bad")


# Run in a child process: an open that blocks on a FIFO cannot be interrupted
# from the test's own process; the time-out ends the child instead.
NOT_REGULAR_CHILD = """
import json, sys
from pathlib import Path
from nodrix_platform.core import releases

root = Path(sys.argv[1])
folder = root.parent / "releases"

def error_of(call):
    try:
        call()
    except Exception as error:
        return type(error).__module__ + "." + type(error).__qualname__
    return None

read = {version: error_of(lambda: releases.read_release(root, version)) for version in ("x", "d", "bad")}
metadata = error_of(lambda: releases._read_release_metadata(folder / "x.usda"))
(folder / "bad.usda").unlink()
print(json.dumps({"read": read, "metadata": metadata,
                  "listed": [meta["path"] for meta in releases.list_releases(root)]}))
"""


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="needs FIFOs")
def test_release_names_that_are_no_regular_file(workspace):
    root = product(workspace)
    releases.freeze_release(root, "1.0", timestamp=WHEN)
    folder = root.parent / "releases"
    os.mkfifo(folder / "x.usda")
    (folder / "d.usda").mkdir()
    (folder / "fifo-link.usda").symlink_to(folder / "x.usda")
    (folder / "linked.usda").symlink_to(folder / "1.0.usda")
    (folder / "bad.usda").write_text("this is no usd")

    child = subprocess.run([sys.executable, "-c", NOT_REGULAR_CHILD, str(root)], capture_output=True, text=True,
                           timeout=60)
    assert child.returncode == 0, child.stderr
    outcome = json.loads(child.stdout)
    # Reading one fails at once, as reading an unreadable release does.
    unreadable = outcome["read"]["bad"]
    assert unreadable == "pxr.Tf.ErrorException"
    assert outcome["read"] == {"x": unreadable, "d": unreadable, "bad": unreadable}
    assert outcome["metadata"] == unreadable
    # The listing considers regular files alone; a link to a release is one.
    assert outcome["listed"] == [str(folder / "1.0.usda"), str(folder / "linked.usda")]


def test_version_of_another_kind_is_refused(workspace):
    with pytest.raises(TypeError, match="Argument 'version' has incorrect type"):
        releases.read_release(product(workspace), 1)
