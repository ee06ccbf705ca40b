"""_parse: a model's answer read into findings, its shape validated."""

from __future__ import annotations

import json

import pytest

from nodrix_platform.core import certification

NOT_JSON = "the model's answer was not JSON, so there are no findings to read: "
NO_LIST = "the model's answer had no 'findings' list"
ONE = '{"findings": [{"requirement": "r", "verdict": "met", "evidence": "e", "confidence": "high"}]}'
ONE_FINDING = [{"requirement": "r", "verdict": "met", "evidence": "e", "confidence": "high"}]


def finding(requirement="", verdict="uncertain", evidence="", confidence="low"):
    return {"requirement": requirement, "verdict": verdict, "evidence": evidence, "confidence": confidence}


def answer(*elements) -> str:
    return json.dumps({"findings": list(elements)})


@pytest.mark.parametrize(
    "content",
    [
        ONE,
        f"  \n{ONE}\n\t",
        f"Sure! Here it is:\n```json\n{ONE}\n```\nAnything else?",
        f"```json{ONE}```",
        f"```\n\n{ONE}\n```",
        f"prose ```json\n{ONE}\n``` more ```json\n[]\n```",  # the first block counts
        f"```json \u00a0{ONE}\u2003```",
    ],
)
def test_bare_and_fenced_json_read_alike(content):
    assert certification._parse(content) == ONE_FINDING


@pytest.mark.parametrize(
    "content, message",
    [
        ("", NOT_JSON + "Expecting value: line 1 column 1 (char 0)"),
        ("  \n ", NOT_JSON + "Expecting value: line 1 column 1 (char 0)"),
        ("All requirements are met.", NOT_JSON + "Expecting value: line 1 column 1 (char 0)"),
        (f"```JSON\n{ONE}\n```", NOT_JSON + "Expecting value: line 1 column 1 (char 0)"),
        (f"```python\n{ONE}\n```", NOT_JSON + "Expecting value: line 1 column 1 (char 0)"),
        (f"```json\n{ONE}\n", NOT_JSON + "Expecting value: line 1 column 1 (char 0)"),  # never closed
        ("```json\n```", NOT_JSON + "Expecting value: line 1 column 1 (char 0)"),
        (ONE + " and some words", NOT_JSON + f"Extra data: line 1 column {len(ONE) + 2} (char {len(ONE) + 1})"),
        ("[]", NO_LIST),
        ('"findings"', NO_LIST),
        ("{}", NO_LIST),
        ('{"findings": null}', NO_LIST),
        ('{"findings": {"requirement": "r", "verdict": "met"}}', NO_LIST),
        ('{"Findings": []}', NO_LIST),
    ],
)
def test_unreadable_answers_are_refused(content, message):
    with pytest.raises(certification.CertificationError) as caught:
        certification._parse(content)
    assert str(caught.value) == message
    if message == NO_LIST:
        assert caught.value.__cause__ is None
    else:
        assert type(caught.value.__cause__) is json.JSONDecodeError


def test_nesting_deeper_than_the_decoder_follows_is_not_json():
    with pytest.raises(certification.CertificationError, match="^" + NOT_JSON) as caught:
        certification._parse("[" * 100_000 + "]" * 100_000)
    assert isinstance(caught.value.__cause__, RecursionError)


@pytest.mark.parametrize(
    "elements, expected",
    [
        ((), []),
        (("text", 1, None, [], ["met"]), []),
        # Verdicts are trimmed and lower-cased; only the three words are verdicts.
        (
            (
                {"requirement": "a", "verdict": " MET "},
                {"requirement": "b", "verdict": "Not_Met"},
                {"requirement": "c", "verdict": "\tUncertain\n"},
            ),
            [finding("a", "met"), finding("b", "not_met"), finding("c", "uncertain")],
        ),
        # A finding with a requirement and a verdict only.
        (({"requirement": "Cd <= 0.3", "verdict": "met"},), [finding("Cd <= 0.3", "met")]),
        # Missing members: absent, null, false, zero, empty text, array or object.
        (
            (
                {"requirement": None, "verdict": "met", "evidence": 0, "confidence": ""},
                {"requirement": False, "verdict": "not_met", "evidence": [], "confidence": {}},
            ),
            [finding("", "met"), finding("", "not_met")],
        ),
        # Members that are not text are read in their text form.
        (
            (
                {"requirement": 7, "verdict": "met", "evidence": 0.5, "confidence": True},
                {"requirement": ["a", 1], "verdict": "met", "evidence": {"cd": 0.27}, "confidence": 1e-5},
            ),
            [finding("7", "met", "0.5", "True"), finding("['a', 1]", "met", "{'cd': 0.27}", "1e-05")],
        ),
        # Outside the vocabulary: uncertain, the element's own evidence and confidence dropped.
        (
            ({"requirement": "r", "verdict": "pass", "evidence": "fine", "confidence": "high"},),
            [finding("r", "uncertain", "the model answered 'pass', which is not a verdict")],
        ),
        (
            ({"requirement": "r", "evidence": "fine", "confidence": "high"}, {"verdict": "  "}, {"verdict": 0}),
            [finding("r", evidence="the model answered '', which is not a verdict")]
            + [finding(evidence="the model answered '', which is not a verdict")] * 2,
        ),
        (
            (
                {"verdict": "it's met"},
                {"verdict": "say \"met\" 'twice'"},
                {"verdict": "met\nnot_met"},
                {"verdict": "back\\slash"},
                {"verdict": 1},
                {"verdict": True},
                {"verdict": "CAF\u00c9\u0007"},
            ),
            [
                finding(evidence='the model answered "it\'s met", which is not a verdict'),
                finding(evidence="the model answered 'say \"met\" \\'twice\\'', which is not a verdict"),
                finding(evidence="the model answered 'met\\nnot_met', which is not a verdict"),
                finding(evidence="the model answered 'back\\\\slash', which is not a verdict"),
                finding(evidence="the model answered '1', which is not a verdict"),
                finding(evidence="the model answered 'true', which is not a verdict"),
                finding(evidence="the model answered 'caf\u00e9\\x07', which is not a verdict"),
            ],
        ),
    ],
)
def test_findings(elements, expected):
    parsed = certification._parse(answer(*elements))
    assert parsed == expected
    assert all(list(item) == ["requirement", "verdict", "evidence", "confidence"] for item in parsed)
