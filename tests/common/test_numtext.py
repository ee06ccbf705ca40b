"""The number readers, held against the host's int() and float() on random
texts from a fixed seed, each to the rule its comment states."""

import math
import random
import re

import pytest

from nodrix_platform import _common

# Pieces a number text is made of, and what readers must not mistake for one:
# blanks, grouping, other scripts' digits and spaces, inf and nan spellings.
PIECES = [
    "0",
    "1",
    "7",
    "9",
    "42",
    "007",
    "+",
    "-",
    ".",
    "_",
    "e",
    "E",
    "e-",
    "e+",
    " ",
    "\t",
    "\n",
    "\x0b",
    "\x1c",
    "\x1f",
    "inf",
    "INFINITY",
    "Infinity",
    "nan",
    "NaN",
    "in",
    "x",
    "0x1",
    "(",
    "nan(1)",
    "\u0663",
    "\uff15",
    "\U0001d7ce",
    "\u3000",
    "\xa0",
    "\x85",
    "\u2009",
    "\u200b",
    "1e400",
    "1e-400",
    "4e-320",
    "9223372036854775807",
    "9223372036854775808",
    "18446744073709551616",
]


def numeral(rng: random.Random) -> str:
    """A text shaped like a number, with room for grouping and blanks."""

    def digits():
        run = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 4)))
        return run + ("_" + digits() if rng.random() < 0.2 else "")

    text = rng.choice(["", "", "+", "-"])
    text += rng.choice([digits(), digits() + ".", "." + digits(), digits() + "." + digits(), "inf", "nan", "Infinity"])
    if rng.random() < 0.3:
        text += rng.choice("eE") + rng.choice(["", "+", "-"]) + digits()
    return rng.choice(["", " ", "\t", "\x1c"]) + text + rng.choice(["", " ", "\n", "\u3000"])


def random_texts(count=4000, seed=20261217):
    rng = random.Random(seed)
    texts = []
    for _ in range(count):
        if rng.random() < 0.5:
            texts.append(numeral(rng))
        else:
            texts.append("".join(rng.choice(PIECES) for _ in range(rng.randint(0, 6))))
    return texts


TEXTS = random_texts()


def host(read, text):
    try:
        return read(text)
    except ValueError:
        return None


def same(ours, theirs):
    if theirs is None or ours is None:
        return ours is theirs
    if math.isnan(theirs):
        return math.isnan(ours)
    return ours == theirs and math.copysign(1, ours) == math.copysign(1, theirs)


def test_ascii_int_is_host_int_on_ascii_texts_without_grouping():
    for text in TEXTS:
        ours, theirs = _common.ascii_int(text), host(int, text)
        if ours is not None:
            assert ours == theirs, text
        elif text.isascii() and "_" not in text and theirs is not None:
            # Narrower by design only beyond 64 bits.
            assert not -(2**63) <= theirs < 2**63, text


def test_ascii_float_is_host_float_on_ascii_texts_without_grouping():
    for text in TEXTS:
        ours, theirs = _common.ascii_float(text), host(float, text)
        if ours is not None or (text.isascii() and "_" not in text):
            assert same(ours, theirs), text


def test_grouped_float_is_host_float_on_ascii_texts():
    for text in TEXTS:
        ours, theirs = _common.grouped_float(text), host(float, text)
        if ours is not None or text.isascii():
            assert same(ours, theirs), text


PLAIN = re.compile(r"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?")


def test_float_text_kind_and_plain_float_agree_with_host_float():
    kinds = set()
    for text in TEXTS:
        kind, theirs = _common.float_text_kind(text), host(float, text)
        kinds.add(kind)
        assert (kind == "plain") == bool(PLAIN.fullmatch(text)), text
        if kind == "plain":
            assert theirs is not None, text
            assert _common.plain_float(text) in (None, theirs), text
        elif kind == "refused":
            assert theirs is None, text
    assert kinds == {"plain", "host_only", "refused"}


BIG = (
    "1797693134862315807937289714053034150799341327100378269361737789804449682927647509466490179775872070"
    "9633028641669288791094655554785194040263065748867150582068190890200070838367627385484581771153176447"
    "5730270069855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904"
    "174497791"
)


@pytest.mark.parametrize(
    "text",
    [
        "0",
        "7",
        "007",
        "0.5",
        "12.250",
        "1" + "0" * 308,
        "1" + "0" * 309,
        "9" * 400,
        BIG,
        BIG + ".9",
        "0" * 500 + "1.5",
        "0." + "0" * 400 + "1",
        "0." + "0" * 320 + "49",
        "0." + "0" * 323 + "25",
        "0." + "0" * 300 + "1" * 40,
        "",
        ".5",
        "5.",
        "1e5",
        "+1",
        "-1",
        " 1",
        "1_0",
        "\u0663",
        "1.2.3",
        "inf",
    ],
    ids=lambda text: repr(text if len(text) < 20 else text[:8] + "..." + text[-8:]),
)
def test_decimal_float_is_host_float_of_decimal_spellings(text):
    ours = _common.decimal_float(text)
    if re.fullmatch(r"[0-9]+(\.[0-9]+)?", text):
        assert same(ours, float(text))
    else:
        assert ours is None


# The ASCII characters int() and float() skip around a number: not all str.isspace() counts.
NUMBER_BLANKS = "".join(c for c in map(chr, range(128)) if host(int, f"{c}1{c}") == host(float, f"{c}1{c}") == 1)


@pytest.mark.parametrize(
    "text", ["", NUMBER_BLANKS, f"{NUMBER_BLANKS}1 2{NUMBER_BLANKS}", "\x1c7\x1f", "\u3000 7 \xa0"], ids=repr
)
def test_trim_blanks_strips_the_ascii_white_space_host_numbers_skip(text):
    assert _common.trim_blanks(text) == text.strip(NUMBER_BLANKS)
