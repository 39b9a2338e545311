"""The pendrel command line.

    python -m pendrel score [FILE] [--context text|search|diff|log] [--all]
    python -m pendrel compress --kind log|search|diff|auto [FILE] [--context TEXT] [--bias B]
    python -m pendrel compress --kind json [FILE] [--query Q] [--bias B]
    python -m pendrel compress --kind document [FILE]
    python -m pendrel compress --kind text [FILE] [--context TEXT]
    python -m pendrel detect [FILE]
    python -m pendrel live-zone [BODY.json] [--model M]
    python -m pendrel retrieve KEY

FILE and BODY.json default to standard input ("-"). `compress` and `live-zone` keep
every original they compress in the store of originals (pendrel.store) unless given
--no-store; `retrieve` prints one back by the key the compressed text names.
"""

from __future__ import annotations

import argparse
import hashlib
import json
import logging
import re
import sqlite3
import sys
from collections import Counter
from typing import Any, Iterable, Sequence, TextIO

from pendrel import _core
from pendrel import store as original_store

KEYWORD_CONTEXTS = ("text", "search", "diff", "log")
COMPRESSOR_KINDS = ("log", "search", "diff", "json", "document", "text")
# What `compress --kind auto` uses for each detected content type.
AUTO_KINDS = {"json_array": "json", "build": "log", "search": "search", "diff": "diff"}
# The hash of a row-drop marker `<<ccr:HASH N_rows_offloaded>>` or a blob marker `<<ccr:HASH,KIND,SIZE>>`.
CCR_MARKER = re.compile(r"<<ccr:([0-9a-f]{12})[ ,]")
# What the live zone passes its dispatcher; the dispatcher does not use it.
LIVE_ZONE_AUTH_MODE = "payg"


def _read_text(path: str) -> str:
    if path == "-":
        return sys.stdin.read()
    with open(path, encoding="utf-8", errors="surrogateescape") as handle:
        text = handle.read()
    # Bytes that are not UTF-8 are shown as U+FFFD rather than refused.
    return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def _read_bytes(path: str) -> bytes:
    if path == "-":
        return sys.stdin.buffer.read()
    with open(path, "rb") as handle:
        return handle.read()


def _utf8(text: str) -> bytes:
    # Lone surrogates (from \ud800-style escapes in JSON) are kept rather than refused.
    return text.encode("utf-8", "surrogatepass")


def _line_cache_key(text: str) -> str:
    """The key the log, search and diff compressors name an input by: 24 hex digits of its MD5."""
    return hashlib.md5(_utf8(text)).hexdigest()[:24]


def _offloaded_payloads(crusher: _core.SmartCrusher, compressed: str) -> list[tuple[str, bytes]]:
    """The rows and blobs `crusher` stored for the markers in `compressed`, by hash."""
    payloads = []
    for key in dict.fromkeys(CCR_MARKER.findall(compressed)):
        payload = crusher.ccr_get(key)
        if payload is not None:
            payloads.append((key, _utf8(payload)))
    return payloads


def _report(figures: dict[str, object]) -> None:
    """The figures of a run, on one line of standard error."""
    print("; ".join(f"{name}: {value}" for name, value in figures.items()), file=sys.stderr)


def _keep_originals(args: argparse.Namespace, entries: list[tuple[str, bytes]]) -> str:
    """Stores `entries` unless --no-store was given; says what happened, for the figures."""
    if args.no_store:
        return "off (--no-store)"
    if not entries:
        return "nothing"
    try:
        with original_store.OriginalStore(max_bytes=original_store.max_bytes_from_environment()) as kept:
            stored = kept.put_many(entries)
    except (sqlite3.Error, OSError) as error:
        print(f"pendrel: originals not kept: {error}", file=sys.stderr)
        return "failed"
    skipped = len(entries) - len(stored)
    text = f"{len(stored)} original{'s' if len(stored) != 1 else ''}"
    return text + (f", {skipped} larger than the store's cap" if skipped else "")


def _score(lines: Iterable[str], context: str, show_all: bool, out: TextIO) -> Counter[str]:
    counts: Counter[str] = Counter()
    for number, line in enumerate(lines, start=1):
        category, priority, _confidence = _core.score_line(line, context)
        counts[category or "none"] += 1
        if category or show_all:
            out.write(f"{number:>6}  {category or '-':<10} {priority:.2f}  {line}\n")
    return counts


