"""`--output FILE`: the rows written as CSV, JSON or Parquet, chosen by the file's extension.

Parquet is written by an in-memory DuckDB: each column is handed over as one list and unnested
into a table with the column's type, DuckDB's own where DuckDB ran the statement and otherwise
the narrowest type that holds every value of the column.
"""

from __future__ import annotations

import datetime
import decimal
import pathlib
from collections.abc import Sequence
from typing import Any

from tessera_cli import render
from tessera_cli.errors import CliError
from tessera_cli.runner import Rows, quote_identifier, quote_literal

FORMATS = {".csv": "csv", ".json": "json", ".parquet": "parquet"}


def format_of(path: str) -> str | None:
    return FORMATS.get(pathlib.Path(path).suffix.lower())


def write(rows: Rows, path: str) -> None:
    kind = format_of(path)
    try:
        if kind == "parquet":
            _write_parquet(rows, path)
            return
        text = render.rows_csv(rows.names, rows.rows) if kind == "csv" else render.rows_json(rows.names, rows.rows) + "\n"
        with open(path, "w", encoding="utf-8", newline="") as handle:
            handle.write(text)
    except OSError as error:
        raise CliError(f"cannot write {path}: {error.strerror}") from None


def value_type(values: Sequence[Any]) -> str:
    """The DuckDB type of a column of Python values (VARCHAR when they do not agree)."""
    kinds = {type(v) for v in values if v is not None}
    if not kinds:
        return "VARCHAR"
    if kinds == {bool}:
        return "BOOLEAN"
    if kinds == {int}:
        return "BIGINT" if all(v is None or -(2**63) <= v < 2**63 for v in values) else "HUGEINT"
    if kinds <= {int, float}:
        return "DOUBLE"
    if kinds <= {int, decimal.Decimal}:
        return _decimal_type([decimal.Decimal(v) for v in values if v is not None])
    if kinds == {datetime.date}:
        return "DATE"
    if kinds == {datetime.datetime}:
        aware = {v.tzinfo is not None for v in values if v is not None}
        return "TIMESTAMPTZ" if aware == {True} else "TIMESTAMP" if aware == {False} else "VARCHAR"
    if kinds == {datetime.time}:
        return "TIME"
    if kinds <= {bytes, bytearray, memoryview}:
        return "BLOB"
    return "VARCHAR"


def _decimal_type(values: list[decimal.Decimal]) -> str:
    finite = [v for v in values if v.is_finite()]
    if len(finite) != len(values):
        return "DOUBLE"
    scale = max((-int(v.as_tuple().exponent) for v in finite), default=0)
    scale = max(scale, 0)
    digits = max((len(v.quantize(decimal.Decimal(1)).copy_abs().to_eng_string()) for v in finite), default=1)
    width = digits + scale
    return f"DECIMAL({width}, {scale})" if width <= 38 else "DOUBLE"


def _write_parquet(rows: Rows, path: str) -> None:
    import duckdb

    columns = list(zip(*rows.rows)) if rows.rows else [() for _ in rows.names]
    types = rows.types or [value_type(column) for column in columns]
    values: list[list[Any]] = []
    for column, kind in zip(columns, types):
        if kind == "VARCHAR" and rows.types is None:
            values.append([None if v is None else render.plain_text(v) for v in column])
        else:
            values.append([bytes(v) if isinstance(v, (bytearray, memoryview)) else v for v in column])
    select = ", ".join(
        f"UNNEST(${i + 1}::{kind}[]) AS {quote_identifier(name)}" for i, (name, kind) in enumerate(zip(rows.names, types))
    )
    con = duckdb.connect()
    try:
        # With no rows, UNNEST gives none, and the table keeps the column types.
        con.execute(f"CREATE TABLE result AS SELECT {select}", values)
        con.execute(f"COPY result TO {quote_literal(str(pathlib.Path(path).resolve()))} (FORMAT parquet)")
    except duckdb.IOException as error:
        raise CliError(f"cannot write {path}: {error}") from None
    except duckdb.Error as error:
        raise CliError(f"cannot write the rows to {path} as Parquet: {error}") from None
    finally:
        con.close()
