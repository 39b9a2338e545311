"""The module as a whole: loading, exported names, the ABI."""

from pathlib import Path

from pendrel import _core


def test_hello():
    assert _core.hello() == "pendrel-core"


def test_built_for_the_stable_abi():
    assert Path(_core.__file__).name == "_core.abi3.so"


def test_module_attributes():
    assert _core.__name__ == "pendrel._core"
    assert not _core.__doc__
    assert not hasattr(_core, "PanicException")
    public = [name for name in vars(_core) if not name.startswith("_")]
    assert public[0] == "hello"
    assert public[-3:] == ["score_line", "content_has_error_indicators", "keyword_registry_snapshot"]
