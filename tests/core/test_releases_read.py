"""Listing and reading releases back."""

from __future__ import annotations

import json
import os
import subprocess
import sys
from datetime import UTC, datetime, timedelta, timezone
from pathlib import Path

import pytest
from pxr import Gf, Sdf, Tf, UsdUtils

from nodrix_platform.core import releases
from release_twins import DESIGN, product, workspace  # noqa: F401

WHEN = datetime(2026, 4, 19, 5, 10, 10, tzinfo=UTC)


def versions(root):
    return [meta["version"] for meta in releases.list_releases(root)]


def test_never_frozen(workspace):
    root = product(workspace)
    assert releases.list_releases(root) == []
    assert releases.read_release(root, "1") == {}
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
    releases.freeze_release(
        zoned, "earlier-instant", timestamp=datetime(2026, 1, 1, 10, tzinfo=timezone(timedelta(hours=5)))
    )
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

    assert releases.list_releases(root) == [
        {
            "version": "1.0",
            "timestamp": "2026-04-19T05:10:10+00:00",
            "notes": "",
            "git_commit": None,
            "source": str(Path("products", "car", "car.usda")),
            "validation_summary": "(no gate results recorded)",
            "layers": ["design_intent"],
            "path": str(folder / "1.0.usda"),
        }
    ]
    assert list(releases.list_releases(root)[0]) == [
        "version",
        "timestamp",
        "notes",
        "git_commit",
        "source",
        "validation_summary",
        "layers",
        "path",
    ]
    assert releases._read_release_metadata(folder / "0-stray.usda") == {}
    assert "path" not in releases._read_release_metadata(str(folder / "1.0.usda"))


def test_read_release_whole(workspace):
    root = product(
        workspace,
        body="double nodrix:current:cd = 0.3\nbool flag = true",
        layers={"design_intent": DESIGN, "prototype": ""},
    )
    releases.freeze_release(root, " v 1 ", "notes", timestamp=WHEN)

    record = releases.read_release(root, "  v 1")
    assert list(record) == ["metadata", "attributes", "layer_attributes"]
    assert record["metadata"]["version"] == "v_1"
    assert record["metadata"]["path"].endswith("v_1.usda")
    assert record["attributes"] == {
        "flag": True,
        "nodrix:current:cd": 0.3,
        "nodrix:product:mass": 1850.0,
        "nodrix:product:segment": "D",
    }
    # The empty scope of the prototype layer reads as an empty mapping; the metadata does not list it.
    assert record["layer_attributes"] == {
        "design_intent": {"nodrix:product:mass": 1850.0, "nodrix:product:segment": "D"},
        "prototype": {},
    }
    assert record["metadata"]["layers"] == ["design_intent"]
    assert releases.read_release(root, "v_2") == {}


def test_release_file_without_default_prim_reads_as_its_path(workspace):
    root = product(workspace)
    folder = root.parent / "releases"
    folder.mkdir()
    (folder / "odd.usda").write_text('#usda 1.0\n\ndef Xform "car"\n{\n    double k = 1\n}\n')
    assert releases.read_release(root, "odd") == {
        "metadata": {"path": str(folder / "odd.usda")},
        "attributes": {},
        "layer_attributes": {},
    }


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
CHILD_START = """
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
"""

NOT_REGULAR_CHILD = (
    CHILD_START
    + """
read = {version: error_of(lambda: releases.read_release(root, version)) for version in ("x", "d", "bad")}
metadata = error_of(lambda: releases._read_release_metadata(folder / "x.usda"))
(folder / "bad.usda").unlink()
print(json.dumps({"read": read, "metadata": metadata,
                  "listed": [meta["path"] for meta in releases.list_releases(root)]}))
"""
)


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

    child = subprocess.run(
        [sys.executable, "-c", NOT_REGULAR_CHILD, str(root)], capture_output=True, text=True, timeout=60
    )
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


def hand_made_release(folder: Path, version: str, body: str = "", *, layer: str = "", prim: str = "") -> Path:
    """A release file written by hand in `folder`: its version, a timestamp and `body` on the release prim;
    `layer` and `prim` are metadata of the layer and of the prim."""
    folder.mkdir(exist_ok=True)
    path = folder / f"{version}.usda"
    path.write_text(
        f'#usda 1.0\n(\n    defaultPrim = "car"\n    {layer}\n)\n\ndef Xform "car" (\n    {prim}\n)\n{{\n'
        f'    string nodrix:release:version = "{version}"\n'
        f'    string nodrix:release:timestamp = "2026-05-01"\n    {body}\n}}\n'
    )
    return path


