"""Running compiled statements on Apache Spark: over Spark Connect (`sc://host:port`) or in this
process (`local`, `local[N]`), with the `databricks` dialect.

The statement's `?` placeholders are bound by Spark itself (`spark.sql(sql, args=[...])`). A
timeout asks Spark to cancel the statement: every statement carries a tag of its own, and a timer
interrupts the operations (Spark Connect) or cancels the jobs (local mode) with that tag. Spark
stops a task at its next check, so a stage in a tight loop may run on for a while; the server
answers 504 all the same, ten seconds after the timeout at most.

Spark has no read-only session: only compiled SELECT statements are sent, and a deployment gives
the server a Spark principal that may only read.
"""

from __future__ import annotations

import os
import re
import sys
import threading
import time
import urllib.parse
import uuid
from collections.abc import Sequence
from typing import Any, TextIO

from tessera_cli.errors import CliError
from tessera_cli.runner import Progress, Rows, StatementTimeout, timeout_message

EXTRA = "pip install 'tessera[spark]'"
LOCAL = re.compile(r"local(\[(\d+|\*)\])?")
MASK = "***"
# Spark Connect URL parameters that hold secrets (sc://host:port/;token=...).
SECRET_PARAMETERS = frozenset({"token", "password"})


def is_local(url: str) -> bool:
    return LOCAL.fullmatch(url) is not None


def check_url(url: str) -> None:
    if is_local(url):
        return
    if not url.startswith("sc://") or len(url) == len("sc://"):
        raise CliError(
            f"--spark takes a Spark Connect URL (sc://host:port) or local (local[N]), not {masked_url(url)!r}"
        )


def url_secrets(url: str) -> list[str]:
    """The values of the URL's secret parameters (`;token=...`)."""
    _, _, parameters = url.partition("/;")
    found = []
    for part in parameters.split(";"):
        key, _, value = part.partition("=")
        if key.strip().lower() in SECRET_PARAMETERS and value:
            found.append(value)
    return found


def masked_url(url: str) -> str:
    return mask(url, url_secrets(url))


def mask(message: str, secrets: Sequence[str]) -> str:
    """The message with each secret, as written or percent-encoded, replaced by ***."""
    spellings: set[str] = set()
    for secret in secrets:
        spellings |= {secret, urllib.parse.quote(secret, safe=""), urllib.parse.quote_plus(secret)}
    for spelling in sorted(spellings, key=len, reverse=True):
        message = message.replace(spelling, MASK)
    return message


def _first_lines(text: str) -> str:
    """An engine message without the statement text and plan Spark appends after a blank line,
    and without any JVM stack trace."""
    lines = []
    for line in text.strip().splitlines():
        if not line.strip() or line.lstrip().startswith(("at ", "JVM stacktrace:", "== SQL")):
            break
        lines.append(line.rstrip())
    return " ".join(lines) if lines else text.strip().splitlines()[0] if text.strip() else "unknown error"


class SparkEngine:
    """One Spark session, shared by every statement of this process.

    With `local`, an active session of this process (a notebook's, or a test's) is used as it is
    and left running; otherwise the session is created here and stopped by `close`.
    """

    dialect = "databricks"

    def __init__(self, url: str) -> None:
        check_url(url)
        self.url = url
        self.description = "Spark (local mode)" if is_local(url) else f"Spark Connect {masked_url(url)}"
        self._secrets = url_secrets(url)
        try:
            import pyspark  # noqa: F401
            from pyspark.sql import SparkSession
        except ImportError:
            raise CliError(f"--spark needs pyspark: {EXTRA}") from None
        self._owned = False
        try:
            if is_local(url):
                active = SparkSession.getActiveSession()
                if active is not None:
                    self.spark: Any = active
                    return
                os.environ.setdefault("PYSPARK_PYTHON", sys.executable)
                builder: Any = SparkSession.builder
                self.spark = (
                    builder.master(url)
                    .appName("tessera")
                    .config("spark.ui.showConsoleProgress", "false")
                    .config("spark.driver.bindAddress", "127.0.0.1")
                    .config("spark.driver.host", "127.0.0.1")
                    .getOrCreate()
                )
                self.spark.sparkContext.setLogLevel("ERROR")
            else:
                builder = SparkSession.builder
                self.spark = builder.remote(url).getOrCreate()
            self._owned = True
        except ImportError as error:
            # Spark Connect's client needs grpcio, pandas and pyarrow beside pyspark.
            raise CliError(f"--spark {self.description} needs Spark Connect's client ({error}): {EXTRA}") from None
        except Exception as error:  # noqa: BLE001 - any start-up fault is reported by its text
            raise CliError(self._message(f"cannot start {self.description}", error)) from None

    def _message(self, what: str, error: BaseException) -> str:
        name = type(error).__name__
        text = _first_lines(_error_text(error))
        if "PACKAGE_NOT_INSTALLED" in text or "JAVA_GATEWAY_EXITED" in text:
            hint = f" ({EXTRA}; local mode also needs a Java runtime, 17 or newer)"
        else:
            hint = ""
        return mask(f"{what}: {name}: {text}{hint}", self._secrets)

    def run(self, sql: str, params: Sequence[str], *, timeout: float | None, progress: TextIO | None = None) -> Rows:
        tag = f"tessera-{uuid.uuid4().hex}"
        fired = threading.Event()

        context = self._context()

        def interrupt() -> None:
            fired.set()
            try:
                if context is not None:
                    context.cancelJobsWithTag(tag)
                else:
                    self.spark.interruptTag(tag)
            except Exception:  # noqa: BLE001 - the statement's own error says what happened
                pass

        timer = threading.Timer(timeout, interrupt) if timeout is not None else None
        start = time.perf_counter()
        # Tags belong to the calling thread: the statement's jobs started below carry this one.
        if context is not None:
            context.addJobTag(tag)
        else:
            self.spark.addTag(tag)
        try:
            with Progress(progress):
                if timer is not None:
                    timer.start()
                frame = self.spark.sql(sql, args=list(params)) if params else self.spark.sql(sql)
                rows = [tuple(row) for row in frame.collect()]
                names = list(frame.columns)
        except KeyboardInterrupt:
            interrupt()
            raise
        except Exception as error:  # noqa: BLE001 - Spark reports through many exception classes
            if fired.is_set() and timeout is not None:
                raise StatementTimeout(timeout_message(timeout)) from None
            raise CliError(self._message("the statement failed on Spark", error)) from None
        finally:
            if timer is not None:
                timer.cancel()
            try:
                if context is not None:
                    context.removeJobTag(tag)
                else:
                    self.spark.removeTag(tag)
            except Exception:  # noqa: BLE001 - a stopped session has no tags left to remove
                pass
        return Rows(names, rows, time.perf_counter() - start, None)

    def _context(self) -> Any:
        """The SparkContext of an in-process session, whose jobs carry tags; None over Spark
        Connect, where the session's own operation tags do."""
        if not is_local(self.url):
            return None
        try:
            return self.spark.sparkContext
        except Exception:  # noqa: BLE001
            return None

    def close(self) -> None:
        if self._owned:
            self.spark.stop()


def _error_text(error: BaseException) -> str:
    """The message of a Spark error: for a JVM error reached through py4j, the Java exception's
    own message, not the stack trace that py4j's text carries."""
    java = getattr(error, "java_exception", None)
    if java is not None:
        try:
            return str(java.getMessage())
        except Exception:  # noqa: BLE001 - fall back to the Python text
            pass
    get_message = getattr(error, "getMessage", None)
    if callable(get_message):
        try:
            return str(get_message())
        except Exception:  # noqa: BLE001
            pass
    return str(error)
