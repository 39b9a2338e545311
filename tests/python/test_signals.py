"""score_line, content_has_error_indicators and keyword_registry_snapshot."""

import pytest

from pendrel import _core

ERROR = ("error", 0.949999988079071, 0.699999988079071)
NONE = (None, 0.0, 0.0)


@pytest.mark.parametrize(
    "line, context, expected",
    [
        ("ERROR: disk full", "text", ERROR),
        ("Warning: low memory", "text", ("warning", 0.75, 0.699999988079071)),
        ("warn", "log", ("warning", 0.75, 0.699999988079071)),
        ("no terror", "text", NONE),
        ("errors", "search", NONE),
        ("(error)", "log", ERROR),
        ("fixme", "text", ("importance", 0.6000000238418579, 0.699999988079071)),
        ("# Title", "text", ("markdown", 0.44999998807907104, 0.699999988079071)),
        ("# Title", "log", NONE),
        ("  # Title", "text", NONE),
        ("password = x", "diff", ("security", 0.8500000238418579, 0.699999988079071)),
        ("warning: unused", "diff", NONE),
        ("crash café", "text", ERROR),
        ("", "text", NONE),
        ("", "diff", NONE),
    ],
)
def test_score_line(line, context, expected):
    assert _core.score_line(line, context) == expected


@pytest.mark.parametrize("context", ["Text", "LOG", "code", ""])
def test_unknown_context_gives_none(context):
    assert _core.score_line("ERROR", context) is None


@pytest.mark.parametrize(
    "text, expected",
    [("all good", False), ("", False), ("TRACEBACK (most recent call last)", True),
     ("Failover complete", True), ("terrorist", True)],
)
def test_content_has_error_indicators(text, expected):
    assert _core.content_has_error_indicators(text) is expected


def test_registry_snapshot_is_fresh_and_ordered():
    snapshot = _core.keyword_registry_snapshot()
    assert list(snapshot) == ["error", "error_indicators", "importance", "markdown_prefixes", "security", "warning"]
    assert len(snapshot["error"]) == 13 and snapshot["error"][:3] == ["error", "exception", "fail"]
    assert snapshot["markdown_prefixes"] == ["# ", "## ", "### ", "#### ", "**", "> "]
    snapshot["error"].clear()
    snapshot.clear()
    assert len(_core.keyword_registry_snapshot()["error"]) == 13
