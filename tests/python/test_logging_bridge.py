"""Core log events reach the host's logging package."""

import logging
import sys

import pytest
from log_capture import Collect


@pytest.fixture
def collect():
    def attach(name, level=logging.DEBUG):
        handler = Collect()
        logger = logging.getLogger(name)
        logger.setLevel(level)
        logger.addHandler(handler)
        logger.propagate = False
        return handler

    return attach


@pytest.mark.parametrize("from_thread", [False, True])
def test_records_carry_logger_level_text_fields_and_source(probe, collect, from_thread):
    target = "pendrel::bridge_probe_thread" if from_thread else "pendrel::bridge_probe"
    handler = collect(target.replace("::", "."))
    probe.emit_log("info", target, "finished 100% of it", [("files", "3"), ("ratio", "0.5")], from_thread)
    [record] = handler.records
    assert record.name == target.replace("::", ".")
    assert record.levelno == logging.INFO
    assert record.getMessage() == "finished 100% of it files=3 ratio=0.5"
    assert record.pathname.endswith("frame_probe.cc")
    assert record.lineno > 0


def test_levels_map_and_trace_is_dropped(probe, collect):
    handler = collect("pendrel.levels")
    for level in ("error", "warn", "info", "debug", "trace"):
        probe.emit_log(level, "pendrel::levels", level)
    assert [(r.levelno, r.getMessage()) for r in handler.records] == [
        (40, "error"), (30, "warn"), (20, "info"), (10, "debug")]


def test_enabled_levels_are_cached_per_target(probe, collect):
    handler = collect("pendrel.cached", level=logging.WARNING)
    probe.emit_log("info", "pendrel::cached", "dropped")
    logging.getLogger("pendrel.cached").setLevel(logging.DEBUG)
    probe.emit_log("info", "pendrel::cached", "still dropped")
    probe.emit_log("error", "pendrel::cached", "kept")
    assert [r.getMessage() for r in handler.records] == ["kept"]


def test_a_failed_logger_lookup_is_retried_and_keeps_no_reference(probe, collect, monkeypatch):
    class NotReady(logging.Logger):
        ready = False

        def isEnabledFor(self, level):
            if not NotReady.ready:
                raise RuntimeError("not ready")
            return super().isEnabledFor(level)

    logging.setLoggerClass(NotReady)
    try:
        handler = collect("pendrel.not_ready")
    finally:
        logging.setLoggerClass(logging.Logger)
    logger = logging.getLogger("pendrel.not_ready")
    unraisable = []
    # Keep only the text: a report's traceback would hold the logger itself.
    monkeypatch.setattr(sys, "unraisablehook", lambda report: unraisable.append(str(report.exc_value)))
    references = sys.getrefcount(logger)
    for _ in range(5):
        probe.emit_log("info", "pendrel::not_ready", "lost")
    assert sys.getrefcount(logger) == references
    assert unraisable == ["not ready"] * 5
    NotReady.ready = True
    probe.emit_log("info", "pendrel::not_ready", "kept")
    assert [r.getMessage() for r in handler.records] == ["kept"]