def _command_score(args: argparse.Namespace) -> int:
    text = _read_text(args.file)
    counts = _score(text.splitlines(), args.context, args.all, sys.stdout)
    summary = ", ".join(f"{name} {count}" for name, count in sorted(counts.items()))
    indicators = _core.content_has_error_indicators(text)
    print(f"lines: {sum(counts.values())} ({summary}); error indicators: {'yes' if indicators else 'no'}",
          file=sys.stderr)
    return 0


def _cache_key_text(key: str | None, reason: str | None) -> str:
    if key:
        return key
    return f"none ({reason})" if reason else "none (input passed through)"


class _LearnedTierWarnings(logging.Handler):
    """Collects the detection chain's report that the learned tier failed."""

    def __init__(self) -> None:
        super().__init__(logging.WARNING)
        self.messages: list[str] = []

    def emit(self, record: logging.LogRecord) -> None:
        self.messages.append(record.getMessage())


def _detect(text: str) -> tuple[_core.DetectionResult, str]:
    """What detect_content_type says of `text`, and which tier of the chain answered."""
    logger = logging.getLogger("pendrel_core.transforms.detection")
    warnings = _LearnedTierWarnings()
    logger.addHandler(warnings)
    try:
        result = _core.detect_content_type(text)
    finally:
        logger.removeHandler(warnings)
    content_type = result.content_type
    if not text:
        return result, "empty input"
    if warnings.messages:
        reason = warnings.messages[0].partition(" error=")[2] or "learned model unavailable"
        tier = "unified-diff check" if content_type == "diff" else "fallback"
        return result, f"{tier} (learned model failed: {reason})"
    if content_type == "text":
        return result, "fallback"
    if content_type == "diff":
        return result, "learned model or unified-diff check"
    return result, "learned model"


def _command_detect(args: argparse.Namespace) -> int:
    text = _read_text(args.file)
    result, tier = _detect(text)
    print(result.content_type)
    print(f"confidence: {result.confidence}; metadata: {result.metadata}; answered by: {tier}", file=sys.stderr)
    return 0


def _command_compress(args: argparse.Namespace) -> int:
    text = _read_text(args.file)
    if args.kind == "auto":
        result, tier = _detect(text)
        content_type = result.content_type
        kind = AUTO_KINDS.get(content_type)
        if kind is None:
            sys.stdout.write(text)
            print(f"detected: {content_type} ({tier}); passed through: no compressor for this type",
                  file=sys.stderr)
            return 0
        print(f"detected: {content_type} ({tier})", file=sys.stderr)
        args.kind = kind
    if args.kind == "log":
        result = _core.LogCompressor().compress(text, args.bias)
        figures = {
            "format": result.format_detected,
            "lines": f"{result.original_line_count} -> {result.compressed_line_count}",
            "ratio": f"{result.compression_ratio:.3f}",
            "traces kept": f"{result.stack_traces_kept}/{result.stack_traces_seen}",
            "warnings deduplicated": result.warnings_dropped_by_dedupe,
        }
    elif args.kind == "search":
        result = _core.SearchCompressor().compress(text, args.context, args.bias)
        figures = {
            "matches": f"{result.original_match_count} -> {result.compressed_match_count}",
            "files": f"{result.files_affected} ({result.files_dropped} dropped)",
            "ratio": f"{result.compression_ratio:.3f}",
            "unparsed lines": result.lines_unparsed,
        }
    elif args.kind == "diff":
        result, stats = _core.DiffCompressor().compress_with_stats(text, args.context)
        figures = {
            "lines": f"{result.original_line_count} -> {result.compressed_line_count}",
            "files": f"{stats.files_kept}/{stats.files_total}",
            "hunks": f"{stats.hunks_kept}/{stats.hunks_total}",
            "ratio": f"{result.compression_ratio():.3f}",
        }
        figures["cache key"] = _cache_key_text(result.cache_key, stats.ccr_skipped_reason)
    elif args.kind in ("json", "document"):
        return _compress_json(text, args)
    elif args.kind == "text":
        return _compress_text(text, args)
    else:  # pragma: no cover - argparse restricts the choices
        raise AssertionError(args.kind)
    if "cache key" not in figures:
        figures["cache key"] = _cache_key_text(result.cache_key, result.ccr_skip_reason)
    figures["kept for retrieve"] = _keep_originals(args, [(result.cache_key, _utf8(text))] if result.cache_key else [])
    sys.stdout.write(result.compressed)
    if not result.compressed.endswith("\n"):
        sys.stdout.write("\n")
    _report(figures)
    return 0


