import importlib
import os
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


def _probe_dir() -> Path:
    configured = os.environ.get("PENDREL_PROBE_DIR")
    return Path(configured) if configured else ROOT / "build" / "tests" / "tests" / "python" / "probe"


@pytest.fixture(scope="session")
def probe():
    """The test-only module that exercises the shared call frame and the logging bridge."""
    directory = _probe_dir()
    if not any(directory.glob("_frame_probe*.so")):
        pytest.skip(f"frame probe not built in {directory} (scripts/run.sh tests builds it)")
    sys.path.insert(0, str(directory))
    try:
        return importlib.import_module("_frame_probe")
    finally:
        sys.path.remove(str(directory))
