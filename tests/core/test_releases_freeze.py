"""Freezing a release: the file as pxr reads it back, refusals, the layer
capture, the source rule, the release time, and a version that a failed or
racing freeze never burns."""

from __future__ import annotations

import os
import subprocess
import sys
from datetime import UTC, datetime, timedelta, timezone
from pathlib import Path

import pytest
from pxr import Sdf, Usd

from nodrix_platform.core import releases, twinstage
from release_twins import DESIGN, product, set_layer_attr, workspace  # noqa: F401

WHEN = datetime(2026, 4, 19, 5, 10, 10, tzinfo=UTC)


def plain(value):
    return list(value) if hasattr(value, "__len__") and not isinstance(value, str) else value


def release_files(root: Path) -> list[str]:
    folder = root.parent / "releases"
    return sorted(p.name for p in folder.iterdir()) if folder.is_dir() else []


def test_release_file_holds_metadata_snapshot_and_layer_scopes(workspace):
    root = product(
        workspace,
        body='double nodrix:current:cd = 0.3\nstring nodrix:release:version = "forged"\n'
        'int[] gears = [1, 2]\nrel frame\ndef Scope "Child"\n{\n    double inner = 1\n}',
        layers={
            "design_intent": DESIGN,
            "twin": "double twin_only = 5",
            "prototype": "double nodrix:current:cd = 0.29",
        },
    )
    result = releases.freeze_release(root, "1.4.0-rc_2", "first cut", timestamp=WHEN)

    path = root.parent / "releases" / "1.4.0-rc_2.usda"
    assert result == {
        "status": "frozen",
        "version": "1.4.0-rc_2",
        "path": str(path),
        "source": str(root),
        "timestamp": "2026-04-19T05:10:10+00:00",
        "git_commit": None,
        "attributes_captured": 5,
        "layers_captured": ["design_intent", "prototype"],
    }
    assert list(result) == [
        "status",
        "version",
        "path",
        "source",
        "timestamp",
        "git_commit",
        "attributes_captured",
        "layers_captured",
    ]

    stage = Usd.Stage.Open(str(path))
    release = stage.GetDefaultPrim()
    assert release.GetPath() == "/car"
    assert release.GetTypeName() == "Xform"
    values = {a.GetName(): (str(a.GetTypeName()), plain(a.Get())) for a in release.GetAuthoredAttributes()}
    assert values == {
        "nodrix:release:version": ("string", "1.4.0-rc_2"),
        "nodrix:release:timestamp": ("string", "2026-04-19T05:10:10+00:00"),
        "nodrix:release:notes": ("string", "first cut"),
        "nodrix:release:source": ("string", str(Path("products", "car", "car.usda"))),
        "nodrix:release:validation_summary": ("string", "(no gate results recorded)"),
        "nodrix:release:layers": ("string[]", ["design_intent", "prototype"]),
        # The twin layer is composed into the snapshot but never captured as a layer.
        "nodrix:current:cd": ("double", 0.3),
        "gears": ("int[]", [1, 2]),
        "twin_only": ("double", 5.0),
        "nodrix:product:mass": ("double", 1850.0),
        "nodrix:product:segment": ("string", "D"),
    }
    assert release.GetAttribute("nodrix:product:mass").GetDocumentation() == "curb mass"
    assert release.GetAttribute("nodrix:current:cd").GetMetadata("documentation") is None
    assert not release.GetAuthoredRelationships()
    assert [c.GetName() for c in release.GetChildren()] == ["layers"]

    layers = stage.GetPrimAtPath("/car/layers")
    assert layers.IsDefined()
    assert layers.GetTypeName() == ""
    scopes = {c.GetName(): c for c in layers.GetChildren()}
    assert list(scopes) == ["design_intent", "prototype"]
    assert all(c.GetTypeName() == "Scope" for c in scopes.values())
    assert {a.GetName(): a.Get() for a in scopes["prototype"].GetAuthoredAttributes()} == {"nodrix:current:cd": 0.29}
    assert scopes["design_intent"].GetAttribute("nodrix:product:mass").GetDocumentation() == "curb mass"
    assert Sdf.Layer.OpenAsAnonymous(str(path)).defaultPrim == "car"