def _compress_json(text: str, args: argparse.Namespace) -> int:
    crusher = _core.SmartCrusher()
    if args.kind == "json":
        result = crusher.crush(text, args.query or args.context, args.bias)
        compressed = result.compressed
        figures = {"strategy": result.strategy, "modified": "yes" if result.was_modified else "no"}
    else:
        try:
            compressed = crusher.compact_document_json(text)
        except BaseException as error:  # malformed JSON surfaces as the module's internal-fault type
            if isinstance(error, (KeyboardInterrupt, SystemExit)):
                raise
            print(f"pendrel: {error}", file=sys.stderr)
            return 1
        figures = {}
    before, after = len(text.encode("utf-8")), len(compressed.encode("utf-8"))
    figures["bytes"] = f"{before} -> {after}"
    figures["ratio"] = f"{after / before:.3f}" if before else "1.000"
    figures["stored originals"] = crusher.ccr_len()
    figures["kept for retrieve"] = _keep_originals(args, _offloaded_payloads(crusher, compressed))
    sys.stdout.write(compressed + "\n")
    _report(figures)
    return 0


def _compress_text(text: str, args: argparse.Namespace) -> int:
    result = _core.TextCrusher().compress(text, args.context)
    figures = {
        "segments": f"{result.kept_segments}/{result.total_segments}",
        "words": f"{result.original_tokens} -> {result.compressed_tokens}",
        "ratio": f"{result.compression_ratio:.3f}",
    }
    # The text crusher names no key of its own; dropped sentences are kept under
    # the key the line compressors would give the same input.
    entries = []
    if result.compressed != text:
        figures["cache key"] = _line_cache_key(text)
        entries.append((figures["cache key"], _utf8(text)))
    figures["kept for retrieve"] = _keep_originals(args, entries)
    sys.stdout.write(result.compressed)
    if not result.compressed.endswith("\n"):
        sys.stdout.write("\n")
    _report(figures)
    return 0


def _item_array(body: bytes) -> list[Any] | None:
    """The "input" (else "messages") array of a request body, or None."""
    try:
        root = json.loads(body)
    except ValueError:
        return None
    if not isinstance(root, dict):
        return None
    items = root["input"] if "input" in root else root.get("messages")
    return items if isinstance(items, list) else None


def _live_zone_originals(before: bytes, after: bytes) -> list[tuple[str, bytes]]:
    """Every tool output the live zone replaced, under its line-compressor key, and the
    rows and blobs behind the CCR markers of the replacements."""
    old_items, new_items = _item_array(before), _item_array(after)
    if old_items is None or new_items is None or len(old_items) != len(new_items):
        return []
    crusher = None
    entries: list[tuple[str, bytes]] = []
    for index, (old, new) in enumerate(zip(old_items, new_items)):
        if not (isinstance(old, dict) and isinstance(new, dict)):
            continue
        original, replacement = old.get("output"), new.get("output")
        if not (isinstance(original, str) and isinstance(replacement, str)) or original == replacement:
            continue
        key = _line_cache_key(original)
        entries.append((key, _utf8(original)))
        print(f"item {index} ({old.get('type')}) compressed; its original's key: {key}", file=sys.stderr)
        if CCR_MARKER.search(replacement):
            # The live zone's crusher lives inside the module; crushing the same text
            # the same way (query "", bias 0.0) stores the same rows under the same hashes.
            crusher = crusher or _core.SmartCrusher()
            crusher.crush(original, "", 0.0)
            entries.extend(_offloaded_payloads(crusher, replacement))
    return entries


def _command_live_zone(args: argparse.Namespace) -> int:
    body = _read_bytes(args.file)
    new_body, modified, tokens_saved, strategies, reason = _core.compress_openai_responses_live_zone(
        body, LIVE_ZONE_AUTH_MODE, args.model)
    figures = {
        "modified": "yes" if modified else "no",
        "tokens saved": tokens_saved,
        "strategies": ", ".join(strategies) or "none",
        "reason": reason or "none",
    }
    if modified:
        figures["kept for retrieve"] = _keep_originals(args, [] if args.no_store else _live_zone_originals(body, new_body))
    sys.stdout.buffer.write(new_body)
    sys.stdout.flush()
    _report(figures)
    return 0


