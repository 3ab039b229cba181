"""Small tables of known rows in DuckDB, SQLite or PostgreSQL, and the row comparison that the
data tests share.

Columns are (name, kind) pairs; the kinds are int, text, money (two decimals), date and
datetime. On PostgreSQL the tables live in a schema of their own, dropped when they close;
`$n` placeholders go to the server unchanged.
"""

from __future__ import annotations

import collections
import sqlite3
from decimal import Decimal

import duckdb
import psycopg
import pytest

ENGINES = ["duckdb", "sqlite", "postgres"]

TYPES = {
    "duckdb": {"int": "INTEGER", "text": "VARCHAR", "money": "DECIMAL(15, 2)", "date": "DATE", "datetime": "TIMESTAMP"},
    "sqlite": {"int": "INTEGER", "text": "TEXT", "money": "REAL", "date": "TEXT", "datetime": "TEXT"},
    "postgres": {"int": "integer", "text": "text", "money": "numeric(15, 2)", "date": "date", "datetime": "timestamp"},
}


def _stored(engine, kind, value):
    if value is None:
        return None
    if kind == "money":
        return float(value) if engine == "sqlite" else Decimal(value)
    if kind == "date" and engine == "sqlite":
        return value.isoformat()
    if kind == "datetime" and engine == "sqlite":
        return value.strftime("%Y-%m-%d %H:%M:%S")
    return value


class EngineTables:
    """`rows` per table of `columns` in one engine; `run` executes a statement with its params.

    With `qualified` the tables are `schema.table` on every engine (SQLite attaches a database of
    that name); without, they are bare names (PostgreSQL finds them through its search path).
    """

    def __init__(self, engine, schema, columns, rows, connect_args=None, qualified=True):
        self.engine = engine
        self.schema = schema
        if engine == "duckdb":
            self.con = duckdb.connect(":memory:")
            if qualified:
                self.con.execute(f"CREATE SCHEMA {schema}")
        elif engine == "sqlite":
            self.con = sqlite3.connect(":memory:")
            if qualified:
                self.con.execute(f"ATTACH DATABASE ':memory:' AS {schema}")
        else:
            self.con = psycopg.connect(**connect_args, autocommit=True, cursor_factory=psycopg.RawCursor)
            self.con.execute(f"DROP SCHEMA IF EXISTS {schema} CASCADE")
            self.con.execute(f"CREATE SCHEMA {schema}")
            if not qualified:
                self.con.execute(f"SET search_path TO {schema}")
        prefix = f"{schema}." if qualified else ""
        for table, table_columns in columns.items():
            types = ", ".join(f"{name} {TYPES[engine][kind]}" for name, kind in table_columns)
            self.con.execute(f"CREATE TABLE {prefix}{table} ({types})")
            marks = ", ".join(f"${i + 1}" if engine == "postgres" else "?" for i in range(len(table_columns)))
            stored = [tuple(_stored(engine, kind, v) for (_, kind), v in zip(table_columns, row)) for row in rows[table]]
            self.con.cursor().executemany(f"INSERT INTO {prefix}{table} VALUES ({marks})", stored)

    def run(self, sql, params=()):
        cursor = self.con.execute(sql, list(params))
        return [d[0] for d in cursor.description], cursor.fetchall()

    def close(self):
        if self.engine == "postgres":
            self.con.execute(f"DROP SCHEMA IF EXISTS {self.schema} CASCADE")
        self.con.close()


def tables_fixture(schema, columns, rows, qualified=True):
    """A module fixture of the tables on each engine in turn."""

    @pytest.fixture(scope="module", params=ENGINES)
    def tables(request):
        args = request.getfixturevalue("postgres_connect_args") if request.param == "postgres" else None
        made = EngineTables(request.param, schema, columns, rows, args, qualified)
        yield made
        made.close()

    return tables


def normal(value):
    """Numbers as floats rounded to 6 places; NULL, texts and the rest as they are."""
    if isinstance(value, (int, float, Decimal)) and not isinstance(value, bool):
        return round(float(value), 6)
    return value


def _sort_key(row):
    return tuple((cell is not None, str(cell)) for cell in row)


def rows_differ(actual, expected):
    """None when the rows are the same in any order, else what differs."""
    extra = collections.Counter(actual) - collections.Counter(expected)
    missing = collections.Counter(expected) - collections.Counter(actual)
    if not extra and not missing:
        return None
    return (
        f"rows differ: {sorted(extra.elements(), key=_sort_key)} not expected, "
        f"{sorted(missing.elements(), key=_sort_key)} missing\n"
        f"  got      {sorted(actual, key=_sort_key)}\n  expected {sorted(expected, key=_sort_key)}"
    )
