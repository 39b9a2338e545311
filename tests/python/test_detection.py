"""DetectionResult, detect_content_type and is_json_array_of_dicts."""

import threading
import time

import pytest

from pendrel import _core

GIT_DIFF = (
    "diff --git a/app.py b/app.py\n"
    "--- a/app.py\n"
    "+++ b/app.py\n"
    "@@ -1,2 +1,2 @@\n"
    "-print(1)\n"
    "+print(2)\n"
    " exit()\n"
)


def test_result_surface():
    empty = _core.detect_content_type("")
    assert (empty.content_type, empty.confidence, empty.metadata) == ("text", 1.0, {})
    assert repr(empty) == 'DetectionResult(content_type="text", confidence=1, metadata=<0 keys>)'
    with pytest.raises(TypeError):
        _core.DetectionResult()
    # Keyword form, and the argument error with its note.
    assert _core.detect_content_type(content="plain words").content_type == "text"
    with pytest.raises(TypeError, match="'int'.*'str'") as raised:
        _core.detect_content_type(123)
    if hasattr(raised.value, "__notes__"):
        assert raised.value.__notes__ == ["while processing 'content'"]


def test_a_diff_is_a_diff_when_the_learned_tier_does_not_say_otherwise():
    result = _core.detect_content_type(GIT_DIFF)
    assert result.content_type == "diff"
    assert repr(result) == 'DetectionResult(content_type="diff", confidence=1, metadata=<0 keys>)'


@pytest.mark.parametrize(
    "content, expected",
    [
        ('[{"a": 1}, {"b": 2}]', True),
        ("[]", False),
        ('[{"a": 1}, 3]', False),
        ('{"a": 1}', False),
        ('[{"a": 1}', False),
    ],
)
def test_is_json_array_of_dicts(content, expected):
    assert _core.is_json_array_of_dicts(content) is expected


def test_two_threads_detect_at_once():
    # Each call releases the interpreter lock: while two threads detect large
    # inputs, a third keeps running Python code.
    big = "plain words and more words\n" * 400_000
    ticks = []
    done = threading.Event()

    def ticker():
        while not done.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.001)

    workers = [threading.Thread(target=_core.detect_content_type, args=(big,)) for _ in range(2)]
    clock = threading.Thread(target=ticker)
    clock.start()
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    done.set()
    clock.join()
    assert len(ticks) > 2
