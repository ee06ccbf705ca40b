"""The facts a model is given of a release, and their JSON text."""

from __future__ import annotations

import json

import pytest
from pxr import Gf, Sdf, Vt

from certification_models import clean_llm_environment, release, workspace  # noqa: F401 (fixtures)
from nodrix_platform.core import certification

METADATA_KEYS = ["version", "timestamp", "notes", "git_commit", "source", "validation_summary", "layers_captured"]


class Recorder:
    """A client that records the messages of each chat and answers with no findings."""

    def __init__(self):
        self.chats = []

    def chat(self, messages):
        self.chats.append(messages)
        return type("Reply", (), {"content": '{"findings": []}'})()


def host_json(facts) -> str:
    return json.dumps(facts, sort_keys=True, indent=2, ensure_ascii=True, default=str)


def sent_json(facts) -> str:
    """The JSON text of the facts as the user message carries it."""
    recorder = Recorder()
    certification._ask(recorder, facts, "R")
    user = recorder.chats[0][1]["content"]
    return user[user.index("check):\n") + len("check):\n") : user.rindex("\n\nAnswer with")]


def test_facts_of_a_frozen_release(release):
    facts = certification.release_facts(release)
    metadata = release["metadata"]
    assert list(facts) == [*METADATA_KEYS, "composed_values", "per_layer_values"]
    assert facts == {
        **{key: metadata[key] for key in METADATA_KEYS[:-1]},
        "layers_captured": ["design_intent", "prototype"],
        "composed_values": release["attributes"],
        "per_layer_values": release["layer_attributes"],
    }
    assert facts["validation_summary"] == "aero 1/1 pass \u00b7 dynamics 0/1 pass (lateral_g FAIL)"
    assert metadata["path"] not in repr(facts)

    # Copies: what is done to the facts leaves the record as it was read.
    facts["composed_values"]["name"] = "changed"
    facts["per_layer_values"]["prototype"].clear()
    assert release["attributes"]["name"] == "car"
    assert release["layer_attributes"]["prototype"]


@pytest.mark.parametrize(
    "record",
    [
        {},
        {"metadata": None, "attributes": None, "layer_attributes": None},
        {"metadata": {}, "attributes": {}, "layer_attributes": {}},
        {"metadata": {"path": "/r/1.usda"}},
    ],
)
def test_missing_members_make_complete_facts(record):
    assert certification.release_facts(record) == {
        **dict.fromkeys(METADATA_KEYS),
        "composed_values": {},
        "per_layer_values": {},
    }


def test_a_layer_without_values_gives_an_empty_mapping():
    facts = certification.release_facts({"layer_attributes": {"prototype": None, "design_intent": {"m": 1}}})
    assert facts["per_layer_values"] == {"prototype": {}, "design_intent": {"m": 1}}


def test_json_of_a_frozen_release_is_the_hosts(release):
    facts = certification.release_facts(release)
    text = sent_json(facts)
    assert text == host_json(facts)
    lines = text.splitlines()
    # Keys in code-point order: the composed values first, the version last.
    assert lines[1] == '  "composed_values": {'
    assert lines[-2] == '  "version": "1.0"'
    assert '  "validation_summary": "aero 1/1 pass \\u00b7 dynamics 0/1 pass (lateral_g FAIL)",' in lines
    # USD values without a JSON form travel as their text.
    assert '    "extent": "(1, 2, 3)",' in lines
    assert '  "git_commit": null,' in lines


def test_json_text_rules_at_every_depth():
    facts = {
        "z": {"b": [1, 2.5, True, None, [], {}], "a": "caf\u00e9 \U0001f697"},
        "a": {
            "vec": Gf.Vec3d(1, 2, 3),
            "names": Vt.StringArray(["x", "y"]),
            "asset": Sdf.AssetPath("geo.usd"),
            "pair": (1, "two"),
            "nan": float("nan"),
            "big": 1e16,
        },
        "M": 0,
    }
    text = sent_json(facts)
    assert text == host_json(facts)
    assert text.isascii()
    assert "caf\\u00e9 \\ud83d\\ude97" in text
    assert text.startswith('{\n  "M": 0,\n  "a": {\n    "asset": "@geo.usd@",\n    "big": 1e+16,\n')
    assert '"b": [\n      1,\n      2.5,\n      true,\n      null,\n      [],\n      {}\n    ]' in text
    assert '"vec": "(1, 2, 3)"' in text
    assert '"pair": [\n      1,\n      "two"\n    ]' in text
