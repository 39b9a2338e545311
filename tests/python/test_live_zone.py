"""compress_openai_responses_live_zone: request bodies in, rewritten bodies and outcomes out."""

import json
import math

import pytest

from pendrel import _core

live_zone = _core.compress_openai_responses_live_zone
DECODER = json.JSONDecoder()

ROWS = json.dumps([{"id": i, "status": "error" if i % 37 == 0 else "ok", "latency_ms": 20 + i % 9,
                    "region": "eu-west-1", "owner": f"team-{i % 4}"} for i in range(120)])
BUILD_LOG = "\n".join([f"[INFO] compiling src/module_{i}.c -> build/module_{i}.o" for i in range(80)]
                      + ["src/net.c:88: error: 'sock' undeclared", "ERROR: make failed with exit code 2"])
GREP = "\n".join(f"src/handlers/h{i % 3}.py:{10 * i}:    return retry(request, attempts={i})"
                 for i in range(40))
DIFF = "".join(f"diff --git a/pkg/f{i}.go b/pkg/f{i}.go\n--- a/pkg/f{i}.go\n+++ b/pkg/f{i}.go\n@@ -1,41 +1,41 @@\n"
               + "".join(f" \tctx := line{j}()\n" for j in range(20)) + "-\told()\n+\tnew()\n"
               + "".join(f" \tctx := tail{j}()\n" for j in range(20)) for i in range(3))
PROSE = "The deployment finished and every service reported healthy after the restart window. " * 7


def estimate(text):
    """Token count of the default model's estimate: characters / 3.5, rounded half up."""
    return max(1, math.floor(len(text) / 3.5 + 0.5))


def agent_body(outputs, retrieve=None):
    """A Responses-API body as coding agents send it: reasoning, messages, calls and their outputs.

    `outputs` is a list of (item type, output text); `retrieve` an optional output answering a
    call to the retrieve tool."""
    items = [
        {"type": "message", "role": "user",
         "content": [{"type": "input_text", "text": "Fix the failing build \u2014 caf\u00e9 \u2615"}]},
        {"type": "reasoning", "id": "rs_01", "summary": [{"type": "summary_text", "text": "Run the build."}]},
    ]
    if retrieve is not None:
        items.append({"type": "function_call", "call_id": "call_r", "name": "mcp__ccr__pendrel_retrieve",
                      "arguments": "{\"hash\": \"0123456789ab\"}"})
        items.append({"type": "function_call_output", "call_id": "call_r", "output": retrieve})
    for n, (kind, text) in enumerate(outputs):
        if kind == "local_shell_call_output":
            items.append({"type": "local_shell_call", "call_id": f"ls_{n}", "status": "completed",
                          "action": {"type": "exec", "command": ["bash", "-lc", "make"]}})
        else:
            items.append({"type": "function_call", "call_id": f"call_{n}", "name": "shell",
                          "arguments": json.dumps({"command": ["bash", "-lc", "make"]})})
        items.append({"type": kind, "call_id": f"call_{n}" if kind != "local_shell_call_output" else f"ls_{n}",
                      "output": text})
    return {"model": "gpt-5-codex", "instructions": "You are a coding agent.", "input": items,
            "tools": [{"type": "function", "name": "shell", "parameters": {"type": "object"}}],
            "temperature": 1.50, "store": False, "stream": True}


def compact(body):
    return json.dumps(body, separators=(",", ":"), ensure_ascii=False).encode()


def pretty(body):
    return (json.dumps(body, indent=2) + "\n").encode()  # \u escapes for every non-ASCII character


def split_outputs(old, new, literals):
    """Checks that `new` is `old` with each literal (in order) replaced by some JSON string and
    the white space around the body dropped; returns the replacement strings, decoded."""
    old_text, new_text = old.decode(), new.decode()
    old_pos = new_pos = 0
    replaced = []
    for literal in literals:
        start = old_text.index(literal, old_pos)
        gap = old_text[old_pos:start]
        assert new_text[new_pos:new_pos + len(gap)] == gap
        value, new_pos = DECODER.raw_decode(new_text, new_pos + len(gap))
        replaced.append(value)
        old_pos = start + len(literal)
    assert new_text[new_pos:] == old_text[old_pos:].rstrip(" \t\r\n")
    return replaced


@pytest.mark.parametrize("encode", [compact, pretty])
def test_agent_body_only_tool_outputs_change(encode):
    outputs = [("function_call_output", BUILD_LOG), ("local_shell_call_output", GREP),
               ("apply_patch_call_output", DIFF), ("function_call_output", ROWS),
               ("function_call_output", BUILD_LOG + "\n")]
    body = encode(agent_body(outputs, retrieve=ROWS))
    new_body, modified, saved, strategies, reason = live_zone(body)
    assert (modified, reason) == (True, None)
    assert strategies == ["log_compressor", "search_compressor", "diff_compressor", "smart_crusher"]
    assert new_body.startswith(b"{") and new_body.endswith(b"}")
    # Literal by literal, as the encoder wrote them; the retrieved output comes first and stays.
    literals = [json.dumps(ROWS, ensure_ascii=encode is pretty)]
    literals += [json.dumps(text, ensure_ascii=encode is pretty) for _, text in outputs]
    replaced = split_outputs(body, new_body, literals)
    assert replaced[0] == ROWS
    assert all(len(new) < len(old) for new, (_, old) in zip(replaced[1:], outputs))
    assert saved == sum(estimate(old) - estimate(new) for new, (_, old) in zip(replaced[1:], outputs))
    assert json.loads(new_body)["temperature"] == 1.50 and b"1.5," in new_body