@pytest.mark.parametrize(
    "layers, captured, scopes",
    [
        ({"design_intent": DESIGN}, ["design_intent"], ["design_intent"]),
        ({}, [], None),
        # A layer holding the prim with nothing authored leaves an empty, unlisted scope;
        # one without the prim leaves none.
        ({"prototype": "", "manufacturing": None, "benchmark": DESIGN}, ["benchmark"], ["prototype", "benchmark"]),
        # Other sublayers are never captured.
        ({"twin": DESIGN, "session": DESIGN, "extra": DESIGN}, [], None),
    ],
)
def test_layer_capture(workspace, layers, captured, scopes):
    root = product(workspace, layers=layers)
    result = releases.freeze_release(root, "v1")
    assert result["layers_captured"] == captured
    stage = Usd.Stage.Open(result["path"])
    assert list(stage.GetDefaultPrim().GetAttribute("nodrix:release:layers").Get()) == captured
    holder = stage.GetPrimAtPath("/car/layers")
    assert (None if not holder else [c.GetName() for c in holder.GetChildren()]) == scopes


@pytest.mark.parametrize(
    "version, safe",
    [
        ("1.4.0-rc_2", "1.4.0-rc_2"),
        (" 2026-04-19 gate pass ", "2026-04-19_gate_pass"),
        ("rc/1:b", "rc_1_b"),
        ("\u00e9t\u00e9", "_t_"),
        ("__A..b--", "__A..b--"),
        ("\u3000x\u00a0", "x"),
        ("a\U0001f600\u00e9b", "a_b"),
        ("\ud800x", "_x"),
        ("", ""),
        (" \t\n", ""),
    ],
)
def test_sanitise_version(version, safe):
    assert releases._sanitise_version(version) == safe


@pytest.mark.parametrize(
    "call, argument",
    [
        (lambda root: releases.freeze_release(root, None), "version"),
        (lambda root: releases.freeze_release(root, b"1"), "version"),
        (lambda root: releases.freeze_release(root, "1", notes=None), "notes"),
        (lambda root: releases.freeze_release(root, "1", timestamp="2026-01-01"), "timestamp"),
        (lambda _root: releases._sanitise_version(1), "version"),
    ],
)
def test_arguments_of_another_kind_are_refused_before_any_step(workspace, call, argument):
    root = product(workspace)
    with pytest.raises(TypeError, match=f"Argument '{argument}' has incorrect type"):
        call(root)
    assert not (root.parent / "releases").exists()


@pytest.mark.parametrize(
    "version, message",
    [
        ("", "Invalid version: ''"),
        ("   ", "Invalid version: '   '"),
        ("\t\u2003", "Invalid version: '\\t\\u2003'"),
    ],
)
def test_invalid_version_is_refused_before_the_releases_folder(workspace, version, message):
    root = product(workspace)
    assert releases.freeze_release(root, version) == {"status": "error", "error": message}
    assert not (root.parent / "releases").exists()


def test_missing_root_and_root_without_default_prim(workspace):
    missing = workspace / "products" / "nowhere" / ".." / "gone.usda"
    assert releases.freeze_release(str(missing), "1") == {
        "status": "error",
        "error": f"Product USD not found: {workspace / 'products' / 'gone.usda'}",
    }
    assert not (workspace / "products" / "releases").exists()

    root = product(workspace, default_prim=False)
    assert releases.freeze_release(root, "1") == {"status": "error", "error": "Product USD has no default prim"}
    assert (root.parent / "releases").is_dir()
    assert release_files(root) == []


def test_second_freeze_of_a_version_is_refused_and_the_first_stays(workspace):
    root = product(workspace, layers={"design_intent": DESIGN})
    first = releases.freeze_release(root, "rc/1", "one")
    before = Path(first["path"]).read_bytes()
    set_layer_attr(root, "design_intent", "nodrix:product:mass", Sdf.ValueTypeNames.Double, 2000.0)

    again = releases.freeze_release(root, " rc:1 ", "two")
    assert again == {
        "status": "error",
        "error": f"Release rc_1 already exists at {first['path']}. Releases are immutable \u2014 create a new version.",
    }
    assert Path(first["path"]).read_bytes() == before
    assert release_files(root) == ["rc_1.usda"]


