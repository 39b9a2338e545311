"""The module as a whole: loading, exported names, stubs, defaults, the ABI."""

import __future__
import inspect
import subprocess
import sys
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
    assert public[-4:] == ["score_line", "content_has_error_indicators", "keyword_registry_snapshot",
                           "compress_openai_responses_live_zone"]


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
    assert public == expected
    classes = [name for name in public if isinstance(getattr(_core, name), type)]
    assert (len(classes), len(public) - len(classes)) == (17, 13)


def test_method_signatures_name_self():
    assert _core.LogCompressor.compress.__text_signature__ == "($self, content, bias=1.0)"
    assert _core.DiffCompressionResult.compression_ratio.__text_signature__ == "($self)"


def _stub_module():
    """_core.pyi executed as Python, so inspect reads its signatures."""
    path = Path(_core.__file__).parent / "_core.pyi"
    code = compile(path.read_text(), str(path), "exec", flags=__future__.annotations.compiler_flag,
                   dont_inherit=True)
    namespace = {"__name__": "_core_stub"}
    exec(code, namespace)
    return {name: value for name, value in namespace.items()
            if (inspect.isfunction(value) or isinstance(value, type)) and value.__module__ == "_core_stub"}


def _shape(callable_, drop_self=False):
    """Parameter names, defaults (by repr, so True and 1 differ) and kinds."""
    parameters = list(inspect.signature(callable_).parameters.values())
    if drop_self:
        assert parameters[0].name == "self"
        parameters = parameters[1:]
    return [(p.name, repr(p.default), p.kind) for p in parameters]


def _class_surface(cls, stub):
    """Constructor, properties, methods (static or not) and repr of a class, native or stub."""
    members = vars(cls)
    if stub:
        constructor = _shape(cls.__init__, drop_self=True) if "__init__" in members else None
        properties = {name for name, value in members.items() if isinstance(value, property)}
    else:
        constructor = _shape(cls) if cls.__text_signature__ is not None else None
        properties = {name for name, value in members.items() if inspect.isgetsetdescriptor(value)}
    methods = {}
    for name, value in members.items():
        if name.startswith("_") or name in properties:
            continue
        static = isinstance(value, staticmethod)
        methods[name] = (static, _shape(getattr(cls, name), drop_self=not static))
    return constructor, properties, methods, "__repr__" in members


def test_stubs_match_every_signature():
    stubs = _stub_module()
    public = [name for name in vars(_core) if not name.startswith("_")]
    assert set(public) == set(stubs)
    for name in public:
        native, stub = getattr(_core, name), stubs[name]
        if isinstance(native, type):
            assert _class_surface(native, stub=False) == _class_surface(stub, stub=True), name
        else:
            assert _shape(native) == _shape(stub), name


def test_package_exports_follow_the_module():
    import pendrel

    public = [name for name in vars(_core) if not name.startswith("_")]
    assert pendrel.__all__ == public
    assert all(getattr(pendrel, name) is getattr(_core, name) for name in public)


def test_configuration_defaults_are_the_core_defaults(probe):
    core_defaults = probe.core_config_defaults()
    configs = [name for name in vars(_core) if name.endswith("Config")]
    assert sorted(configs) == sorted(core_defaults)
    for name in configs:
        cls, expected = getattr(_core, name), core_defaults[name]
        shown = {p.name: p.default for p in inspect.signature(cls).parameters.values()}
        assert set(shown) == set(expected), name
        for field, default in shown.items():
            if default is ...:  # a list default is shown as "..."
                assert isinstance(expected[field], list), (name, field)
                continue
            assert (type(default), default) == (type(expected[field]), expected[field]), (name, field)
        config = cls()
        readable = [field for field in shown if hasattr(config, field)]
        assert readable in ([], list(shown)), name  # every field readable, or none
        for field in readable:
            assert getattr(config, field) == expected[field], (name, field)
        # The probe holds the same class declaration and reads the record the
        # core receives: the defaults, and each keyword setting its own field.
        copy = getattr(probe, name)
        assert copy.__text_signature__ == cls.__text_signature__
        assert probe.native_config_fields(copy()) == expected, name
        for field, value in expected.items():
            changed = dict(expected, **{field: _another_value(value)})
            assert probe.native_config_fields(copy(**{field: changed[field]})) == changed, (name, field)


def _another_value(value):
    if isinstance(value, bool):
        return not value
    if isinstance(value, int):
        return value + 7
    if isinstance(value, float):
        return value + 0.125
    return value + ["another"]


def _run_python(script):
    """Runs `script` in a fresh interpreter; returns its standard output."""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    return done.stdout


# collections.abc.Sequence is looked up the first time an argument is not a
# sequence by the interpreter's own check. Each scenario needs a fresh
# interpreter, where nothing has looked it up yet.
SEQUENCE_LOOKUP_PRELUDE = """
import collections.abc, sys, threading, time
from pendrel import _core
abc = collections.abc
outcomes = []
def call():
    try:
        outcomes.append(_core.detect_log_format(5))
    except Exception as error:
        outcomes.append(f"{type(error).__name__} {error}")
"""

NOT_AN_INSTANCE = "TypeError 'int' object is not an instance of 'Sequence'"


def test_a_failed_sequence_type_lookup_is_reported_each_time_until_it_succeeds():
    output = _run_python(SEQUENCE_LOOKUP_PRELUDE + """
sys.modules["collections.abc"] = None
call()
call()
sys.modules["collections.abc"] = abc
call()
sys.modules["collections.abc"] = None  # the type found is kept
call()
print("\\n".join(outcomes))
""")
    failure = "ModuleNotFoundError import of collections.abc halted; None in sys.modules"
    assert output.splitlines() == [failure, failure, NOT_AN_INSTANCE, NOT_AN_INSTANCE]


def test_threads_meeting_in_the_sequence_type_lookup_do_not_block_each_other():
    # The lookup lets other threads run (here: a slow attribute); a second
    # thread arriving meanwhile must neither wait for it while holding the
    # interpreter lock (a deadlock) nor get a different answer.
    output = _run_python(SEQUENCE_LOOKUP_PRELUDE + """
class SlowAbc:
    @property
    def Sequence(self):
        time.sleep(0.2)
        return abc.Sequence
sys.modules["collections.abc"] = SlowAbc()
threads = [threading.Thread(target=call) for _ in range(2)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print("\\n".join(outcomes))
""")
    assert output.splitlines() == [NOT_AN_INSTANCE] * 2


def test_a_failed_logging_import_fails_the_import_each_time_until_it_succeeds():
    output = _run_python("""
import sys
sys.modules["logging"] = None
for attempt in range(2):
    try:
        import pendrel._core
    except ImportError as error:
        print(error)
del sys.modules["logging"]
import logging
from pendrel import _core
records = []
class Collect(logging.Handler):
    def emit(self, record):
        records.append(record.getMessage().split(" ")[1])
logging.getLogger("diff_compressor").addHandler(Collect())
logging.getLogger("diff_compressor").setLevel(logging.INFO)
_core.DiffCompressor().compress("tiny")
print(_core.hello(), records)
""")
    assert output.splitlines() == ["Failed to initialize python logging"] * 2 + ["pendrel-core ['finished']"]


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
