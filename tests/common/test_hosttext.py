"""Where text crosses the host boundary: the view's lone-surrogate policies and
the ways back, held against the host's own codecs."""

import pytest

from nodrix_platform import _common

TEXTS = ["", "plain", "café ☃ \U0001f600", "\ud800", "a\udcffb\U0001f600", "\udbff\udfff", "\x00nul"]
HOST_ERRORS = {"escape": "backslashreplace", "keep": "surrogatepass", "refuse": "strict"}


@pytest.mark.parametrize("text", TEXTS, ids=repr)
@pytest.mark.parametrize("policy", HOST_ERRORS)
def test_view_policies_match_host_encode(text, policy):
    try:
        expected = text.encode("utf-8", HOST_ERRORS[policy])
    except UnicodeEncodeError:
        with pytest.raises(UnicodeEncodeError):
            _common.utf8_view(text, policy)
    else:
        assert _common.utf8_view(text, policy) == expected


@pytest.mark.parametrize("text", TEXTS, ids=repr)
def test_host_text_gives_back_what_a_keeping_view_gave(text):
    assert _common.host_text(_common.utf8_view(text, "keep")) == text


@pytest.mark.parametrize(
    "data",
    [b"", b"ok", "café".encode(), b"\xff", b"a\xc3", b"\xe2\x82x", b"\xed\xa0\x80", b"\xf4\x90\x80\x80"],
    ids=repr,
)
def test_decoded_text_replaces_bad_bytes_as_host(data):
    assert _common.decoded_text(data) == data.decode("utf-8", "replace")