def test_a_dangling_link_holds_the_version(workspace):
    root = product(workspace)
    (root.parent / "releases").mkdir()
    (root.parent / "releases" / "1.usda").symlink_to(workspace / "elsewhere.usda")
    assert "already exists" in releases.freeze_release(root, "1")["error"]
    assert not (workspace / "elsewhere.usda").exists()


def test_source_is_workspace_relative_inside_it_and_absolute_outside(workspace, tmp_path, monkeypatch):
    inside = product(workspace)
    assert releases.freeze_release(inside, "1")["source"] == str(inside)
    assert releases.read_release(inside, "1")["metadata"]["source"] == str(Path("products", "car", "car.usda"))

    # A sibling folder whose name merely begins with the workspace's name is outside it.
    sibling = product(tmp_path / "ws-other")
    assert releases.read_release(sibling, "1") == {}
    releases.freeze_release(sibling, "1")
    assert releases.read_release(sibling, "1")["metadata"]["source"] == str(sibling)

    # The root's path is resolved; a relative workspace root never matches.
    link = tmp_path / "link.usda"
    link.symlink_to(inside)
    assert releases.freeze_release(link, "2")["source"] == str(inside)
    monkeypatch.setattr(releases, "workspace_root", lambda: Path("ws"))
    monkeypatch.chdir(tmp_path)
    releases.freeze_release(inside, "3")
    assert releases.read_release(inside, "3")["metadata"]["source"] == str(inside)


@pytest.mark.parametrize(
    "when, text",
    [
        (WHEN, "2026-04-19T05:10:10+00:00"),
        (datetime(2026, 4, 19, 5, 10, 10, 120), "2026-04-19T05:10:10.000120"),
        (datetime(987, 1, 2, 3, 4, 5, tzinfo=timezone(-timedelta(hours=3, minutes=30))), "0987-01-02T03:04:05-03:30"),
        (
            datetime(2026, 1, 1, tzinfo=timezone(timedelta(hours=5, minutes=45, seconds=30))),
            "2026-01-01T00:00:00+05:45",
        ),
        # Offsets with fractions of a second are cut towards zero, keeping their sign, as isoformat() does.
        (
            datetime(2026, 1, 1, tzinfo=timezone(-timedelta(hours=23, minutes=59, seconds=59.5))),
            "2026-01-01T00:00:00-23:59",
        ),
        (
            datetime(2026, 1, 1, tzinfo=timezone(timedelta(hours=23, minutes=59, seconds=59.5))),
            "2026-01-01T00:00:00+23:59",
        ),
        (datetime(2026, 1, 1, tzinfo=timezone(-timedelta(seconds=0.5))), "2026-01-01T00:00:00-00:00"),
        (datetime(2026, 1, 1, tzinfo=timezone(-timedelta(hours=5, seconds=30.25))), "2026-01-01T00:00:00-05:00"),
    ],
)
def test_given_time_is_stored_as_its_own_iso_text(workspace, when, text):
    result = releases.freeze_release(product(workspace), "1", timestamp=when)
    assert result["timestamp"] == text
    assert Usd.Stage.Open(result["path"]).GetDefaultPrim().GetAttribute("nodrix:release:timestamp").Get() == text


def test_default_time_is_now_in_utc(workspace):
    root = product(workspace)
    before = datetime.now(UTC)
    result = releases.freeze_release(root, "1")
    stamp = datetime.fromisoformat(result["timestamp"])
    assert result["timestamp"].endswith("+00:00")
    assert before <= stamp <= datetime.now(UTC)
    assert releases.read_release(root, "1")["metadata"]["timestamp"] == result["timestamp"]


def test_product_attribute_named_like_release_metadata_is_not_copied(workspace):
    root = product(
        workspace,
        body='string nodrix:release:version = "9.9"\nstring nodrix:release:extra = "x"',
        layers={"design_intent": 'string nodrix:release:notes = "forged"\ndouble k = 1'},
    )
    result = releases.freeze_release(root, "1.0", timestamp=WHEN)
    assert result["attributes_captured"] == 1
    record = releases.read_release(root, "1.0")
    assert record["metadata"]["version"] == "1.0"
    assert record["metadata"]["notes"] == ""
    assert record["layer_attributes"] == {"design_intent": {"k": 1.0}}


class FailingOnce:
    def __init__(self, real):
        self.real, self.calls = real, 0

    def __call__(self, stage, name):
        self.calls += 1
        if self.calls == 2:
            raise OSError("disk went away")
        return self.real(stage, name)


