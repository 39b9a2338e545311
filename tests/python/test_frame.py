"""The call frame shared by every exported callable, through the probe module."""

import inspect
import threading
from collections.abc import Sequence

import pytest

from pendrel import _core


class ListLike(Sequence):
    """A sequence only by registration with collections.abc.Sequence."""

    def __init__(self, items):
        self._items = list(items)

    def __getitem__(self, index):
        return self._items[index]

    def __len__(self):
        return len(self._items)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda p: p.echo(), TypeError, "echo() missing 1 required positional argument: 'text'"),
        (lambda p: p.echo(*range(9)), TypeError, "echo() takes from 1 to 8 positional arguments but 9 were given"),
        (lambda p: p.echo("a", zz=1), TypeError, "echo() got an unexpected keyword argument 'zz'"),
        (lambda p: p.echo("a", text="b"), TypeError, "echo() got multiple values for argument 'text'"),
        (lambda p: p.Probe().run(), TypeError, "Probe.run() missing 1 required positional argument: 'text'"),
        (lambda p: p.ProbeConfig(1, 2, True, [], 5), TypeError,
         "ProbeConfig() takes from 0 to 4 positional arguments but 5 were given"),
        (lambda p: p.ProbeConfig(limits=1), TypeError, "ProbeConfig() got an unexpected keyword argument 'limits'"),
        (lambda p: _core.hello(1), TypeError, "hello() takes 0 positional arguments but 1 was given"),
        (lambda p: _core.score_line(), TypeError, "score_line() missing 1 required positional argument: 'line'"),
    ],
)
def test_binding_errors_use_the_interpreter_wording(probe, call, error, message):
    with pytest.raises(error) as raised:
        call(probe)
    assert str(raised.value) == message
    assert not getattr(raised.value, "__notes__", None)


def test_every_parameter_binds_by_position_or_keyword(probe):
    by_position = probe.echo("t", b"r", 1.5, 2, True, 7, [("a", "b")], ["w"])
    by_keyword = probe.echo(words=["w"], pairs=[("a", "b")], count=7, flag=True, maybe=2, number=1.5,
                            raw=b"r", text="t")
    assert by_position == by_keyword == ("t", b"r", 1.5, 2.0, True, 7, [("a", "b")], ["w"])
    assert _core.score_line(line="ERROR", context="log") == _core.score_line("ERROR", "log")


