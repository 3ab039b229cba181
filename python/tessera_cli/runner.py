"""What running a compiled statement needs on every engine: the files of `--data` as DuckDB
views, the progress line, a statement that Ctrl-C or a timeout ends on its engine; and the
PostgreSQL runner (engines.py holds every engine, DuckDB's among them).

The statement's params are always bound by the client, never written into the SQL. The one
text this module writes into SQL itself is the setup of `--data`: each file becomes a view
named by its path, with the names quoted as identifiers and the path as a string literal.
"""

from __future__ import annotations

import dataclasses
import os
import pathlib
import threading
import time
from collections.abc import Callable, Iterator, Sequence
from typing import Any, TextIO, TypeVar

from tessera_cli import dsn as conninfo
from tessera_cli.errors import CliError

DATA_SUFFIXES = {".parquet": "read_parquet", ".csv": "read_csv"}
# DuckDB reads these characters in a file name as a pattern that may match other files.
GLOB_CHARACTERS = "*?[]{}"


@dataclasses.dataclass(frozen=True)
class Rows:
    names: list[str]
    rows: list[tuple[Any, ...]]
    seconds: float
    types: list[str] | None  # DuckDB's column types, where the engine is DuckDB


def quote_identifier(name: str) -> str:
    return '"' + name.replace('"', '""') + '"'


def quote_literal(text: str) -> str:
    return "'" + text.replace("'", "''") + "'"


# ---------------------------------------------------------------------------
# --data DIR: every Parquet or CSV file becomes a view named by its path.


@dataclasses.dataclass(frozen=True)
class DataFile:
    path: pathlib.Path
    name: tuple[str, ...]  # (table), (schema, table) or (catalog, schema, table)
    reader: str


def data_files(folder_text: str) -> list[DataFile]:
    """The tables of a data folder: `DIR/analytics/orders.parquet` is `analytics.orders`."""
    folder = pathlib.Path(folder_text)
    if not folder.is_dir():
        raise CliError(f"data folder not found: {folder_text}")
    files: list[DataFile] = []
    by_name: dict[tuple[str, ...], pathlib.Path] = {}
    for path in sorted(_walk_data(folder)):
        reader = DATA_SUFFIXES[path.suffix.lower()]
        relative = path.relative_to(folder)
        name = (*relative.parent.parts, relative.name[: -len(path.suffix)])
        if len(name) > 3:
            raise CliError(
                f"cannot name a table after {path}: a table is DIR/table.parquet, DIR/schema/table.parquet "
                "or DIR/catalog/schema/table.parquet"
            )
        if any(c in str(path.resolve()) for c in GLOB_CHARACTERS):
            raise CliError(f"cannot read {path}: DuckDB reads any of {GLOB_CHARACTERS} in a path as a pattern")
        key = tuple(part.lower() for part in name)
        if key in by_name:
            raise CliError(f"{by_name[key]} and {path} are both the table {'.'.join(name)}")
        by_name[key] = path
        files.append(DataFile(path, name, reader))
    if not files:
        raise CliError(f"no Parquet or CSV files in {folder_text}")
    return files


def _walk_data(folder: pathlib.Path) -> Iterator[pathlib.Path]:
    for root, dirs, names in os.walk(folder):
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        for name in names:
            path = pathlib.Path(root) / name
            if not name.startswith(".") and path.suffix.lower() in DATA_SUFFIXES and path.is_file():
                yield path


def data_setup_sql(files: Sequence[DataFile]) -> list[tuple[DataFile, list[str]]]:
    """Per data file, the statements that make it a view under its path's name."""
    setup: list[tuple[DataFile, list[str]]] = []
    catalogs: set[str] = set()
    schemas: set[tuple[str, ...]] = set()
    for f in files:
        statements: list[str] = []
        container = f.name[:-1]
        if len(container) == 2 and container[0].lower() not in catalogs:
            catalogs.add(container[0].lower())
            statements.append(f"ATTACH ':memory:' AS {quote_identifier(container[0])}")
        key = tuple(c.lower() for c in container)
        if container and key not in schemas:
            schemas.add(key)
            statements.append("CREATE SCHEMA IF NOT EXISTS " + ".".join(quote_identifier(c) for c in container))
        target = ".".join(quote_identifier(part) for part in f.name)
        source = f"{f.reader}({quote_literal(str(f.path.resolve()))})"
        statements.append(f"CREATE VIEW {target} AS SELECT * FROM {source}")
        setup.append((f, statements))
    return setup


# ---------------------------------------------------------------------------
# While a statement runs