def test_freeze_failing_partway_leaves_no_file_and_a_retry_succeeds(workspace, monkeypatch):
    root = product(workspace, layers={"design_intent": DESIGN, "prototype": "double k = 1"})
    monkeypatch.setattr(twinstage, "_find_layer_by_name", FailingOnce(twinstage._find_layer_by_name))
    with pytest.raises(OSError, match="disk went away"):
        releases.freeze_release(root, "1")
    assert release_files(root) == []

    result = releases.freeze_release(root, "1")
    assert result["status"] == "frozen"
    assert result["layers_captured"] == ["design_intent", "prototype"]
    assert release_files(root) == ["1.usda"]


def test_target_bound_that_is_no_number_ends_the_freeze_without_a_file(workspace):
    root = product(
        workspace,
        layers={
            "design_intent": 'string nodrix:target:cd_max = "low"',
            "prototype": 'string[] resultsHistory = ["t|domain=aero|cd=0.3"]',
        },
    )
    with pytest.raises(ValueError, match=r"^could not convert string to float: 'low'$"):
        releases.freeze_release(root, "1")
    assert release_files(root) == []
    set_layer_attr(root, "design_intent", "nodrix:target:cd_max", Sdf.ValueTypeNames.String, "0.31")
    assert releases.freeze_release(root, "1")["status"] == "frozen"
    assert releases.read_release(root, "1")["metadata"]["validation_summary"] == "aero 1/1 pass"


def test_a_release_appearing_during_the_freeze_is_kept_and_the_freeze_refused(workspace, monkeypatch):
    root = product(workspace, layers={"design_intent": DESIGN})
    other = b"#usda 1.0\n"
    real = twinstage._find_layer_by_name

    def racing(stage, name):
        target = root.parent / "releases" / "1.usda"
        if not target.exists():
            target.write_bytes(other)
        return real(stage, name)

    monkeypatch.setattr(twinstage, "_find_layer_by_name", racing)
    result = releases.freeze_release(root, "1")
    assert result["status"] == "error"
    assert result["error"].startswith("Release 1 already exists at ")
    assert (root.parent / "releases" / "1.usda").read_bytes() == other
    assert release_files(root) == ["1.usda"]


RACER = """
import json, sys, time
from nodrix_platform.core import releases
start = float(sys.argv[2])
while time.time() < start:
    time.sleep(0.001)
print(json.dumps(releases.freeze_release(sys.argv[1], "race", sys.argv[3])))
"""


def test_racing_freezes_leave_one_release_and_clear_refusals(workspace, tmp_path):
    import json
    import time

    root = product(workspace, layers={"design_intent": DESIGN})
    script = tmp_path / "racer.py"
    script.write_text(RACER)
    start = time.time() + 3.0
    racers = [
        subprocess.Popen(
            [sys.executable, str(script), str(root), str(start), f"racer {i}"], stdout=subprocess.PIPE, text=True
        )
        for i in range(4)
    ]
    outcomes = [json.loads(racer.communicate(timeout=60)[0]) for racer in racers]

    frozen = [o for o in outcomes if o["status"] == "frozen"]
    refused = [o for o in outcomes if o["status"] == "error"]
    assert len(frozen) == 1
    assert len(refused) == 3
    assert all(o["error"].startswith("Release race already exists at ") for o in refused)
    assert release_files(root) == ["race.usda"]
    winner = outcomes.index(frozen[0])
    assert releases.read_release(root, "race")["metadata"]["notes"] == f"racer {winner}"
    assert not list((root.parent / "releases").glob(".*"))


class RefusingOpen:
    """`os` as the module binds it, with file creation failing."""

    def __getattr__(self, name):
        return getattr(os, name)

    @staticmethod
    def open(*_args, **_kwargs):
        raise PermissionError(13, "Permission denied")


def test_release_file_that_cannot_be_created_is_a_refusal(workspace, monkeypatch):
    root = product(workspace)
    monkeypatch.setattr(releases, "os", RefusingOpen())
    path = root.parent / "releases" / "1.usda"
    assert releases.freeze_release(root, "1") == {
        "status": "error",
        "error": f"Could not create release layer at {path}",
    }
    assert release_files(root) == []
