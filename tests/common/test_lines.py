"""Line and word splitting of program output, held against the host's str methods."""

import pytest

from nodrix_platform import _common

TEXTS = [
    "",
    "\n",
    "a",
    "a\n",
    "a\nb",
    "a\r\nb\rc\n",
    "a\n\nb\n\n",
    "  lead\ttab  \n trail ",
    "v\vf\fsep\x1cx\x1dy\x1ez\x1fw",
    "nel\x85ls\u2028ps\u2029end",
    "only\r",
    "\r\n\r\n",
    "ideo\u3000nb\xa0nel\x85end",
    "\u2009thin\u200bzero-width \U0001f600\u1680ogham ",
    "caf\u00e9\u3000\u3000x",
]


@pytest.mark.parametrize("text", TEXTS, ids=repr)
def test_splitting_matches_host(text):
    assert _common.split_lines(text, True) == text.splitlines()
    assert _common.split_words(text) == text.split()
    # Without all_boundaries only \n, \r and \r\n end a line.
    ascii_only = text.replace("\r\n", "\n").replace("\r", "\n")
    expected = ascii_only.split("\n")
    if expected and expected[-1] == "":
        expected.pop()
    assert _common.split_lines(text) == expected


@pytest.mark.parametrize(
    "text, count, expected",
    [("", 3, ""), ("a\nb\nc\n", 2, "b\nc"), ("a\n\nb", 5, "a\n\nb"), ("x", 0, ""), ("a\nb\n\n", 2, "b\n")],
)
def test_last_lines(text, count, expected):
    assert _common.last_lines(text, count) == expected


@pytest.mark.parametrize(
    "text, expected",
    [
        ("", []),
        ("\n\n", []),
        ("  one\ntwo\n\nthree \n", ["one", "two", "three"]),
        ("a\r\nb", ["a\r", "b"]),
        ("\u3000one\n\xa0\n two\x85", ["one", "\xa0", " two"]),
    ],
)
def test_listed_lines(text, expected):
    assert _common.listed_lines(text) == expected
    # The non-empty pieces of text.strip() split at line feeds.
    assert expected == [piece for piece in text.strip().split("\n") if piece]


def test_error_status_and_raise_from():
    assert _common.error_status("disk full") == {"status": "error", "error": "disk full"}
    cause = OSError("refused")
    with pytest.raises(RuntimeError, match=r"^unreachable$") as caught:
        _common.raise_from(RuntimeError, "unreachable", cause)
    assert caught.value.__cause__ is cause
