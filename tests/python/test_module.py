"""The module as a whole: loading, exported names, the ABI."""

from pathlib import Path

from pendrel import _core


def test_hello():
    assert _core.hello() == "pendrel-core"


def test_built_for_the_stable_abi():
    assert Path(_core.__file__).name == "_core.abi3.so"


def test_module_attributes():
    assert _core.__name__ == "pendrel._core"
    assert _core.__doc__ == ""
    assert not hasattr(_core, "PanicException")
    public = [name for name in vars(_core) if not name.startswith("_")]
    assert public[0] == "hello"
    assert public[-3:] == ["score_line", "content_has_error_indicators", "keyword_registry_snapshot"]


class Hostile:
    """Fails every protocol the frame might try."""

    def __float__(self):
        raise RuntimeError("no float")

    def __index__(self):
        raise RuntimeError("no index")

    def __len__(self):
        raise RuntimeError("no len")

    def __getitem__(self, index):
        raise RuntimeError("no item")


BAD_VALUES = [None, 0, -1, 2**80, 1.5, float("nan"), b"bytes", "\ud800", [], [("a",)], {"a": 1}, object(),
              Hostile(), True]


def test_no_argument_of_any_type_crashes_the_process():
    functions = [getattr(_core, name) for name in dir(_core)
                 if not name.startswith("_") and callable(getattr(_core, name)) and not isinstance(
                     getattr(_core, name), type)]
    for function in functions:
        for value in BAD_VALUES:
            for args in [(value,), (value, value), ("text", value), (value,) * 4]:
                try:
                    function(*args)
                except (TypeError, ValueError, OverflowError, RuntimeError):
                    pass


def test_names_are_added_in_their_published_order():
    expected = [
        "hello", "DiffCompressorConfig", "DiffCompressionResult", "DiffCompressorStats", "DiffCompressor",
        "SearchCompressorConfig", "SearchCompressionResult", "SearchCompressor", "parse_search_lines",
        "SmartCrusherConfig", "CrushResult", "SmartCrusher", "TextCrusherConfig", "TextCrusherResult",
        "TextCrusher", "DetectionResult", "LogCompressorConfig", "LogCompressionResult", "LogCompressor",
        "detect_log_format", "protect_tags", "restore_tags", "is_html_tag", "known_html_tag_names",
        "detect_content_type", "is_json_array_of_dicts", "score_line", "content_has_error_indicators",
        "keyword_registry_snapshot", "compress_openai_responses_live_zone",
    ]
    public = [name for name in vars(_core) if not name.startswith("_")]
    # Names of subsystems not built yet are absent; the rest keep their order.
    assert public == [name for name in expected if name in public]
    assert "score_line" in public and "DiffCompressor" in public


def test_method_signatures_name_self():
    assert _core.LogCompressor.compress.__text_signature__ == "($self, content, bias=1.0)"
    assert _core.DiffCompressionResult.compression_ratio.__text_signature__ == "($self)"


def test_stubs_cover_every_public_name():
    import ast

    stubs = ast.parse((Path(_core.__file__).parent / "_core.pyi").read_text())
    declared = {node.name for node in stubs.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    public = {name for name in vars(_core) if not name.startswith("_")}
    assert public == declared


def test_sub_interpreters_are_refused_cleanly():
    import importlib

    import pytest

    for name in ("_interpreters", "_xxsubinterpreters"):
        try:
            interpreters = importlib.import_module(name)
            break
        except ImportError:
            continue
    else:
        pytest.skip("no sub-interpreter support in this interpreter")
    interpreter = interpreters.create()
    try:
        failure = None
        try:
            failure = interpreters.run_string(interpreter, "import pendrel._core")
        except Exception as error:  # the failure's form differs between versions
            failure = error
        assert failure is not None and "one interpreter per process" in str(failure)
    finally:
        interpreters.destroy(interpreter)
    assert _core.hello() == "pendrel-core"