def _command_retrieve(args: argparse.Namespace) -> int:
    key = args.key.strip().lower()
    if not original_store.is_valid_key(key):
        print(f"pendrel: not a retrieval key (hex digits expected): {args.key!r}", file=sys.stderr)
        return 2
    path = original_store.default_path()
    payload = None
    if path.exists():
        try:
            with original_store.OriginalStore(path, original_store.max_bytes_from_environment()) as kept:
                payload = kept.get(key)
        except sqlite3.Error as error:
            print(f"pendrel: cannot read {path}: {error}", file=sys.stderr)
            return 1
    if payload is None:
        print(f"pendrel: not found: {key} (never kept here, evicted, or compressed with --no-store)",
              file=sys.stderr)
        return 1
    sys.stdout.buffer.write(payload)
    sys.stdout.flush()
    return 0


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python -m pendrel",
        description="Shrink tool outputs (logs, search results, diffs, JSON, prose) for language models.",
    )
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    keeping = argparse.ArgumentParser(add_help=False)
    keeping.add_argument("--no-store", action="store_true",
                         help="do not keep the originals for `retrieve` (kept by default in "
                              "$XDG_CACHE_HOME/pendrel, else ~/.cache/pendrel)")

    score = commands.add_parser(
        "score",
        help="score each line for errors, warnings, notes, security terms and headings",
        description="Print the lines that carry a keyword signal, with category and priority.",
    )
    score.add_argument("file", nargs="?", default="-", help="input file (default: standard input)")
    score.add_argument("--context", choices=KEYWORD_CONTEXTS, default="text",
                       help="where the lines come from (default: text)")
    score.add_argument("--all", action="store_true", help="print every line, not only scored ones")
    score.set_defaults(handler=_command_score)

    compress = commands.add_parser(
        "compress", parents=[keeping],
        help="compress a tool output and print the result (figures go to standard error)",
        description="Compress a tool output with the compressor for its kind.",
    )
    compress.add_argument("file", nargs="?", default="-", help="input file (default: standard input)")
    compress.add_argument("--kind", choices=COMPRESSOR_KINDS + ("auto",), required=True,
                          help="what the input is; auto detects it")
    compress.add_argument("--context", default="",
                          help="the question the output serves (search results, diffs and prose are scored against it)")
    compress.add_argument("--query", default="",
                          help="the question a JSON output serves (rows are scored against it)")
    compress.add_argument("--bias", type=float, default=1.0,
                          help="scales how much is kept (1.0 neutral, higher keeps more)")
    compress.set_defaults(handler=_command_compress)

    detect = commands.add_parser(
        "detect",
        help="say what a tool output is (json_array, source_code, search, build, diff, html, text)",
        description="Print the content type; confidence, metadata and the answering tier go to standard error.",
    )
    detect.add_argument("file", nargs="?", default="-", help="input file (default: standard input)")
    detect.set_defaults(handler=_command_detect)

    live_zone = commands.add_parser(
        "live-zone", parents=[keeping],
        help="compress the tool outputs of a Responses-API request body",
        description="Write the body with its tool outputs compressed to standard output; "
                    "the outcome (modified, tokens saved, strategies, reason) goes to standard error.",
    )
    live_zone.add_argument("file", nargs="?", default="-", metavar="BODY.json",
                           help="request body (default: standard input)")
    live_zone.add_argument("--model", default="",
                           help="model whose tokenizer counts the savings (default: the module's default model)")
    live_zone.set_defaults(handler=_command_live_zone)

    retrieve = commands.add_parser(
        "retrieve",
        help="print an original that compress or live-zone kept, by the key the compressed text names",
        description="Print the original stored under KEY (a hash=... or <<ccr:...>> key); exit status 1 when it is not kept.",
    )
    retrieve.add_argument("key", metavar="KEY", help="the hexadecimal key")
    retrieve.set_defaults(handler=_command_retrieve)
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    args = build_parser().parse_args(argv)
    try:
        return args.handler(args)
    except BrokenPipeError:  # e.g. piped into head
        sys.stderr.close()
        return 0
    except OSError as error:
        print(f"pendrel: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
