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
