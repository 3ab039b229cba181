"""The server's log: one JSON object per line on standard error.

Every request gives one line (event "request"); the model's reloads, start and stop give their
own. uvicorn's messages are written the same way, without tracebacks: a failure is logged as its
exception class, never as a stack trace that could show a request's values or a secret.
"""

from __future__ import annotations

import datetime
import json
import logging
import os
import sys
from typing import Any


def emit(event: str, **fields: Any) -> None:
    record: dict[str, Any] = {
        "time": datetime.datetime.now(datetime.UTC).isoformat(timespec="milliseconds"),
        "event": event,
    }
    record["pid"] = os.getpid()
    record.update(fields)
    try:
        sys.stderr.write(json.dumps(record, ensure_ascii=False, default=str) + "\n")
        sys.stderr.flush()
    except (OSError, ValueError):
        pass  # a closed log is no reason to fail a request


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
        return json.dumps(line, ensure_ascii=False, default=str)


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
