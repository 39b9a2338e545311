"""TextCrusherConfig, TextCrusher and TextCrusherResult."""

import inspect
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from pendrel import _core

SENTENCES = [
    "The river runs quietly past the old mill.", "Children gather shells along the windy beach.",
    "A baker wakes early to knead the dough.", "Clouds drift slowly over the green hills.",
    "The library keeps its oldest books upstairs.", "Fresh snow covers the narrow mountain road.",
    "Our neighbour paints the fence every spring.", "Small boats wait in the harbour for the tide.",
]


def test_surface():
    assert str(inspect.signature(_core.TextCrusherConfig)) == (
        "(target_ratio=0.5, w_recency=1.0, w_relevance=2.0, w_salience=1.5, min_segment_chars=12, "
        "near_dup_threshold=0.85, min_segments_for_crush=6)")
    assert str(inspect.signature(_core.TextCrusher)) == "(config=None)"
    assert _core.TextCrusher.compress.__text_signature__ == '($self, content, context="", target_ratio=None)'
    config = _core.TextCrusherConfig(min_segment_chars=3, near_dup_threshold=1)
    assert (config.min_segment_chars, config.near_dup_threshold, config.w_relevance) == (3, 1.0, 2.0)
    with pytest.raises(AttributeError):
        config.target_ratio = 0.9
    with pytest.raises(TypeError):
        _core.TextCrusherResult()
    for cls in (_core.TextCrusherConfig, _core.TextCrusher, _core.TextCrusherResult):
        assert "__repr__" not in vars(cls)


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: _core.TextCrusherConfig(min_segments_for_crush=-1), OverflowError),
        (lambda: _core.TextCrusherConfig(target_ratio="half"), TypeError),
        (lambda: _core.TextCrusher(_core.LogCompressorConfig()), TypeError),
        (lambda: _core.TextCrusher().compress(None), TypeError),
        (lambda: _core.TextCrusher().compress("a", target_ratio="0.5"), TypeError),
        (lambda: _core.TextCrusher().compress("a", context=b"x"), TypeError),
    ],
)
def test_bad_arguments(call, error):
    with pytest.raises(error):
        call()


def test_compress_keeps_the_best_sentences_in_order():
    text = "  ".join(SENTENCES)
    result = _core.TextCrusher().compress(text, context="upstairs library", target_ratio=0.3)
    lines = result.compressed.split("\n")
    assert SENTENCES[4] in lines and SENTENCES[-1] in lines
    assert lines == [s for s in SENTENCES if s in lines]
    assert (result.kept_segments, result.total_segments) == (len(lines), 8)
    assert result.original_tokens == len(text.split())
    assert result.compressed_tokens == len(result.compressed.split())
    assert result.compression_ratio == result.compressed_tokens / result.original_tokens

    # The configured ratio applies when the call gives none; few segments pass through.
    config = _core.TextCrusherConfig(target_ratio=0.05)
    assert _core.TextCrusher(config).compress(text).compressed == SENTENCES[-1]
    short = " ".join(SENTENCES[:5]) + "\n"
    unchanged = _core.TextCrusher().compress(short, target_ratio=0.1)
    assert (unchanged.compressed, unchanged.compression_ratio, unchanged.kept_segments) == (short, 1.0, 5)


def test_threads_share_one_crusher():
    crusher = _core.TextCrusher()
    texts = [" ".join(SENTENCES[i:] + SENTENCES[:i]) * 200 for i in range(4)]
    japanese = "今日は良い天気です。明日は雨が降ります。東京は大きな都市です。" * 300

    def work(i):
        return (crusher.compress(texts[i % 4], context="harbour tide").compressed,
                crusher.compress(japanese, context="東京").compressed)

    expected = [work(i) for i in range(8)]
    with ThreadPoolExecutor(max_workers=4) as pool:
        assert list(pool.map(work, range(8))) == expected


PIECES = st.sampled_from([
    "word", "Error", "os.path", "42", "v1.2", "HTTP", ". ", "! ", "? ", ".", "\n", " ", "\t", "\u3000",
    "\u00a0", "今日は", "東京", "天気です。", "、", "ｗｏｒｄ", "한국어", "---", "_",
])
# Unicode White_Space (str.isspace also takes the separators U+001C..U+001F).
WHITE_SPACE = set("\t\n\x0b\x0c\r \x85\xa0\u1680\u2028\u2029\u202f\u205f\u3000") | {
    chr(c) for c in range(0x2000, 0x200B)}
TEXTS = st.lists(st.one_of(PIECES, st.text(max_size=4)), max_size=80).map("".join)


@settings(max_examples=300, deadline=None)
@given(content=TEXTS, context=st.one_of(st.just(""), TEXTS),
       ratio=st.one_of(st.none(), st.floats(allow_nan=True)))
def test_output_is_whole_segments_in_input_order(content, context, ratio):
    config = _core.TextCrusherConfig(min_segments_for_crush=2)
    result = _core.TextCrusher(config).compress(content, context, ratio)
    assert result.kept_segments <= result.total_segments
    if result.compressed == content:
        return
    lines = result.compressed.split("\n")
    assert len(lines) == result.kept_segments
    position = 0
    for line in lines:
        assert line and line[0] not in WHITE_SPACE and line[-1] not in WHITE_SPACE
        found = content.find(line, position)
        assert found >= 0, (line, content)
        position = found + len(line)


def test_command_line_compresses_text(tmp_path):
    path = tmp_path / "notes.txt"
    path.write_text("  ".join(SENTENCES), encoding="utf-8")
    result = subprocess.run([sys.executable, "-m", "pendrel", "compress", "--kind", "text", str(path),
                             "--context", "upstairs"], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout == _core.TextCrusher().compress(path.read_text(), "upstairs").compressed + "\n"
    assert "segments: " in result.stderr and "/8" in result.stderr and "ratio: " in result.stderr
