"""The server's log: one JSON object per line on standard error.

Every request gives one line (event "request"); the model's reloads, start and stop give their
own. uvicorn's messages are written the same way, without tracebacks: a failure is logged as its
exception class, never as a stack trace that could show a request's values or a secret. The lines
of one turn of the event loop are written together when the turn ends.
"""

from __future__ import annotations

import asyncio
import atexit
import datetime
import json
import logging
import os
import select
import sys
import threading
from collections.abc import Callable
from typing import Any

# orjson writes a line in a tenth of the standard library's time (results.py).
_fast_dumps: Callable[..., bytes] | None
try:
    from orjson import dumps as _fast_dumps
except ImportError:
    _fast_dumps = None


# The most a write to a pipe may hold and still reach the reader whole (512 on any POSIX system).
PIPE_BUF = getattr(select, "PIPE_BUF", 512)


def _encoded(record: dict[str, Any]) -> bytes:
    if _fast_dumps is not None:
        try:
            return _fast_dumps(record, default=str)
        except TypeError:
            pass  # an integer past 64 bits, a lone surrogate: the standard library writes it
    # A lone surrogate becomes its JSON escape, so that the line stays JSON.
    return json.dumps(record, ensure_ascii=False, default=str).encode("utf-8", "backslashreplace")


def _write(data: bytes) -> None:
    try:
        sys.stderr.write(data.decode("utf-8"))
        sys.stderr.flush()
    except (OSError, ValueError):
        pass  # a closed log is no reason to fail a request


class _Lines:
    """Lines written while the event loop runs wait for the end of the loop's turn and are then
    written together: a write to a pipe wakes the process that reads it, and under load that cost
    more than the rest of a line. A turn's lines go out in writes of at most PIPE_BUF bytes of
    whole lines, which a pipe keeps whole beside the other workers' writes; a turn that has
    gathered WAITING_MOST bytes writes them at once. Away from the loop (start, stop, other
    threads) a line is written at once, after the waiting ones."""

    WAITING_MOST = 16 * PIPE_BUF

    def __init__(self) -> None:
        self._waiting: list[bytes] = []
        self._size = 0
        self._lock = threading.Lock()

    def add(self, line: bytes) -> None:
        try:
            loop: asyncio.AbstractEventLoop | None = asyncio.get_running_loop()
        except RuntimeError:
            loop = None
        if loop is not None:
            with self._lock:
                self._waiting.append(line)
                self._size += len(line)
                first, full = len(self._waiting) == 1, self._size >= self.WAITING_MOST
            if first:
                loop.call_soon(self.flush)
            if not full:
                return
        self.flush()
        if loop is None:
            _write(line)

    def flush(self) -> None:
        with self._lock:
            waiting, self._waiting, self._size = self._waiting, [], 0
        chunk: list[bytes] = []
        size = 0
        for line in waiting:
            if chunk and size + len(line) > PIPE_BUF:
                _write(b"".join(chunk))
                chunk, size = [], 0
            chunk.append(line)
            size += len(line)
        if chunk:
            _write(b"".join(chunk))


_LINES = _Lines()
atexit.register(_LINES.flush)


def emit(event: str, **fields: Any) -> None:
    record: dict[str, Any] = {
        "time": datetime.datetime.now(datetime.UTC).isoformat(timespec="milliseconds"),
        "event": event,
    }
    record["pid"] = os.getpid()
    record.update(fields)
    _LINES.add(_encoded(record) + b"\n")


def flush() -> None:
    """Writes the lines still waiting for the loop's turn to end (when the loop stops)."""
    _LINES.flush()


class JsonFormatter(logging.Formatter):
    """uvicorn's own messages as JSON lines; exception details are reduced to the class name."""

    def format(self, record: logging.LogRecord) -> str:
        line: dict[str, Any] = {
            "time": datetime.datetime.fromtimestamp(record.created, datetime.UTC).isoformat(timespec="milliseconds"),
            "event": "server",
            "pid": record.process,
            "level": record.levelname.lower(),
            "message": record.getMessage(),
        }
        if record.exc_info and record.exc_info[0] is not None:
            line["error"] = record.exc_info[0].__name__
        return _encoded(line).decode("utf-8")


def uvicorn_log_config() -> dict[str, Any]:
    return {
        "version": 1,
        "disable_existing_loggers": False,
        "formatters": {"json": {"()": JsonFormatter}},
        "handlers": {"stderr": {"class": "logging.StreamHandler", "formatter": "json", "stream": "ext://sys.stderr"}},
        "loggers": {
            "uvicorn": {"handlers": ["stderr"], "level": "INFO", "propagate": False},
            "uvicorn.error": {"level": "INFO"},
            # Requests are logged by the application, with their route, rows and duration.
            "uvicorn.access": {"handlers": [], "level": "WARNING", "propagate": False},
        },
    }