@pytest.mark.parametrize(
    "layers, names",
    [
        ("double nodrix:release:layers = 1.5", ["1.5"]),
        ('string nodrix:release:layers = "design_intent"', ["design_intent"]),
        ('token nodrix:release:layers = "prototype"', ["prototype"]),
        ("asset nodrix:release:layers = @./design_intent.usda@", [str(Sdf.AssetPath("./design_intent.usda"))]),
        ("double3 nodrix:release:layers = (1, 2, 3)", [str(Gf.Vec3d(1, 2, 3))]),
        ("double[] nodrix:release:layers = [1, 2.5]", ["1.0", "2.5"]),
        ('token[] nodrix:release:layers = ["a", "b"]', ["a", "b"]),
        ("string[] nodrix:release:layers = []", []),
        ("double nodrix:release:layers", []),
    ],
)
def test_a_layer_list_of_another_kind_reads_as_a_list_of_texts(workspace, layers, names):
    root = product(workspace)
    releases.freeze_release(root, "1.0", timestamp=WHEN)
    hand_made_release(root.parent / "releases", "odd", layers)

    listed = releases.list_releases(root)
    assert [(meta["version"], meta["layers"]) for meta in listed] == [("1.0", []), ("odd", names)]
    assert releases.read_release(root, "odd")["metadata"]["layers"] == names
    assert releases.diff_releases(root, "1.0", "odd")["b"]["layers"] == names


# A child process again: before the check, the stage's open of what a release
# names blocked on a FIFO for ever.
NAMED_CHILD = (
    CHILD_START
    + """
def listed():
    return [meta["version"] for meta in releases.list_releases(root)]

outcome = {"read": {version: error_of(lambda: releases.read_release(root, version)) for version in sys.argv[2:]},
           "list": error_of(listed)}
for version in sys.argv[2:]:
    (folder / f"{version}.usda").unlink()
outcome["listed"] = listed()
print(json.dumps(outcome))
"""
)


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="needs FIFOs")
def test_a_release_naming_what_is_no_regular_file_fails_at_once(workspace):
    root = product(workspace)
    releases.freeze_release(root, "1.0", timestamp=WHEN)
    folder = root.parent / "releases"
    named = root.parent / "named"
    named.mkdir()
    os.mkfifo(named / "pipe")
    # FIFOs the library would open for a path with format arguments, and as a package.
    os.mkfifo(named / "planted.usda")
    os.mkfifo(named / "planted.usdz")
    (named / "dir.usda").mkdir()
    (named / "pipe-link.usda").symlink_to(named / "pipe")
    (named / "mid.usda").write_text("#usda 1.0\n(\n    subLayers = [@./pipe@]\n)\n")
    (named / "values.usda").write_text('#usda 1.0\n\nover "car"\n{\n    double k = 2\n}\n')
    # Regular files named by a release (and a missing one) read as before.
    hand_made_release(folder, "named-files", layer="subLayers = [@../named/values.usda@, @./missing.usda@]")
    assert releases.read_release(root, "named-files")["attributes"] == {"k": 2.0}

    naming = {
        "sublayer": {"layer": "subLayers = [@../named/pipe@]"},
        "reference": {"prim": "prepend references = @../named/pipe@"},
        "payload": {"prim": "payload = @../named/pipe@"},
        "directory": {"layer": "subLayers = [@../named/dir.usda@]"},
        "link": {"layer": "subLayers = [@../named/pipe-link.usda@]"},
        "nested": {"layer": "subLayers = [@../named/mid.usda@]"},
        "format-sublayer": {"layer": "subLayers = [@../named/planted.usda:SDF_FORMAT_ARGS:mode=x@]"},
        "format-reference": {"prim": "prepend references = @../named/planted.usda:SDF_FORMAT_ARGS:mode=x@"},
        "package": {"layer": "subLayers = [@../named/planted.usdz[inner.usda]@]"},
    }
    for version, metadata in naming.items():
        hand_made_release(folder, version, **metadata)

    child = subprocess.run(
        [sys.executable, "-c", NAMED_CHILD, str(root), *naming], capture_output=True, text=True, timeout=60
    )
    assert child.returncode == 0, child.stderr
    outcome = json.loads(child.stdout)
    # Each fails as an unreadable release does, in reading and in listing.
    assert outcome["read"] == dict.fromkeys(naming, "pxr.Tf.ErrorException")
    assert outcome["list"] == "pxr.Tf.ErrorException"
    assert outcome["listed"] == ["1.0", "named-files"]


def test_a_layer_in_a_package_reads_from_the_package_file(workspace):
    root = product(workspace)
    named = root.parent / "named"
    named.mkdir()
    (named / "inner.usda").write_text('#usda 1.0\n\nover "car"\n{\n    double p = 3\n}\n')
    assert UsdUtils.CreateNewUsdzPackage(str(named / "inner.usda"), str(named / "values.usdz"))
    # The library reads the package's layer from the package file: nothing on disk under the whole path counts.
    (named / "values.usdz[inner.usda]").mkdir()
    packaged = "../named/values.usdz[inner.usda]"
    hand_made_release(
        root.parent / "releases", "packaged", layer=f"subLayers = [@{packaged}@, @{packaged}:SDF_FORMAT_ARGS:a=b@]"
    )
    assert releases.read_release(root, "packaged")["attributes"] == {"p": 3.0}
    assert versions(root) == ["packaged"]
