"""The JSON compressor's host surface: decisions, strategies, CCR retrieval, the document walker."""

import base64
import json
import logging
import random
import re
import threading

import pytest

from log_capture import Collect
from pendrel import _core


# The bridge caches a logger's levels the first time it sees the target, so
# the crusher's logger is set up before any test crushes anything.
TRACE = Collect()
_trace_logger = logging.getLogger("pendrel.smart_crusher")
_trace_logger.setLevel(logging.DEBUG)
_trace_logger.addHandler(TRACE)
_trace_logger.propagate = False

ROW_DROP = re.compile(r"<<ccr:([0-9a-f]{12}) (\d+)_rows_offloaded>>")
BLOB = re.compile(r"<<ccr:([0-9a-f]{12}),(base64|html|string),([0-9.]+[KM]?B)>>")


def canonical(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def panic_of(call, *args):
    with pytest.raises(BaseException) as raised:
        call(*args)
    assert type(raised.value).__name__ == "PanicException"
    return raised.value.args[0]


# --------------------------------------------------------------------------- corpora

def api_orders(n=120, seed=1):
    rnd = random.Random(seed)
    rows = []
    for i in range(n):
        row = {
            "id": f"ord_{1000 + i}",
            "status": "payment_failed" if i % 37 == 5 else rnd.choice(["delivered", "shipped", "pending"]),
            "customer": {"id": f"cus_{rnd.randint(1, 900)}", "email": f"user{rnd.randint(1, 10**6)}@example.com"},
            "total": round(rnd.uniform(5, 900), 2),
            "note": " ".join(rnd.choice(["gift", "express", "fragile", "résumé", "日本", "late"]) for _ in range(6)),
        }
        if i % 11 == 0:
            row["coupon"] = f"SAVE{i}"
        rows.append(row)
    return {"object": "list", "has_more": True, "data": rows}


def search_hits(n=60, seed=2):
    rnd = random.Random(seed)
    return {"hits": [{"path": f"src/mod{rnd.randint(1, 99)}/file{i}.py", "score": round(rnd.random(), 4),
                      "line": rnd.randint(1, 4000), "snippet": f"def handler_{i}(request): return {rnd.random()}"}
                     for i in range(n)]}


def log_records(n=150, seed=3):
    rnd = random.Random(seed)
    levels = ["INFO"] * 12 + ["WARN", "ERROR"]
    return [{"ts": f"2024-06-01T10:{i // 60:02d}:{i % 60:02d}Z", "level": rnd.choice(levels),
             "service": rnd.choice(["api", "worker", "db"]),
             "msg": f"request {rnd.randint(1, 10**9)} took {rnd.randint(1, 900)}ms"
                    + (" Exception: connection reset" if i == 77 else "")}
            for i in range(n)]


def metrics_series(n=200):
    return [{"t": 1717236000 + 60 * i, "cpu": 20 + (i % 7) + (60 if 120 <= i < 130 else 0), "mem_mb": 512 + i}
            for i in range(n)]


def mixed_values():
    return [1, 2, "three", None, {"k": 4}, [5], True] + list(range(40)) + [f"line {i}" for i in range(30)]


REAL_WORLD = {
    "api_orders": api_orders(),
    "search_hits": search_hits(),
    "log_records": log_records(),
    "metrics_series": metrics_series(),
    "mixed_values": mixed_values(),
}


def all_containers_and_strings(value, arrays, strings):
    if isinstance(value, list):
        arrays.add(canonical(value))
        for item in value:
            all_containers_and_strings(item, arrays, strings)
    elif isinstance(value, dict):
        for item in value.values():
            all_containers_and_strings(item, arrays, strings)
    elif isinstance(value, str):
        strings.add(value)


@pytest.mark.parametrize("name", sorted(REAL_WORLD))
@pytest.mark.parametrize("make", [_core.SmartCrusher, _core.SmartCrusher.without_compaction])
def test_real_world_shapes_shrink_and_every_marker_retrieves_the_exact_original(name, make):
    document = REAL_WORLD[name]
    text = json.dumps(document, indent=2, ensure_ascii=False)
    crusher = make()
    result = crusher.crush(text, "payment failed")
    assert len(result.compressed) < len(text)
    assert result.strategy != "passthrough"
    json.loads(result.compressed)  # stays JSON
    arrays, strings = set(), set()
    all_containers_and_strings(document, arrays, strings)
    for hash_, _count in ROW_DROP.findall(result.compressed):
        assert crusher.ccr_get(hash_) in arrays
    for hash_, _kind, _size in BLOB.findall(result.compressed):
        assert crusher.ccr_get(hash_) in strings
    if make is _core.SmartCrusher.without_compaction and name != "mixed_values":
        assert ROW_DROP.search(result.compressed), result.strategy


# ------------------------------------------------------------------------ decisions

def test_dropped_rows_end_the_array_with_a_marker_whose_payload_is_the_original():
    rows = api_orders(80)["data"]
    crusher = _core.SmartCrusher.without_compaction()
    result = crusher.crush(json.dumps(rows))
    out = json.loads(result.compressed)
    marker = out[-1]["_ccr_dropped"]
    hash_, dropped = ROW_DROP.fullmatch(marker).groups()
    assert int(dropped) == 80 - (len(out) - 1)
    assert crusher.ccr_get(hash_) == canonical(rows)
    assert re.fullmatch(r"[a-z_]+\(80->\d+\)", result.strategy), result.strategy
    assert result.was_modified


def test_array_decision_flow_strategies():
    uniform = [{"id": i, "name": f"item {i}", "price": i * 3} for i in range(40)]
    lossless = _core.SmartCrusher().crush(json.dumps(uniform))
    assert re.fullmatch(r"lossless:table\(40->len=\d+\)", lossless.strategy)
    assert isinstance(json.loads(lossless.compressed), str)

    small = [{"id": i} for i in range(4)]
    assert _core.SmartCrusher().crush(json.dumps(small)).strategy == "passthrough"

    ten = [{"id": i, "v": "x"} for i in range(8)]
    assert _core.SmartCrusher().crush(json.dumps(ten)).strategy == "none:adaptive_at_limit(8->8)"

    ragged = [{f"k{i}": f"text {i * 7919}", "n": i} if i % 2 else {"other": [i] * 3, f"z{i}": True}
              for i in range(60)]
    only = _core.SmartCrusher(_core.SmartCrusherConfig(lossless_only=True)).crush(json.dumps(ragged))
    assert only.strategy == "lossless_only:uncompacted(60->60)"
    assert json.loads(only.compressed) == ragged


def test_crush_array_json_dict_and_bad_input():
    crusher = _core.SmartCrusher()
    empty = crusher.crush_array_json("[]")
    assert list(empty) == ["items", "ccr_hash", "dropped_summary", "strategy_info", "compacted", "compaction_kind"]
    assert empty == {"items": "[]", "ccr_hash": None, "dropped_summary": "", "strategy_info": "none:adaptive_at_limit",
                     "compacted": None, "compaction_kind": None}

    rows = api_orders(60)["data"]
    dropped = _core.SmartCrusher.without_compaction().crush_array_json(json.dumps(rows), query="payment_failed")
    assert dropped["dropped_summary"] == f"<<ccr:{dropped['ccr_hash']} {60 - len(json.loads(dropped['items']))}_rows_offloaded>>"
    assert any(row["status"] == "payment_failed" for row in json.loads(dropped["items"]))

    table = crusher.crush_array_json(json.dumps([{"a": i, "b": "same"} for i in range(30)]))
    assert table["compaction_kind"] == "table" and table["strategy_info"] == "lossless:table"
    assert json.loads(table["items"]) == [{"a": i, "b": "same"} for i in range(30)]

    assert panic_of(crusher.crush_array_json, "{}") == "items_json must be a JSON array, got object"
    assert panic_of(crusher.crush_array_json, "3").endswith("got number")
    assert panic_of(crusher.crush_array_json, "[1,").startswith("items_json must be JSON: ")
    assert panic_of(crusher.compact_document_json, "{'a': 1}").startswith("doc_json must be JSON: ")


def test_plain_value_arrays_and_objects_use_their_reducers():
    crusher = _core.SmartCrusher()
    numbers = crusher.crush(json.dumps({"samples": [1.5] * 30 + [90.0] + [1.5] * 30}))
    assert re.fullmatch(r"number:adaptive\(61->\d+,min=1\.5,max=90,.*,outliers=1\)\(61->\d+\)", numbers.strategy)
    assert 90.0 in json.loads(numbers.compressed)["samples"]

    strings = crusher.crush(json.dumps([f"GET /item/{i * 7919} 200" for i in range(50)] + ["FATAL: disk full"]))
    assert strings.strategy.startswith("string:adaptive(51->") and ",errors=1)" in strings.strategy
    assert "FATAL: disk full" in json.loads(strings.compressed)

    mixed = crusher.crush(json.dumps(mixed_values()))
    assert re.fullmatch(r"mixed:adaptive\(77->(\d+),num:42,str:31->\d+\)\(77->\1\)", mixed.strategy), mixed.strategy

    four = {f"k{i}": f"value {i} " * 20 for i in range(4)}
    assert crusher.crush(json.dumps(four)).strategy == "passthrough"


def test_blobs_and_embedded_json():
    blob = base64.b64encode(bytes(range(256)) * 1)[:300].decode()
    crusher = _core.SmartCrusher()
    result = crusher.crush(json.dumps({"meta": {"attachment": blob}}))
    assert result.strategy == "string_ccr:base64"
    [hash_] = [h for h, _k, _s in BLOB.findall(result.compressed)]
    assert crusher.ccr_get(hash_) == blob and crusher.ccr_len() == 1

    off = _core.SmartCrusher(_core.SmartCrusherConfig(enable_ccr_marker=False))
    assert off.crush(json.dumps({"meta": {"attachment": blob}})).strategy == "passthrough"
    rows = api_orders(60)["data"]
    dropped = _core.SmartCrusher.without_compaction(_core.SmartCrusherConfig(enable_ccr_marker=False))
    out = dropped.crush(json.dumps(rows))
    assert "_ccr_dropped" not in out.compressed and dropped.ccr_len() == 0 and len(json.loads(out.compressed)) < 60

    embedded = json.dumps([{"id": i, "kind": "row", "value": i * 2} for i in range(30)])
    wrapped = crusher.crush(json.dumps({"content": embedded}))
    assert wrapped.strategy.startswith("string_json[lossless:table(30->len=")
    assert wrapped.strategy.endswith(")]")

    broken = {"content": '[{"a": 1}, {"a": 2'}
    assert json.loads(crusher.crush(json.dumps(broken)).compressed) == broken


def test_invalid_and_deep_input():
    crusher = _core.SmartCrusher()
    for text in ["not json", "{", "[1,]", "\ud800".encode("utf-8", "surrogatepass").decode("utf-8", "replace") + "{"]:
        result = crusher.crush(text)
        assert (result.compressed, result.was_modified, result.strategy) == (text, False, "passthrough")
        assert crusher.smart_crush_content(text) == (text, False, "")

    assert crusher.crush("[" * 127 + "]" * 127).compressed == "[" * 127 + "]" * 127
    assert crusher.crush("[" * 128 + "]" * 128).strategy == "passthrough"
    assert panic_of(crusher.compact_document_json, "[" * 128 + "]" * 128).startswith("doc_json must be JSON: ")

    # Below level 50 nothing is touched, not even a large array of numbers.
    deep = [list(range(100))]
    for _ in range(55):
        deep = {"d": deep}
    assert json.loads(crusher.crush(json.dumps(deep)).compressed) == deep

    pretty = crusher.smart_crush_content(json.dumps({"a": [1, 2]}, indent=2))
    assert pretty == ('{"a":[1,2]}', True, "")


def test_large_array_is_crushed_and_retrievable():
    rows = [{"id": i, "event": f"evt-{i * 2654435761 % 10**9}", "ok": i % 97 != 0, "payload": "x" * 40}
            for i in range(400_000)]
    text = json.dumps(rows)
    assert len(text) > 30_000_000
    crusher = _core.SmartCrusher.without_compaction()
    result = crusher.crush(text)
    [hash_] = [h for h, _n in ROW_DROP.findall(result.compressed)]
    assert crusher.ccr_get(hash_) == canonical(rows)


# ---------------------------------------------------------------- document walker

def test_document_walker():
    crusher = _core.SmartCrusher.with_compaction_format(format_name="json")
    doc = crusher.compact_document_json(json.dumps({"rows": [{"a": 1}, {"a": 2}], "one": [{"a": 1}],
                                                    "mix": [{"a": 1}, 2], "inner": json.dumps({"x": [1, 2]}, indent=4)}))
    assert json.loads(doc) == {"rows": "[2]{a:int}\n1\n2\n", "one": [{"a": 1}], "mix": [{"a": 1}, 2],
                               "inner": '{"x":[1,2]}'}

    rnd = random.Random(5)
    blob = base64.b64encode(bytes(rnd.randrange(256) for _ in range(768))).decode()
    assert len(blob) == 1024
    walked = json.loads(crusher.compact_document_json(json.dumps({"deep": [{"file": blob}]})))
    hash_, kind, size = BLOB.fullmatch(walked["deep"][0]["file"]).groups()
    assert (kind, size, crusher.ccr_get(hash_), crusher.ccr_len()) == ("base64", "1.0KB", blob, 1)

    kept = _core.SmartCrusher(_core.SmartCrusherConfig(lossless_only=True))
    walked = json.loads(kept.compact_document_json(json.dumps({"f": blob, "rows": [{"a": 1}, {"a": 2}]})))
    assert walked == {"f": blob, "rows": "[2]{a:int}\n1\n2\n"} and kept.ccr_len() == 0


# ------------------------------------------------------------------- host surface

def test_config_crusher_and_result_surface():
    config = _core.SmartCrusherConfig()
    assert repr(config) == ("SmartCrusherConfig(enabled=true, min_items_to_analyze=5, min_tokens_to_crush=200, "
                            "max_items_after_crush=15, relevance_threshold=0.3)")
    assert _core.SmartCrusherConfig(enabled=False, relevance_threshold=1.0).relevance_threshold == 1.0
    assert "enabled=false" in repr(_core.SmartCrusherConfig(enabled=False))
    assert "relevance_threshold=1)" in repr(_core.SmartCrusherConfig(relevance_threshold=1.0))

    for name in ["CSV-SCHEMA", "toon", 'a"b']:
        with pytest.raises(ValueError) as raised:
            _core.SmartCrusher.with_compaction_format(None, name)
        assert str(raised.value) == (f"unknown compaction format {json.dumps(name)}; "
                                     "expected one of: csv-schema, json, markdown-kv")

    result = _core.SmartCrusher().crush('{"é": 1}')
    assert repr(result) == "CrushResult(compressed=<7 chars>, was_modified=true, strategy=passthrough)"
    assert (result.original, result.compressed) == ('{"é": 1}', '{"é":1}')
    with pytest.raises(TypeError):
        _core.CrushResult()
    assert _core.SmartCrusher().ccr_get("000000000000") is None


def test_crush_emits_one_debug_record():
    TRACE.records.clear()
    _core.SmartCrusher().crush("[1, 2]")
    [record] = TRACE.records
    assert record.levelno == logging.DEBUG
    assert re.fullmatch(r'smart_crusher\.crush emitted strategy="passthrough" input_bytes=6 output_bytes=5 '
                        r"elapsed_ns=\d+ was_modified=true", record.getMessage())
    _core.SmartCrusher().smart_crush_content("[1, 2]")
    assert len(TRACE.records) == 1


def test_threads_share_one_crusher():
    crusher = _core.SmartCrusher.without_compaction()
    texts = [json.dumps(api_orders(200, seed=s)["data"]) for s in range(4)]
    expected = [crusher.crush(t).compressed for t in texts]
    results = {}

    def work(index):
        results[index] = [crusher.crush(t).compressed for t in texts]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(r == expected for r in results.values())


def test_command_line_json_and_document(tmp_path):
    import subprocess
    import sys

    path = tmp_path / "orders.json"
    path.write_text(json.dumps(api_orders(80)), encoding="utf-8")
    for kind, extra in (("json", ["--query", "payment failed"]), ("document", [])):
        run = subprocess.run([sys.executable, "-m", "pendrel", "compress", "--kind", kind, str(path), *extra],
                             capture_output=True, text=True, check=True)
        json.loads(run.stdout)
        assert "bytes: " in run.stderr and "stored originals: " in run.stderr
    bad = tmp_path / "bad.json"
    bad.write_text("{", encoding="utf-8")
    run = subprocess.run([sys.executable, "-m", "pendrel", "compress", "--kind", "document", str(bad)],
                         capture_output=True, text=True)
    assert run.returncode == 1 and "doc_json must be JSON" in run.stderr


SUITE = __import__("pathlib").Path(__file__).resolve().parents[3] / "shared" / "data" / "json-test-suite"


@pytest.mark.skipif(not SUITE.is_dir(), reason="shared JSON test suite not present")
def test_json_entry_points_follow_the_reader_on_the_parsing_suite():
    crusher = _core.SmartCrusher()
    for case in sorted(SUITE.glob("[yn]_*.json")):
        raw = case.read_bytes()
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError:
            continue  # the entry points take str: bytes that are not UTF-8 cannot reach them
        assert crusher.crush(text).original == text
        if case.name.startswith("y_"):
            assert json.loads(crusher.compact_document_json(text)) == json.loads(text), case.name
        else:
            assert panic_of(crusher.compact_document_json, text).startswith("doc_json must be JSON: "), case.name
