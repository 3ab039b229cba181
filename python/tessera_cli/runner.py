"""Running a compiled statement: on an embedded DuckDB, or on PostgreSQL through psycopg.

The statement's params are always bound by the client, never written into the SQL. The one
text this module writes into SQL itself is the setup of `--data`: each file becomes a view
named by its path, with the names quoted as identifiers and the path as a string literal.
"""

from __future__ import annotations

import dataclasses
import os
import pathlib
import re
import time
import urllib.parse
from collections.abc import Iterator, Sequence
from typing import Any

from tessera_cli.errors import CliError

DATA_SUFFIXES = {".parquet": "read_parquet", ".csv": "read_csv"}
# DuckDB reads these characters in a file name as a pattern that may match other files.
GLOB_CHARACTERS = "*?[]{}"


@dataclasses.dataclass(frozen=True)
class Rows:
    names: list[str]
    rows: list[tuple[Any, ...]]
    seconds: float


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
# DuckDB


def run_duckdb(sql: str, params: Sequence[str], *, database: str | None, data: str | None, progress: bool) -> Rows:
    import duckdb

    files = data_files(data) if data is not None else []
    if database is not None and not pathlib.Path(database).is_file():
        raise CliError(f"database file not found: {database}")
    try:
        con = duckdb.connect(database if database is not None else ":memory:", read_only=database is not None)
    except duckdb.Error as error:
        raise CliError(f"cannot open {database}: {error}") from None
    try:
        con.execute(f"SET enable_progress_bar = {'true' if progress else 'false'}")
        for f, statements in data_setup_sql(files):
            try:
                for text in statements:
                    con.execute(text)
            except duckdb.Error as error:
                raise CliError(f"cannot read {f.path} as the table {'.'.join(f.name)}: {error}") from None
        start = time.perf_counter()
        try:
            cursor = con.execute(sql, list(params))
            rows = cursor.fetchall()
        except duckdb.Error as error:
            raise CliError(f"the statement failed on DuckDB: {error}") from None
        except RuntimeError as error:
            # DuckDB ends a statement that Ctrl-C interrupted with a plain RuntimeError.
            if "interrupted" in str(error).lower():
                raise KeyboardInterrupt from None
            raise
        seconds = time.perf_counter() - start
        names = [column[0] for column in cursor.description or []]
        return Rows(names, rows, seconds)
    finally:
        con.close()


# ---------------------------------------------------------------------------
# PostgreSQL


# One `keyword = value` pair of a libpq connection string; a value is a word or a quoted text.
_KEYWORD_VALUE = re.compile(r"(\w+)\s*=\s*('(?:[^'\\]|\\.)*'?|[^\s']\S*|)")
_URL = re.compile(r"^postgres(?:ql)?://([^/?#]*)", re.IGNORECASE)
_URL_PASSWORD = re.compile(r"[?&]password=([^&#]*)")


def _password_spans(dsn: str) -> list[tuple[int, int]]:
    """Where the connection string holds a password (in the URL's user part, or as a parameter)."""
    url = _URL.match(dsn)
    if url is None:
        return [m.span(2) for m in _KEYWORD_VALUE.finditer(dsn) if m.group(1) == "password" and m.group(2)]
    spans = []
    userinfo, at, _ = url.group(1).rpartition("@")
    if at and ":" in userinfo:
        start = url.start(1) + userinfo.index(":") + 1
        spans.append((start, url.start(1) + len(userinfo)))
    spans += [m.span(1) for m in _URL_PASSWORD.finditer(dsn, url.end()) if m.group(1)]
    return [span for span in spans if span[1] > span[0]]


def mask_dsn(dsn: str) -> str:
    """The connection string with every password written as ***."""
    for start, end in sorted(_password_spans(dsn), reverse=True):
        dsn = dsn[:start] + "***" + dsn[end:]
    return dsn


def masked(message: str, dsn: str) -> str:
    """The message with the connection string's password replaced by ***, in any spelling it may take."""
    secrets = set()
    for start, end in _password_spans(dsn):
        raw = dsn[start:end]
        secrets |= {raw, urllib.parse.unquote(raw), raw.strip("'"), re.sub(r"\\(.)", r"\1", raw.strip("'"))}
    message = message.replace(dsn, mask_dsn(dsn))
    for secret in sorted((s for s in secrets if s), key=len, reverse=True):
        message = message.replace(secret, "***")
    return message


def run_postgres(sql: str, params: Sequence[str], *, dsn: str) -> Rows:
    try:
        import psycopg
    except ImportError:
        raise CliError("--dsn needs psycopg: pip install 'tessera[postgres]'") from None
    options: dict[str, Any] = {"autocommit": False, "cursor_factory": psycopg.RawCursor}
    if "connect_timeout" not in dsn:
        options["connect_timeout"] = 10
    try:
        con = psycopg.connect(dsn, **options)
    except psycopg.Error as error:
        raise CliError(masked(f"cannot connect to {mask_dsn(dsn)}: {error}", dsn)) from None
    try:
        con.read_only = True
        start = time.perf_counter()
        try:
            cursor = con.execute(sql, list(params))
            rows = cursor.fetchall() if cursor.description is not None else []
        except psycopg.Error as error:
            raise CliError(masked(f"the statement failed on PostgreSQL: {error}", dsn)) from None
        seconds = time.perf_counter() - start
        names = [column.name for column in cursor.description or []]
        return Rows(names, [tuple(row) for row in rows], seconds)
    finally:
        con.close()