def test_conversions_accept_what_the_interpreter_accepts(probe):
    class Half:
        def __float__(self):
            return 0.5

    class Seven:
        def __index__(self):
            return 7

    text, raw, number, maybe, flag, count, pairs, words = probe.echo(
        type("S", (str,), {})("sub"), bytes(b"x"), Half(), 3, False, Seven(),
        ListLike([("k", "v")]), ("a", "b"))
    assert (text, raw, number, maybe, flag, count, pairs, words) == (
        "sub", b"x", 0.5, 3.0, False, 7, [("k", "v")], ["a", "b"])
    assert probe.echo("x", number=10**400 // 10**399)[2] == 10.0


@pytest.mark.parametrize(
    "kwargs, error, message, parameter",
    [
        ({"text": 123}, TypeError, "'int' object is not an instance of 'str'", "text"),
        ({"text": None}, TypeError, "'None' is not an instance of 'str'", "text"),
        ({"text": b"x"}, TypeError, "'bytes' object is not an instance of 'str'", "text"),
        ({"text": "x", "raw": "x"}, TypeError, "'str' object is not an instance of 'bytes'", "raw"),
        ({"text": "x", "raw": bytearray(b"x")}, TypeError, "'bytearray' object is not an instance of 'bytes'", "raw"),
        ({"text": "x", "flag": 1}, TypeError, "'int' object is not an instance of 'bool'", "flag"),
        ({"text": "x", "flag": None}, TypeError, "'None' is not an instance of 'bool'", "flag"),
        ({"text": "x", "number": "1.0"}, TypeError, None, "number"),
        ({"text": "x", "count": -1}, OverflowError, None, "count"),
        ({"text": "x", "count": 1.5}, TypeError, None, "count"),
        ({"text": "x", "pairs": "ab"}, TypeError, None, "pairs"),
        ({"text": "x", "pairs": [("a", "b", "c")]}, ValueError,
         "expected tuple of length 2, but got tuple of length 3", "pairs"),
        ({"text": "x", "pairs": [["a", "b"]]}, TypeError, "'list' object is not an instance of 'tuple'", "pairs"),
        ({"text": "x", "pairs": [("a", 1)]}, TypeError, "'int' object is not an instance of 'str'", "pairs"),
        ({"text": "x", "pairs": 5}, TypeError, None, "pairs"),
        ({"text": "x", "words": "abc"}, TypeError, None, "words"),
        ({"text": "x", "words": ["a", 2]}, TypeError, "'int' object is not an instance of 'str'", "words"),
        ({"text": "\ud800"}, UnicodeEncodeError, None, "text"),
    ],
)
def test_conversion_errors_name_the_parameter(probe, kwargs, error, message, parameter):
    with pytest.raises(error) as raised:
        probe.echo(**kwargs)
    if message is not None:
        assert str(raised.value) == message
    if hasattr(raised.value, "add_note"):
        assert raised.value.__notes__ == [f"while processing '{parameter}'"]


def test_the_first_failing_argument_ends_the_call(probe):
    with pytest.raises(TypeError) as raised:
        probe.echo(1, flag=2)
    if hasattr(raised.value, "add_note"):
        assert raised.value.__notes__ == ["while processing 'text'"]


def test_signatures_are_visible_to_inspect(probe):
    assert str(inspect.signature(probe.echo)) == (
        "(text, raw=b'', number=0.0, maybe=None, flag=False, count=0, pairs=[], words=[])")
    assert str(inspect.signature(probe.ProbeConfig)) == "(limit=3, ratio=0.5, strict=True, names=[])"
    assert str(inspect.signature(probe.Probe)) == "(config=None)"
    assert str(inspect.signature(probe.Probe().run)) == "(text, scale=None)"
    assert str(inspect.signature(probe.Probe.run)) == "(self, /, text, scale=None)"
    assert str(inspect.signature(_core.score_line)) == "(line, context='text')"
    assert str(inspect.signature(_core.hello)) == "()"
    # The signature line of the docstring, as the interpreter splits it off.
    assert _core.score_line.__text_signature__ == '(line, context="text")'
    assert _core.score_line.__doc__.startswith("Score one line")


def test_classes_have_read_only_fresh_properties(probe):
    config = probe.ProbeConfig(limit=2, names=["a"])
    assert (config.limit, config.ratio, config.strict, config.names) == (2, 0.5, True, ["a"])
    config.names.append("b")
    assert config.names == ["a"]
    with pytest.raises(AttributeError):
        config.limit = 5
    result = probe.Probe(config).run("ab", 2)
    assert result.text == "abab"
    fields = result.fields
    fields["scale"] = "changed"
    assert result.fields == {"scale": "2.000000"}
    assert type(result).__module__ == "pendrel._core"
    assert repr(config) == "ProbeConfig(limit=2, strict=true)"


def test_configuration_arguments(probe):
    class MyConfig(probe.ProbeConfig):
        pass

    assert probe.Probe(MyConfig(limit=1)).run("x").text == "x"
    assert probe.Probe(None).run("x").text == "xxx"
    assert probe.Probe.lenient().run("x").text == "xxx"
    with pytest.raises(TypeError, match="'int' object is not an instance of 'ProbeConfig'"):
        probe.Probe(3)


def test_result_classes_cannot_be_called(probe):
    with pytest.raises(TypeError):
        probe.ProbeResult()
    with pytest.raises(TypeError):
        type(probe.Probe().run("x"))()


def test_native_faults_become_panic_exception(probe):
    with pytest.raises(BaseException) as raised:
        probe.fail("fault", "invariant broken")
    panic = type(raised.value)
    assert panic.__name__ == "PanicException"
    assert panic.__bases__ == (BaseException,)
    assert not issubclass(panic, Exception)
    assert raised.value.args == ("invariant broken",)
    with pytest.raises(panic) as raised:
        probe.fail("other")
    assert raised.value.args[0]  # a fixed generic text, never empty
    with pytest.raises(ValueError, match="^bad name$"):
        probe.fail("contract", "bad name")
    assert probe.fail("none") is True


def test_long_operations_release_the_interpreter_lock(probe):
    results = []
    threads = [threading.Thread(target=lambda: results.append(probe.rendezvous(10.0))) for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [True, True]
