"""The engines a compiled statement runs on, behind one small interface.

`tessera query --run` opens an engine for its one statement; `tessera serve` opens one per worker
process and runs every request's statement on it, each from a thread of its own, so each engine
here may be used by several threads at once. Every engine binds the statement's params itself,
runs read-only where the engine has such a mode, and cancels a statement on the engine when it
runs past its timeout (raising `StatementTimeout`); any other failure is a `CliError` whose
message holds no secret of the connection string.
"""

from __future__ import annotations

import dataclasses
import pathlib
import time
from collections.abc import Sequence
from typing import Any, Protocol, TextIO

from tessera_cli import dsn as conninfo
from tessera_cli import runner
from tessera_cli.errors import CliError, check_utf8
from tessera_cli.runner import Progress, Rows, StatementTimeout

# The --run options that name where statements run, at most one of them given.
OPTIONS = ("database", "data", "dsn", "spark", "clickhouse")


class Engine(Protocol):
    dialect: str  # the dialect its statements are compiled for
    description: str  # what it is, for messages and logs; no secrets

    def run(self, sql: str, params: Sequence[str], *, timeout: float | None, progress: TextIO | None = None) -> Rows:
        """The rows of the statement, its params bound by the engine."""

    def close(self) -> None: ...


@dataclasses.dataclass(frozen=True)
class Target:
    """Where statements run: the --run option given, if any (an empty in-memory DuckDB if none)."""

    database: str | None = None
    data: str | None = None
    dsn: str | None = None
    spark: str | None = None
    clickhouse: str | None = None

    @classmethod
    def of(cls, args: Any) -> Target:
        return cls(**{option: getattr(args, option, None) for option in OPTIONS})

    @property
    def dialect(self) -> str:
        if self.dsn is not None:
            return "postgres"
        if self.spark is not None:
            return "databricks"
        if self.clickhouse is not None:
            return "clickhouse"
        return "duckdb"

    def check(self) -> None:
        given = [option for option in OPTIONS if getattr(self, option) is not None]
        if len(given) > 1:
            raise CliError(f"--{given[0]} and --{given[1]} do not go together: statements run on one engine")
        for option in given:
            check_utf8(f"--{option}", getattr(self, option))


def open_engine(target: Target) -> Engine:
    target.check()
    if target.dsn is not None:
        return PostgresEngine(target.dsn)
    if target.spark is not None:
        from tessera_cli.spark import SparkEngine

        return SparkEngine(target.spark)
    if target.clickhouse is not None:
        from tessera_cli.clickhouse import ClickHouseEngine

        return ClickHouseEngine(target.clickhouse)
    return DuckDbEngine(database=target.database, data=target.data)


def run_once(
    target: Target, sql: str, params: Sequence[str], *, timeout: float | None, progress: TextIO | None
) -> Rows:
    """Opens the target's engine, runs one statement on it, and closes it."""
    engine = open_engine(target)
    try:
        return engine.run(sql, params, timeout=timeout, progress=progress)
    finally:
        engine.close()


# ---------------------------------------------------------------------------
# DuckDB: one database per process, a cursor (a connection of its own) per statement.


class DuckDbEngine:
    dialect = "duckdb"

    def __init__(self, *, database: str | None, data: str | None) -> None:
        import duckdb

        self._duckdb = duckdb
        files = runner.data_files(data) if data is not None else []
        if database is not None and not pathlib.Path(database).is_file():
            raise CliError(f"database file not found: {database}")
        self.description = (
            f"DuckDB {database} (read-only)" if database is not None
            else f"DuckDB over the files of {data}" if data is not None else "DuckDB in memory"
        )  # fmt: skip
        try:
            self.con = duckdb.connect(database if database is not None else ":memory:", read_only=database is not None)
        except duckdb.Error as error:
            raise CliError(f"cannot open {database}: {error}") from None
        self.con.execute("SET enable_progress_bar = false")
        for f, statements in runner.data_setup_sql(files):
            try:
                for text in statements:
                    self.con.execute(text)
            except duckdb.Error as error:
                self.con.close()
                raise CliError(f"cannot read {f.path} as the table {'.'.join(f.name)}: {error}") from None

    def run(self, sql: str, params: Sequence[str], *, timeout: float | None, progress: TextIO | None = None) -> Rows:
        duckdb = self._duckdb
        cursor = self.con.cursor()
        start = time.perf_counter()

        def execute() -> tuple[list[Any], list[tuple[Any, ...]]]:
            result = cursor.execute(sql, list(params))
            rows = result.fetchall()
            return list(result.description or []), rows

        try:
            with Progress(progress):
                description, rows = runner.run_cancellable(execute, cursor.interrupt, timeout)
        except duckdb.InterruptException:
            # The engine's own check of Ctrl-C, where it came first.
            raise KeyboardInterrupt from None
        except duckdb.Error as error:
            raise CliError(f"the statement failed on DuckDB: {error}") from None
        except RuntimeError as error:
            # DuckDB ends a statement that Ctrl-C interrupted with a plain RuntimeError.
            if "interrupted" in str(error).lower():
                raise KeyboardInterrupt from None
            raise
        finally:
            cursor.close()
        seconds = time.perf_counter() - start
        return Rows([c[0] for c in description], rows, seconds, [str(c[1]) for c in description])

    def close(self) -> None:
        self.con.close()


# ---------------------------------------------------------------------------
# PostgreSQL: a connection per statement, in a read-only transaction.


class PostgresEngine:
    dialect = "postgres"

    def __init__(self, dsn: str) -> None:
        try:
            import psycopg  # noqa: F401
        except ImportError:
            raise CliError("--dsn needs psycopg: pip install 'tessera[postgres]'") from None
        self.dsn = dsn
        self.description = "PostgreSQL " + conninfo.masked_options(conninfo.parse(dsn))

    def run(self, sql: str, params: Sequence[str], *, timeout: float | None, progress: TextIO | None = None) -> Rows:
        return runner.run_postgres(sql, params, dsn=self.dsn, progress=progress, timeout=timeout)

    def close(self) -> None:
        pass


__all__ = ["Engine", "OPTIONS", "StatementTimeout", "Target", "open_engine", "run_once"]
