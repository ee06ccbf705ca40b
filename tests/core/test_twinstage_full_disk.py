"""Every twin writer on a full disk: the save fails part-way, the call raises,
every file of the product stays byte for byte as it was (no half-written
layer, no temporary file beside it), and the layer the process holds has no
unsaved edits left."""

from __future__ import annotations

import pytest

from full_disk import files_under, write_on_full_disk
from twin_workspace import AERO, write_registry, write_workspace_product

HISTORY = 'string[] resultsHistory = ["2026-01-01T00:00:00+00:00|domain=aero|cd=0.300000|run=000000000001"]'
PEER_LINE = "2026-02-01T00:00:00+00:00|domain=aero|cd=0.290000|run=000000000002"
SMALL_PEER = "#usda 1.0\n"
BIG_PEER = (
    '#usda 1.0\n\nover "car"\n{\n    double nodrix:current:drag = 0.31\n    double nodrix:current:lift = 0.02\n}\n'
)

# The call, and the layer (by stem; None for the root) it saves.
WRITERS = {
    "results save": ('twinstage.write_domain_results(usda, "aero", {"cd": 0.28, "cl": -0.05})', "prototype"),
    "design-intent save": (
        'twinstage.write_domain_results(usda, "aero", {"cd": 0.28, "cl": -0.05}, save_target="design_intent")',
        "design_intent",
    ),
    "baseline tag": ('twinstage.tag_baseline(usda, "aero", {"cd": 0.28})', "prototype"),
    "history import": (f"twinstage.import_history_entries(usda, [{PEER_LINE!r}])", "prototype"),
    "history wipe": ("twinstage.clean_history(usda, 0)", "prototype"),
    "history age clean": ("twinstage.clean_history(usda, 1)", "prototype"),
    "layer order": ("twinstage.ensure_canonical_layer_order(usda)", None),
    "layer import, root save": (f"twinstage.import_layer_weaker(usda, 'peer', {SMALL_PEER!r})", None),
    "layer import, peer file": (f"twinstage.import_layer_weaker(usda, 'peer', {BIG_PEER!r})", None),
}


@pytest.fixture
def product(tmp_path, monkeypatch):
    monkeypatch.setenv("NODRIX_ROOT", str(tmp_path))
    write_registry(tmp_path, {"aero": AERO})
    # Out of the canonical order, so the reorder has work to do; the peer's
    # file already holds the small text, so only the root save can fail there.
    usda = write_workspace_product(
        tmp_path, layers={"design_intent": "", "prototype": HISTORY + "\n    double x = 1", "benchmark": ""}
    )
    imported = usda.parent / "layers" / "imported"
    imported.mkdir()
    (imported / "peer.usda").write_text(SMALL_PEER)
    return usda


@pytest.mark.parametrize("writer", WRITERS)
def test_a_save_that_fails_part_way_changes_no_file(product, writer):
    call, stem = WRITERS[writer]
    saved = product if stem is None else product.parent / "layers" / f"{stem}.usda"
    before = files_under(product.parent)
    report = write_on_full_disk(call, [saved], usda=product)
    assert report["outcome"].startswith("raised")
    assert files_under(product.parent) == before
    assert report["layers"] == [{"dirty": False, "as_file": True}]
