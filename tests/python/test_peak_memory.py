"""The line compressors hold little per input line: at most 24 bytes beyond the input and one
copy of it, at the peak of a call on many short lines.

Each case runs in its own interpreter. The input is built there, the peak resident size is
reset (Linux /proc/self/clear_refs), and the peak the call reaches is read back from
/proc/self/status, so neither the test runner's memory nor the building of the input counts.
"""

import os
import subprocess
import sys
import textwrap

import pytest

pytestmark = pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", "") or not os.path.exists("/proc/self/clear_refs"),
    reason="peak resident size is only meaningful without sanitizers, and read from Linux /proc",
)

BYTES_PER_LINE = 24

# Inputs of short lines, built from `size`: (expression, compressor call on `text`).
CASES = {
    "log, empty lines": ('"\\n" * size', "_core.LogCompressor().compress(text)"),
    "log, short lines": (
        '"".join("12:00:%02d %s worker %d done\\n" % (i % 60, ("INFO", "INFO", "WARN", "ERROR")[i % 4], i) '
        "for i in range(size // 30))",
        "_core.LogCompressor().compress(text)",
    ),
    "search, empty lines": ('"\\n" * size', "_core.SearchCompressor().compress(text, 'error')"),
    "search, short lines": (
        '"".join(f"src/m{i % 401}.py:{i}:x = f({i})  # error\\n" for i in range(size // 34))',
        "_core.SearchCompressor().compress(text, 'error')",
    ),
    "diff, empty lines": ('"\\n" * size', "_core.DiffCompressor().compress(text)"),
    "diff, short lines": (
        '"diff --git a/f b/f\\n--- a/f\\n+++ b/f\\n" + "".join('
        'f"@@ -{i},7 +{i},7 @@\\n a\\n b\\n c\\n-old {i}\\n+new {i}\\n d\\n e\\n f\\n" for i in range(size // 58))',
        "_core.DiffCompressor().compress(text)",
    ),
}

CHILD = """
from pendrel import _core

def status_kb(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1])

size = {size}
text = {expression}
with open("/proc/self/clear_refs", "w") as refs:
    refs.write("5")  # resets the peak resident size to the current one
base_kb = status_kb("VmRSS:")
result = {call}
peak_kb = status_kb("VmHWM:")
print((peak_kb - base_kb) * 1024, len(text), text.count("\\n") + 1)
"""


def bytes_per_line(case, size):
    """Peak bytes per input line of one call, beyond the input and one copy of it."""
    expression, call = CASES[case]
    code = textwrap.dedent(CHILD).format(size=size, expression=expression, call=call)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stderr
    peak, length, lines = map(int, run.stdout.split())
    return (peak - length) / lines


@pytest.mark.parametrize("case", sorted(CASES))
def test_peak_per_line_on_16_mb(case):
    assert bytes_per_line(case, 16 << 20) <= BYTES_PER_LINE


# 64 MB: the 256 MB runs' marker, so that it runs once per suite and not under sanitizers.
@pytest.mark.hostile_size
@pytest.mark.parametrize("case", ["log, short lines", "search, short lines", "diff, short lines"])
def test_peak_per_line_on_64_mb(case):
    assert bytes_per_line(case, 64 << 20) <= BYTES_PER_LINE
