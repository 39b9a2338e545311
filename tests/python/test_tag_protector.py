"""protect_tags, restore_tags, is_html_tag and known_html_tag_names."""

import logging

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from pendrel import _core


def test_surface_and_argument_errors():
    names = _core.known_html_tag_names()
    assert len(names) == 116 and names[0] == "html" and names[-1] == "template"
    names.append("mine")
    assert len(_core.known_html_tag_names()) == 116  # a new list on every call
    assert _core.is_html_tag("DIV") and _core.is_html_tag("Svg")
    assert not _core.is_html_tag("svg ") and not _core.is_html_tag("")
    with pytest.raises(TypeError):
        _core.restore_tags("x", "abc")  # a text is not a list of pairs
    with pytest.raises(TypeError):
        _core.protect_tags("x", 1)  # an integer is not a flag
    with pytest.raises(ValueError, match="expected tuple of length 2, but got tuple of length 3"):
        _core.restore_tags("x", [("a", "b", "c")])


def test_protect_and_restore():
    text = "Before <system-reminder>keep <b>this</b></system-reminder> after"
    cleaned, blocks = _core.protect_tags(text)
    assert cleaned == "Before {{PENDREL_TAG_0}} after"
    assert blocks == [("{{PENDREL_TAG_0}}", "<system-reminder>keep <b>this</b></system-reminder>")]
    assert _core.restore_tags(cleaned, blocks) == text
    cleaned, blocks = _core.protect_tags(text, compress_tagged_content=True)
    assert cleaned == "Before {{PENDREL_TAG_0}}keep <b>this</b>{{PENDREL_TAG_1}} after"
    assert _core.restore_tags(cleaned, blocks) == text


def test_lost_placeholder_is_logged_and_the_rest_restored(caplog):
    blocks = [("{{PENDREL_TAG_0}}", "<a1>x</a1>"), ("{{PENDREL_TAG_1}}", "<b2/>")]
    with caplog.at_level(logging.ERROR, logger="pendrel.tag_protector"):
        restored = _core.restore_tags("kept {{PENDREL_TAG_1}}", blocks)
    assert restored == "kept <b2/>"
    [record] = [r for r in caplog.records if r.name == "pendrel.tag_protector"]
    assert record.levelno == logging.ERROR
    assert record.getMessage().startswith(
        "tag placeholder lost during compression \u2014 wrap discarded event=tag_protector_placeholder_lost "
        "tag_preview=<a1>x</a1> compressed_length=22 action=discarded_wrap")


# Texts built from the pieces the scanner reacts to.
PIECES = st.sampled_from([
    "<", ">", "/", "</", "/>", '"', "'", " ", "\n", "=", "x", "tool", "div", "Tool", "a-b", "_z:1",
    "<tool>", "</tool>", "<Tool a='>'>", "<div>", "</div>", "<note/>", "<x y=\"1\"/>", "{{PENDREL_TAG_",
    "{{PENDREL_TAG_0}}", "{{PENDREL_TAG_0_", "}}", "é", "\u3042",
])


@settings(max_examples=400, deadline=None)
@given(st.lists(PIECES, max_size=40).map("".join), st.booleans())
def test_round_trip(text, compress_tagged_content):
    cleaned, blocks = _core.protect_tags(text, compress_tagged_content)
    assert _core.restore_tags(cleaned, blocks) == text