class Progress:
    """A line on standard error with the elapsed time, from the first second of a statement on."""

    def __init__(self, stream: TextIO | None) -> None:
        self._stream = stream
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._show, daemon=True)
        self._shown = False

    def __enter__(self) -> Progress:
        self._start = time.perf_counter()
        if self._stream is not None:
            self._thread.start()
        return self

    def __exit__(self, *exc: object) -> None:
        self._done.set()
        if self._stream is not None:
            self._thread.join()
            if self._shown:
                self._stream.write("\r\033[K")
                self._stream.flush()

    def _show(self) -> None:
        assert self._stream is not None
        while not self._done.wait(1.0):
            elapsed = time.perf_counter() - self._start
            self._stream.write(f"\rrunning the statement: {elapsed:.0f} s (Ctrl-C cancels it)")
            self._stream.flush()
            self._shown = True


T = TypeVar("T")

# How often an interrupt is sent again while the statement it should end still runs: an interrupt
# that reaches the engine before the statement has started (a busy machine) ends nothing.
INTERRUPT_EVERY = 0.05


def run_cancellable(run: Callable[[], T], interrupt: Callable[[], None], timeout: float | None) -> T:
    """`run()` in a thread of its own, ended on the engine by Ctrl-C or after `timeout` seconds.

    The waiting thread takes Ctrl-C at once (the engine's own check of signals may come late or
    not at all while a statement runs); from then on it calls `interrupt` until `run` returns.
    Raises StatementTimeout past the timeout and KeyboardInterrupt on Ctrl-C, else returns what
    `run` returned or raises what it raised."""
    outcome: list[T] = []
    failure: list[BaseException] = []

    def work() -> None:
        try:
            outcome.append(run())
        except BaseException as error:  # handed to the waiting thread  # noqa: BLE001
            failure.append(error)

    worker = threading.Thread(target=work, daemon=True)
    deadline = None if timeout is None else time.monotonic() + timeout
    cancelled: type[BaseException] | None = None
    worker.start()
    while worker.is_alive():
        try:
            if cancelled is not None:
                wait: float | None = INTERRUPT_EVERY
            else:
                wait = None if deadline is None else max(0.0, deadline - time.monotonic())
            worker.join(wait)
        except KeyboardInterrupt:
            cancelled = KeyboardInterrupt
        if not worker.is_alive():
            break
        if cancelled is None and deadline is not None and time.monotonic() >= deadline:
            cancelled = StatementTimeout
        if cancelled is not None:
            interrupt()
    if cancelled is StatementTimeout:
        assert timeout is not None
        raise StatementTimeout(timeout_message(timeout))
    if cancelled is KeyboardInterrupt:
        raise KeyboardInterrupt
    if failure:
        raise failure[0]
    return outcome[0]


def timeout_message(timeout: float) -> str:
    return f"the statement ran longer than --timeout {timeout:g} s and was cancelled"


class StatementTimeout(CliError):
    """A statement cancelled on the engine because it ran past its timeout."""


# ---------------------------------------------------------------------------
# PostgreSQL


def run_postgres(
    sql: str, params: Sequence[str], *, dsn: str, progress: TextIO | None, timeout: float | None = None
) -> Rows:
    try:
        import psycopg
    except ImportError:
        raise CliError("--dsn needs psycopg: pip install 'tessera[postgres]'") from None
    options = conninfo.parse(dsn)
    settings: dict[str, Any] = {"autocommit": False, "cursor_factory": psycopg.RawCursor}
    if "connect_timeout" not in options:
        settings["connect_timeout"] = 10
    try:
        con = psycopg.connect(dsn, **settings)
    except psycopg.Error as error:
        shown = conninfo.masked_options(options)
        raise CliError(conninfo.masked(f"cannot connect to {shown}: {error}", dsn, options)) from None
    try:
        con.read_only = True
        start = time.perf_counter()
        try:
            with Progress(progress):
                if timeout is not None:
                    # A whole number of milliseconds: no text of the user's reaches the SQL.
                    con.execute(f"SET LOCAL statement_timeout = {max(1, round(timeout * 1000))}")
                cursor = con.execute(sql, list(params))
                rows = cursor.fetchall() if cursor.description is not None else []
        except psycopg.errors.QueryCanceled:
            if timeout is None:
                raise KeyboardInterrupt from None
            raise StatementTimeout(timeout_message(timeout)) from None
        except psycopg.Error as error:
            raise CliError(conninfo.masked(f"the statement failed on PostgreSQL: {error}", dsn, options)) from None
        seconds = time.perf_counter() - start
        names = [column.name for column in cursor.description or []]
        return Rows(names, [tuple(row) for row in rows], seconds, None)
    finally:
        con.close()
