"""The one-step layer save every writer uses: the library's own bytes, the
file replaced whole (its mode and any link to it kept), the layer left clean
and as its file, and nothing changed when the write fails part-way."""

from __future__ import annotations

import os
import stat

import pytest
from pxr import Sdf, Tf

from full_disk import files_under, write_on_full_disk
from nodrix_platform import _common

TEXT = '#usda 1.0\n(\n    defaultPrim = "P"\n)\n\nover "P"\n{\n    double v = 1\n}\n'


def new_layer(path, args=None):
    layer = Sdf.Layer.CreateNew(str(path), args=args or {})
    prim = Sdf.CreatePrimInLayer(layer, "/P")
    Sdf.AttributeSpec(prim, "v", Sdf.ValueTypeNames.Double).default = 1.0
    layer.Save()
    return layer


def edit(layer, value=2.5):
    layer.GetAttributeAtPath("/P.v").default = value
    history = Sdf.AttributeSpec(layer.GetPrimAtPath("/P"), "h", Sdf.ValueTypeNames.StringArray)
    history.default = [f"line {i}" for i in range(50)]


def test_a_text_layer_is_saved_as_the_library_saves_it(tmp_path):
    ours, theirs = tmp_path / "ours.usda", tmp_path / "theirs.usda"
    for path in (ours, theirs):
        path.write_text(TEXT)
    layer, reference = Sdf.Layer.FindOrOpen(str(ours)), Sdf.Layer.FindOrOpen(str(theirs))
    for each in (layer, reference):
        edit(each)
    reference.Save()
    _common.save_layer(layer)
    assert ours.read_bytes() == theirs.read_bytes()
    assert Sdf.Layer.Find(str(ours)) == layer
    assert not layer.dirty
    assert layer.ExportToString().encode() == ours.read_bytes()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["ours.usda", "theirs.usda"]


def test_the_file_keeps_its_mode_and_the_link_to_it(tmp_path):
    real = tmp_path / "real"
    real.mkdir()
    target = real / "layer.usda"
    target.write_text(TEXT)
    target.chmod(0o640)
    link = tmp_path / "link.usda"
    link.symlink_to(target)
    layer = Sdf.Layer.FindOrOpen(str(link))
    edit(layer)
    _common.save_layer(layer)
    assert link.is_symlink()
    assert stat.S_IMODE(target.stat().st_mode) == 0o640
    assert Sdf.Layer.OpenAsAnonymous(str(target)).GetAttributeAtPath("/P.v").default == 2.5
    assert sorted(p.name for p in real.iterdir()) == ["layer.usda"]


@pytest.mark.parametrize(
    "name, args, cookie",
    [
        ("crate.usdc", None, b"PXR-USDC"),
        ("crate.usd", None, b"PXR-USDC"),
        ("text.usd", {"format": "usda"}, b"#usda"),
    ],
)
def test_other_formats_keep_their_encoding(tmp_path, name, args, cookie):
    path = tmp_path / name
    new_layer(path, args)
    layer = Sdf.Layer.FindOrOpen(str(path))
    edit(layer)
    _common.save_layer(layer)
    assert path.read_bytes().startswith(cookie)
    assert not layer.dirty
    assert Sdf.Layer.OpenAsAnonymous(str(path)).GetAttributeAtPath("/P.v").default == 2.5
    assert [p.name for p in tmp_path.iterdir()] == [name]


def test_a_layer_without_edits_is_not_written(tmp_path):
    path = tmp_path / "layer.usda"
    path.write_text(TEXT)
    before = path.stat()
    _common.save_layer(Sdf.Layer.FindOrOpen(str(path)))
    after = path.stat()
    assert (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns)


def test_a_layer_that_may_not_be_saved_is_refused_as_the_library_refuses_it(tmp_path):
    path = tmp_path / "layer.usda"
    path.write_text(TEXT)
    layer = Sdf.Layer.FindOrOpen(str(path))
    edit(layer)
    layer.SetPermissionToSave(False)
    with pytest.raises(Tf.ErrorException, match="saving not allowed"):
        _common.save_layer(layer)
    assert path.read_text() == TEXT
    assert not layer.dirty


def test_a_new_file_gets_the_usual_mode(tmp_path):
    umask = os.umask(0o022)
    os.umask(umask)
    path = tmp_path / "new.bin"
    _common.replace_file(path, b"data")
    assert path.read_bytes() == b"data"
    assert stat.S_IMODE(path.stat().st_mode) == 0o666 & ~umask


@pytest.mark.parametrize("name", ["layer.usda", "layer.usdc"])
def test_a_save_that_fails_part_way_changes_nothing(tmp_path, name):
    path = tmp_path / name
    new_layer(path)
    before = files_under(tmp_path)
    report = write_on_full_disk(
        "layer = Sdf.Layer.FindOrOpen(path)\n"
        "layer.GetAttributeAtPath('/P.v').default = 7.0\n"
        "Sdf.AttributeSpec(layer.GetPrimAtPath('/P'), 'h', Sdf.ValueTypeNames.StringArray).default = ['x' * 99]\n"
        "_common.save_layer(layer)",
        [path],
        path=path,
    )
    assert report["outcome"].startswith("raised")
    assert report["layers"] == [{"dirty": False, "as_file": True}]
    assert files_under(tmp_path) == before
