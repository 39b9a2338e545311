"""Every host entry point that reads text accepts 256 MB of it without crashing.

Each case runs in its own interpreter, so that a crash shows up as a failed
test (a negative exit status) instead of taking the suite down, and so that
the memory of one case is given back before the next starts. The input is
built inside that interpreter; the check there holds the result against the
input, and the interpreter's peak memory must stay below PEAK_LIMIT.
"""

import subprocess
import sys
import textwrap

import pytest

pytestmark = pytest.mark.hostile_size

SIZE = 256 << 20
PEAK_LIMIT = 8 << 30

# Texts of SIZE bytes: one line without a line feed, or a unit repeated.
SHAPES = {
    "one_line": '"x" * SIZE',
    "log_lines": '"".join(f"2024-01-01 12:00:{i:02d} {level} worker {i} done\\n" '
    'for i, level in enumerate(["INFO"] * 7 + ["ERROR", "WARN", "DEBUG"]))',
    "grep_lines": '"src/app.py:12:error: request failed\\n"',
    "diff_lines": '" context\\n-old\\n+new\\n"',
    "json_rows": """'{"id":7,"level":"info","msg":"worker done"},'""",
    "base64": '"QUJDRUZH"',
    "prose": '"The build failed at step 3 because the cache was cold. "',
    "tagged": '"<thinking>check the cache</thinking> then run the build. "',
}

# The JSON array of the json_rows shape (its last comma dropped).
AS_ARRAY = "text = '[' + text[:-1] + ']'\n"

# (entry point, shape, call and check on `text`).
CASES = [
    ("score_line", "one_line", "assert _core.score_line(text, 'log') == (None, 0.0, 0.0)"),
    ("content_has_error_indicators", "one_line", "assert _core.content_has_error_indicators(text) is False"),
    ("detect_log_format", "one_line", "assert _core.detect_log_format([text]) == 'generic'"),
    ("LogCompressor.compress", "one_line", "assert _core.LogCompressor().compress(text).original == text"),
    (
        "LogCompressor.compress",
        "log_lines",
        "r = _core.LogCompressor().compress(text)\n"
        "assert r.original_line_count == text.count('\\n') + 1 and r.compressed_line_count <= 100",
    ),
    ("parse_search_lines", "one_line", "assert _core.parse_search_lines(text) == []"),
    (
        "SearchCompressor.compress",
        "grep_lines",
        "r = _core.SearchCompressor().compress(text, 'request failed')\n"
        "assert r.original_match_count == text.count('\\n') and r.compressed_match_count <= 30",
    ),
    (
        "DiffCompressor.compress",
        "diff_lines",
        "text = 'diff --git a/x b/x\\n--- a/x\\n+++ b/x\\n@@ -1,3 +1,3 @@\\n' + text\n"
        "r = _core.DiffCompressor().compress(text)\n"
        "assert r.original_line_count == text.count('\\n') + 1 and r.files_affected == 1",
    ),
    (
        "DiffCompressor.compress_with_stats",
        "one_line",
        "r, stats = _core.DiffCompressor().compress_with_stats(text)\n"
        "assert r.compressed == text and stats.files_total == 0",
    ),
    (
        "SmartCrusher.crush",
        "one_line",
        "r = _core.SmartCrusher().crush(text)\nassert r.compressed == text and r.strategy == 'passthrough'",
    ),
    (
        "SmartCrusher.crush",
        "json_rows",
        AS_ARRAY + "r = _core.SmartCrusher().crush(text)\nassert r.was_modified and len(r.compressed) < len(text)",
    ),
    (
        "SmartCrusher.smart_crush_content",
        "base64",
        "import json, re\n"
        "crusher = _core.SmartCrusher()\n"
        "compressed, modified, strategy = crusher.smart_crush_content(json.dumps({'blob': text}))\n"
        "assert modified and strategy.startswith('string_ccr:')\n"
        "assert crusher.ccr_get(re.search('<<ccr:([0-9a-f]{12})', compressed).group(1)) == text",
    ),
    (
        "SmartCrusher.crush_array_json",
        "json_rows",
        AS_ARRAY + "r = _core.SmartCrusher().crush_array_json(text)\nassert r['compacted'] or r['ccr_hash']",
    ),
    (
        "SmartCrusher.compact_document_json",
        "json_rows",
        AS_ARRAY + "r = _core.SmartCrusher().compact_document_json('{\"rows\":' + text + '}')\n"
        "assert len(r) < len(text)",
    ),
    (
        "TextCrusher.compress",
        "prose",
        "r = _core.TextCrusher().compress(text, 'cache')\nassert len(r.compressed) < len(text)",
    ),
    (
        "protect_tags/restore_tags",
        "tagged",
        "for whole in (False, True):\n"
        "    cleaned, blocks = _core.protect_tags(text, whole)\n"
        "    assert blocks and _core.restore_tags(cleaned, blocks) == text",
    ),
    ("detect_content_type", "one_line", "assert _core.detect_content_type(text).content_type == 'text'"),
    (
        "detect_content_type",
        "diff_lines",
        "n = 2 * (text.count('\\n') // 3)\n"
        "text = f'diff --git a/x b/x\\n--- a/x\\n+++ b/x\\n@@ -1,{n} +1,{n} @@\\n' + text\n"
        "assert _core.detect_content_type(text).content_type == 'diff'",
    ),
    ("is_json_array_of_dicts", "json_rows", AS_ARRAY + "assert _core.is_json_array_of_dicts(text)"),
    (
        "compress_openai_responses_live_zone",
        "log_lines",
        "import json\n"
        "body = json.dumps({'input': [{'type': 'function_call_output', 'call_id': 'c', 'output': text}]}).encode()\n"
        "out, modified, saved, strategies, reason = _core.compress_openai_responses_live_zone(body)\n"
        "assert modified and strategies == ['log_compressor'] and len(out) < len(body)",
    ),
]


@pytest.mark.parametrize(("entry_point", "shape", "check"), CASES, ids=[f"{e}-{s}" for e, s, _ in CASES])
def test_entry_point_accepts_256_mb(entry_point, shape, check):
    script = "\n".join(
        [
            "from pendrel import _core",
            f"SIZE = {SIZE}",
            f"unit = {SHAPES[shape]}",
            "text = unit * (SIZE // len(unit))",
            check,
            "import resource",
            "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)",
        ]
    )
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, f"{entry_point} on {shape}: exit {run.returncode}\n{textwrap.indent(run.stderr, '  ')}"
    peak = int(run.stdout.split()[-1])
    assert peak < PEAK_LIMIT, f"{entry_point} on {shape}: peak memory {peak >> 20} MB"
