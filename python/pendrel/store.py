"""The command line's store of originals: what it compressed, kept for `retrieve`.

The native module keeps no files, so the command line keeps every original it
compresses (and every row or blob a SmartCrusher offloaded during the run) in
one SQLite database under the user's cache folder, keyed by the hash that the
compressed text names. Several command-line processes may write at once: the
database runs in WAL mode with a busy timeout, and every write is one
immediate transaction. The total payload size is capped; the entries stored
longest ago are evicted first.
"""

from __future__ import annotations

import os
import re
import sqlite3
import time
from pathlib import Path
from typing import Iterable

DATABASE_NAME = "originals.sqlite3"
DEFAULT_MAX_BYTES = 256 * 1024 * 1024
# Overrides the size cap (in bytes) of the store the command line opens.
MAX_BYTES_VARIABLE = "PENDREL_STORE_MAX_BYTES"
BUSY_TIMEOUT_SECONDS = 30.0
# CCR hashes are 12 lowercase hex digits, line-compressor cache keys 24.
_KEY_PATTERN = re.compile(r"[0-9a-f]{1,64}")

_SCHEMA = """
CREATE TABLE IF NOT EXISTS originals (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    key TEXT NOT NULL UNIQUE,
    size INTEGER NOT NULL,
    payload BLOB NOT NULL
)
"""


def is_valid_key(key: str) -> bool:
    """True when `key` has the shape of a key the compressors print (lowercase hex)."""
    return _KEY_PATTERN.fullmatch(key) is not None


def default_path() -> Path:
    """`$XDG_CACHE_HOME/pendrel/originals.sqlite3`, else under `~/.cache`.

    A relative XDG_CACHE_HOME is ignored, as the XDG convention asks.
    """
    configured = os.environ.get("XDG_CACHE_HOME", "")
    base = Path(configured) if configured and os.path.isabs(configured) else Path.home() / ".cache"
    return base / "pendrel" / DATABASE_NAME


def max_bytes_from_environment() -> int:
    """The size cap set by PENDREL_STORE_MAX_BYTES, or the default when unset or not a number."""
    text = os.environ.get(MAX_BYTES_VARIABLE, "").strip()
    try:
        value = int(text)
    except ValueError:
        return DEFAULT_MAX_BYTES
    return max(value, 0)


class OriginalStore:
    """Originals by key in one SQLite file, at most `max_bytes` of payload in all.

    Storing a key again replaces its payload and makes it the newest entry.
    A payload larger than the whole cap is not stored.
    """

    def __init__(self, path: Path | None = None, max_bytes: int = DEFAULT_MAX_BYTES) -> None:
        self.path = Path(path) if path is not None else default_path()
        self.max_bytes = max_bytes
        self.path.parent.mkdir(mode=0o700, parents=True, exist_ok=True)
        # Create the file user-only before SQLite opens it; SQLite gives its
        # -wal and -shm companions the same permissions.
        descriptor = os.open(self.path, os.O_RDWR | os.O_CREAT | getattr(os, "O_NOFOLLOW", 0), 0o600)
        os.close(descriptor)
        self._connection = sqlite3.connect(self.path, timeout=BUSY_TIMEOUT_SECONDS, isolation_level=None)
        self._connection.execute(f"PRAGMA busy_timeout = {int(BUSY_TIMEOUT_SECONDS * 1000)}")
        self._use_write_ahead_log()
        self._connection.execute(_SCHEMA)

    def _use_write_ahead_log(self) -> None:
        """Switches the file to write-ahead logging (a setting the file keeps).

        Two processes opening a new file at once can both try the switch; it
        needs an exclusive lock and SQLite reports "database is locked" at once
        instead of waiting, so the switch is retried until the busy timeout.
        """
        deadline = time.monotonic() + BUSY_TIMEOUT_SECONDS
        delay = 0.005
        while True:
            try:
                mode = self._connection.execute("PRAGMA journal_mode").fetchone()[0]
                if str(mode).lower() != "wal":
                    self._connection.execute("PRAGMA journal_mode = WAL")
                return
            except sqlite3.OperationalError as error:
                if "locked" not in str(error) or time.monotonic() >= deadline:
                    raise
                time.sleep(delay)
                delay = min(delay * 2, 0.2)

    def close(self) -> None:
        self._connection.close()

    def __enter__(self) -> OriginalStore:
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def put_many(self, entries: Iterable[tuple[str, bytes]]) -> list[str]:
        """Stores every (key, payload) in one transaction, then evicts the oldest
        entries until the total fits the cap. Returns the keys stored."""
        stored: list[str] = []
        connection = self._connection
        connection.execute("BEGIN IMMEDIATE")
        try:
            for key, payload in entries:
                if len(payload) > self.max_bytes:
                    continue
                connection.execute("DELETE FROM originals WHERE key = ?", (key,))
                connection.execute("INSERT INTO originals (key, size, payload) VALUES (?, ?, ?)",
                                   (key, len(payload), payload))
                stored.append(key)
            # Keep the newest entries whose running total fits; drop every older one.
            connection.execute(
                "DELETE FROM originals WHERE seq IN ("
                " SELECT seq FROM (SELECT seq, SUM(size) OVER (ORDER BY seq DESC) AS running FROM originals)"
                " WHERE running > ?)",
                (self.max_bytes,))
            connection.execute("COMMIT")
        except BaseException:
            connection.execute("ROLLBACK")
            raise
        return stored

    def get(self, key: str) -> bytes | None:
        """The payload stored under `key`, or None."""
        row = self._connection.execute("SELECT payload FROM originals WHERE key = ?", (key,)).fetchone()
        return bytes(row[0]) if row else None

    def total_bytes(self) -> int:
        return self._connection.execute("SELECT COALESCE(SUM(size), 0) FROM originals").fetchone()[0]