@pytest.mark.parametrize("body, reason", [
    (b"not json", "dispatch_error"),
    (b"[1, 2]", "dispatch_error"),
    (b'{"model": "m"}', "dispatch_error"),
    (b'{"input": "text", "messages": []}', "dispatch_error"),
    (b'{"input": [' + b"[" * 126 + b"]" * 126 + b"]}", "dispatch_error"),  # 128 levels
    (b'{"input": [{"type": "function_call_output", "output": "\xff' + b"x" * 600 + b'"}]}', "dispatch_error"),
    (b'{"input": []} trailing', "dispatch_error"),
    (b'{"input": [' + b"[" * 125 + b"]" * 125 + b"]}", "no_eligible_items"),  # 127 levels
    (compact(agent_body([])), "no_eligible_items"),
    (compact({"input": [{"type": "function_call_output", "call_id": "c",
                         "output": [{"type": "input_text", "text": BUILD_LOG}]}]}), "no_eligible_items"),
    (compact({"input": [{"type": "function_call_output", "call_id": "c"}]}), "no_eligible_items"),
    (compact(agent_body([], retrieve=BUILD_LOG)), "no_eligible_items"),
    (compact(agent_body([("function_call_output", "x" * 511)])), "below_output_floor"),
    (compact(agent_body([("function_call_output", "\u00e9" * 255 + "x")])), "below_output_floor"),
    (compact(agent_body([("function_call_output", "\u00e9" * 256)])), "no_compressible_content"),
    (compact(agent_body([("function_call_output", PROSE)])), "no_compressible_content"),
    (compact(agent_body([("function_call_output", PROSE), ("function_call_output", "short")])),
     "below_output_floor"),
    (compact({"messages": [{"type": "function_call_output", "output": PROSE}]}), "no_compressible_content"),
])
def test_pass_through_reasons(body, reason):
    assert live_zone(body) == (body, False, 0, [], reason)


def test_retrieve_tool_outputs_are_never_touched():
    def body_with(name):
        return compact({"input": [
            {"type": "function_call", "call_id": "c1", "name": name, "arguments": "{}"},
            {"type": "function_call_output", "call_id": "c1", "output": BUILD_LOG},
            {"type": "function_call_output", "call_id": "c2", "output": BUILD_LOG},
        ]})

    for name in ["pendrel_retrieve", "server__pendrel_retrieve"]:
        new_body, modified, *_ = live_zone(body_with(name))
        items = json.loads(new_body)["input"]
        assert modified and items[1]["output"] == BUILD_LOG and items[2]["output"] != BUILD_LOG
    new_body, *_ = live_zone(body_with("pendrel_retrieve_all"))
    assert all(item.get("output") not in (None, BUILD_LOG) for item in json.loads(new_body)["input"][1:])


def test_duplicate_keys_rewrite_the_value_that_counts():
    # The last "input" and the last "output" are the ones a JSON reader keeps.
    log_literal = json.dumps(BUILD_LOG).encode()
    body = (b'{"input": [{"type": "message"}], "input": [{"type": "function_call_output", "output": '
            + log_literal + b', "output": ' + log_literal + b'}]}')
    new_body, modified, _, strategies, _ = live_zone(body)
    assert modified and strategies == ["log_compressor"]
    assert new_body.startswith(body[:body.rindex(log_literal)])
    assert json.loads(new_body)["input"][0]["output"] != BUILD_LOG


def test_huge_output_is_compressed_whole():
    huge = "\n".join(f"[INFO] request {i} served in {i % 50} ms" for i in range(60_000)) + "\nERROR: disk full"
    body = compact(agent_body([("function_call_output", huge)]))
    new_body, modified, saved, strategies, reason = live_zone(body)
    assert (modified, strategies, reason) == (True, ["log_compressor"], None)
    assert saved > 100_000 and len(new_body) < len(body) // 50
    assert "ERROR: disk full" in json.loads(new_body)["input"][-1]["output"]


def test_auth_mode_is_ignored_and_model_sets_the_counter():
    body = pretty(agent_body([("function_call_output", BUILD_LOG)]))
    default = live_zone(body)
    for auth_mode in ["payg", "OAUTH", "Subscription", "something else", ""]:
        assert live_zone(body, auth_mode=auth_mode) == default
    assert live_zone(body, model="claude-3-5-sonnet-20241022") == default
    gpt = live_zone(body, model="gpt-4o")
    assert gpt[0] == default[0] and gpt[2] != default[2]


def test_arguments():
    class Body(bytes):
        pass

    body = Body(compact(agent_body([("function_call_output", BUILD_LOG)])))
    assert live_zone(body=body, auth_mode="payg", model="")[1] is True
    with pytest.raises(TypeError):
        live_zone(body.decode())
    with pytest.raises(TypeError):
        live_zone(bytearray(body))
    with pytest.raises(TypeError):
        live_zone(body, model=None)
