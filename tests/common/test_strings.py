"""The UTF-8 text helpers, held against the host's str methods and Unicode data."""

import unicodedata

import pytest

from nodrix_platform import _common

ALL_CODE_POINTS = range(0x110000)

# Unicode's White_Space property (PropList.txt).
WHITE_SPACE = {
    *range(0x09, 0x0E),
    0x20,
    0x85,
    0xA0,
    0x1680,
    *range(0x2000, 0x200B),
    0x2028,
    0x2029,
    0x202F,
    0x205F,
    0x3000,
}


def test_white_space_rules_match_host_over_every_code_point():
    str_space = _common.str_space_code_points()
    assert str_space == [c for c in ALL_CODE_POINTS if chr(c).isspace()]
    assert set(_common.white_space_code_points()) == WHITE_SPACE
    # The two rules differ in the four information separators only.
    assert set(str_space) - WHITE_SPACE == {0x1C, 0x1D, 0x1E, 0x1F}


def test_decimal_digits_match_host_over_every_code_point():
    values = _common.decimal_digit_values()
    assert values == {c: unicodedata.decimal(chr(c)) for c in ALL_CODE_POINTS if chr(c).isdecimal()}
    assert all(int(chr(c)) == value for c, value in values.items())


def test_ascii_case_matches_host_over_ascii():
    ascii_text = "".join(map(chr, range(128)))
    assert _common.is_ascii(ascii_text)
    assert _common.ascii_lower(ascii_text) == ascii_text.lower()
    assert _common.ascii_upper(ascii_text) == ascii_text.upper()
    assert _common.lower_text(ascii_text) == ascii_text.lower()
    assert _common.upper_text(ascii_text) == ascii_text.upper()
    # Beyond ASCII the ASCII rule changes nothing; the host's rule is lower_text's.
    assert not _common.is_ascii("Aé")
    assert (_common.ascii_lower("AÉ"), _common.ascii_upper("aé")) == ("aÉ", "Aé")


@pytest.mark.parametrize(
    "text",
    [
        "",
        "MiXeD 42",
        "ÀÉÎõü",
        "straße",
        "İstanbul",
        "ﬁne",
        "ΌΣΟΣ ΣΑΣ",
        "ǅungla",
        "Ⅻ",
        "\U00010400\U00010428",
        "A\ud800b",
        "ŉ",
        "\u0345",
    ],
    ids=repr,
)
def test_lower_and_upper_text_match_host(text):
    assert _common.lower_text(text) == text.lower()
    assert _common.upper_text(text) == text.upper()


TEXTS = [
    "",
    "a",
    "abc",
    "café",
    "e\u0301",
    "☃x",
    "\U0001f600",
    "a\U0001f600b\u00e9",
    "\ud800",
    "x\udfffy\ud83d",
    "\u3000\xa0",
    "\x00\x7f\x80",
]


@pytest.mark.parametrize("text", TEXTS, ids=repr)
def test_code_points_match_host_slicing(text):
    data = text.encode("utf-8", "surrogatepass")
    assert _common.code_points(data) == [(ord(c), len(c.encode("utf-8", "surrogatepass"))) for c in text]
    assert _common.code_point_count(text) == len(text)
    for count in range(len(text) + 2):
        assert _common.first_chars(text, count) == text[:count]
        assert _common.last_chars(text, count) == (text[-count:] if count else "")


def test_a_stray_byte_reads_as_a_code_point_of_its_own():
    assert _common.code_points(b"\x80a\xe2\x82\xff") == [(0x80, 1), (0x61, 1), (0xE2, 1), (0x82, 1), (0xFF, 1)]


@pytest.mark.parametrize(
    "text, what, replacement",
    [
        ("abc", "", "-"),
        ("", "", "-"),
        ("", "a", "b"),
        ("aé\U0001f600", "", "|"),
        ("\ud800a", "", "."),
        ("aaa", "a", "aa"),
        ("aaaa", "aa", "b"),
        ("abcabc", "bc", ""),
        ("abc", "x", "y"),
        ("abc", "abc", ""),
        ("\ud800a\ud800", "\ud800", "s"),
        ("http://x/https://y", "https://", ""),
    ],
    ids=repr,
)
def test_replace_all_matches_host(text, what, replacement):
    assert _common.replace_all(text, what, replacement) == text.replace(what, replacement)


@pytest.mark.parametrize(
    "pieces, separator",
    [
        ([], ", "),
        ([""], "-"),
        (["", ""], "-"),
        (["a"], ""),
        (["a", "b", "c"], ", "),
        (["é", "\U0001f600"], "\u3000"),
        (["\ud800", "x"], "|"),
    ],
    ids=repr,
)
def test_joined_matches_host(pieces, separator):
    assert _common.joined(pieces, separator) == separator.join(pieces)


SPACES = "".join(c for c in map(chr, range(0x3001)) if c.isspace())


@pytest.mark.parametrize(
    "text",
    [
        "",
        SPACES,
        f"{SPACES}a b{SPACES}",
        "\u3000name\xa0",
        "\x1cx\x1f",
        "\u200bzero-width\u200b",
        "\U0001f600 ",
        " \ud800 ",
    ],
    ids=repr,
)
def test_stripped_matches_host(text):
    assert _common.stripped(text) == text.strip()
