"""One adapter per real engine: create the shop tables, load the rows, run a statement with its params.

`run` executes the statement text exactly as compiled, binding the params the way the engine's
own client does it for that placeholder style, and returns the column names and the rows.
"""

from __future__ import annotations

import datetime as dt
import json
import os
import pathlib
import sqlite3
import subprocess
import sys
import tempfile
from decimal import Decimal

from .shop_data import SCHEMA, TABLES, Shop

Result = tuple[list[str], list[tuple]]

# Column types per engine, by column kind.
TYPES = {
    "duckdb": {"int": "INTEGER", "text": "VARCHAR", "money": "DECIMAL(10, 2)", "datetime": "TIMESTAMP",
               "date": "DATE", "bool": "BOOLEAN"},
    "postgres": {"int": "integer", "text": "text", "money": "numeric(10, 2)", "datetime": "timestamp",
                 "date": "date", "bool": "boolean"},
    "mariadb": {"int": "INT", "text": "VARCHAR(64)", "money": "DECIMAL(10, 2)", "datetime": "DATETIME",
                "date": "DATE", "bool": "BOOLEAN"},
    "sqlite": {"int": "INTEGER", "text": "TEXT", "money": "NUMERIC", "datetime": "TEXT", "date": "TEXT",
               "bool": "INTEGER"},
    "clickhouse": {"int": "Int32", "text": "String", "money": "Decimal(10, 2)", "datetime": "DateTime('UTC')",
                   "date": "Date", "bool": "Bool"},
    "spark": {"int": "INT", "text": "STRING", "money": "DECIMAL(10, 2)", "datetime": "TIMESTAMP_NTZ",
              "date": "DATE", "bool": "BOOLEAN"},
    "snowflake": {"int": "INTEGER", "text": "VARCHAR", "money": "NUMBER(10, 2)", "datetime": "TIMESTAMP_NTZ",
                  "date": "DATE", "bool": "BOOLEAN"},
}  # fmt: skip


def _columns_sql(engine: str, table: str, nullable_ok: bool = True) -> str:
    types = TYPES[engine]
    parts = []
    for name, kind in TABLES[table]:
        sql_type = types[kind]
        if engine == "clickhouse" and name != "id":
            sql_type = f"Nullable({sql_type})"
        parts.append(f"{name} {sql_type}")
    return ", ".join(parts)


def _row_values(shop: Shop, table: str, convert=lambda kind, v: v) -> list[tuple]:
    columns = TABLES[table]
    return [tuple(convert(kind, row[name]) for name, kind in columns) for row in shop.tables[table]]


class DuckDbEngine:
    name = "duckdb"

    def __init__(self, shop: Shop):
        import duckdb

        self.con = duckdb.connect(":memory:")
        self.con.execute("SET TimeZone = 'UTC'")
        self.con.execute(f"CREATE SCHEMA {SCHEMA}")
        for table in TABLES:
            self.con.execute(f"CREATE TABLE {SCHEMA}.{table} ({_columns_sql('duckdb', table)})")
            marks = ", ".join("?" for _ in TABLES[table])
            self.con.executemany(f"INSERT INTO {SCHEMA}.{table} VALUES ({marks})", _row_values(shop, table))

    def run(self, sql: str, params: list[str]) -> Result:
        cursor = self.con.execute(sql, params)
        return [d[0] for d in cursor.description], cursor.fetchall()

    def close(self) -> None:
        self.con.close()


def _sqlite_value(kind: str, value):
    if value is None:
        return None
    if kind == "datetime":
        return value.strftime("%Y-%m-%d %H:%M:%S")
    if kind == "date":
        return value.isoformat()
    if kind == "money":
        return float(value)
    if kind == "bool":
        return int(value)
    return value


class SqliteEngine:
    name = "sqlite"

    def __init__(self, shop: Shop):
        self.con = sqlite3.connect(":memory:")
        self.con.execute(f"ATTACH DATABASE ':memory:' AS {SCHEMA}")
        for table in TABLES:
            self.con.execute(f"CREATE TABLE {SCHEMA}.{table} ({_columns_sql('sqlite', table)})")
            marks = ", ".join("?" for _ in TABLES[table])
            self.con.executemany(
                f"INSERT INTO {SCHEMA}.{table} VALUES ({marks})", _row_values(shop, table, _sqlite_value)
            )

    def run(self, sql: str, params: list[str]) -> Result:
        cursor = self.con.execute(sql, params)
        return [d[0] for d in cursor.description], cursor.fetchall()

    def close(self) -> None:
        self.con.close()


class PostgresEngine:
    """A real PostgreSQL server; `$n` placeholders go to the server unchanged (no client-side rewriting)."""

    name = "postgres"

    def __init__(self, shop: Shop, connect_args: dict):
        import psycopg

        self.psycopg = psycopg
        self.con = psycopg.connect(**connect_args, autocommit=True, cursor_factory=psycopg.RawCursor)
        self.con.execute(f"CREATE SCHEMA {SCHEMA}")
        for table in TABLES:
            self.con.execute(f"CREATE TABLE {SCHEMA}.{table} ({_columns_sql('postgres', table)})")
            names = ", ".join(name for name, _ in TABLES[table])
            with self.con.cursor().copy(f"COPY {SCHEMA}.{table} ({names}) FROM STDIN") as copy:
                for row in _row_values(shop, table):
                    copy.write_row(row)

    def run(self, sql: str, params: list[str]) -> Result:
        # Each statement in its own transaction, so that a failing one leaves the session usable.
        with self.con.transaction():
            cursor = self.con.execute(sql, params)
            return [d.name for d in cursor.description], cursor.fetchall()

    def close(self) -> None:
        self.con.close()


class MariaDbEngine:
    """A real MariaDB server; `?` placeholders are bound server-side with PREPARE ... EXECUTE USING."""

    name = "mariadb"

    def __init__(self, shop: Shop, connect_args: dict):
        import pymysql

        args = {k: v for k, v in connect_args.items() if k != "tzinfo_sql"}
        self.con = pymysql.connect(**args, autocommit=True, charset="utf8mb4")
        with self.con.cursor() as cursor:
            tz_sql = connect_args.get("tzinfo_sql")
            if tz_sql:
                cursor.execute("USE mysql")
                for statement in _split_mysql_script(tz_sql):
                    cursor.execute(statement)
            cursor.execute(f"CREATE DATABASE {SCHEMA}")
            for table in TABLES:
                cursor.execute(f"CREATE TABLE {SCHEMA}.{table} ({_columns_sql('mariadb', table)})")
                marks = ", ".join("%s" for _ in TABLES[table])
                cursor.executemany(f"INSERT INTO {SCHEMA}.{table} VALUES ({marks})", _row_values(shop, table))
            cursor.execute("USE " + SCHEMA)

    def run(self, sql: str, params: list[str]) -> Result:
        with self.con.cursor() as cursor:
            names = []
            for i, value in enumerate(params):
                cursor.execute(f"SET @tessera_p{i} = %s", (value,))
                names.append(f"@tessera_p{i}")
            cursor.execute("PREPARE tessera_statement FROM %s", (sql,))
            try:
                cursor.execute("EXECUTE tessera_statement" + (" USING " + ", ".join(names) if names else ""))
                return [d[0] for d in cursor.description], list(cursor.fetchall())
            finally:
                cursor.execute("DEALLOCATE PREPARE tessera_statement")

    def close(self) -> None:
        self.con.close()


def _split_mysql_script(script: str) -> list[str]:
    """Splits the time-zone loader's output (one statement per line, no semicolons in data)."""
    return [s.strip() for s in script.split(";\n") if s.strip() and not s.strip().startswith("\\")]


def _sql_literal(kind: str, value):
    if value is None:
        return "NULL"
    if kind in ("datetime", "date", "text"):
        text = value.strftime("%Y-%m-%d %H:%M:%S") if kind == "datetime" else str(value)
        return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"
    if kind == "bool":
        return "true" if value else "false"
    return str(value)


class ClickHouseEngine:
    """ClickHouse in-process (chdb). Values come back as JSON and are converted by their column types."""

    name = "clickhouse"

    def __init__(self, shop: Shop):
        from chdb import session

        self.dir = tempfile.TemporaryDirectory(prefix="tessera-chdb-")
        self.session = session.Session(self.dir.name)
        self.session.query(f"CREATE DATABASE {SCHEMA}")
        for table in TABLES:
            self.session.query(
                f"CREATE TABLE {SCHEMA}.{table} ({_columns_sql('clickhouse', table)}) ENGINE = MergeTree ORDER BY id"
            )
            rows = ", ".join(
                "(" + ", ".join(_sql_literal(kind, v) for kind, v in zip((k for _, k in TABLES[table]), row)) + ")"
                for row in _row_values(shop, table)
            )
            self.session.query(f"INSERT INTO {SCHEMA}.{table} VALUES {rows}")

    def run(self, sql: str, params: list[str]) -> Result:
        # The compiler writes ClickHouse's own query parameters: {p1:String}, {p2:String}, ...
        bound = {f"p{i + 1}": value for i, value in enumerate(params)}
        result = self.session.query(sql, "JSONCompact", params=bound or None)
        payload = json.loads(result.bytes() or b'{"meta": [], "data": []}')
        meta = payload["meta"]
        rows = [tuple(_clickhouse_cell(m["type"], v) for m, v in zip(meta, row)) for row in payload["data"]]
        return [m["name"] for m in meta], rows

    def close(self) -> None:
        self.session.close()
        self.dir.cleanup()


def _clickhouse_cell(type_name: str, value):
    if value is None:
        return None
    inner = type_name
    while inner.startswith(("Nullable(", "LowCardinality(")):
        inner = inner[inner.index("(") + 1 : -1]
    if inner.startswith(("Int", "UInt")):
        return int(value)
    if inner.startswith(("Float", "Decimal")):
        return Decimal(str(value))
    if inner.startswith("DateTime"):
        return dt.datetime.fromisoformat(str(value))
    if inner.startswith("Date"):
        return dt.date.fromisoformat(str(value))
    return value


class SparkEngine:
    """Spark SQL in local mode, for the Databricks dialect: `?` placeholders bound by Spark itself.

    Each table is a view over inline rows in an in-memory catalog, so nothing is written to disk
    but the session's scratch directory.
    """

    name = "spark"

    def __init__(self, shop: Shop):
        os.environ["PYSPARK_PYTHON"] = sys.executable
        from pyspark.sql import SparkSession

        self.dir = tempfile.TemporaryDirectory(prefix="tessera-spark-")
        self.spark = (
            SparkSession.builder.master("local[1]")
            .appName("tessera-engine-tests")
            .config("spark.sql.catalogImplementation", "in-memory")
            .config("spark.sql.session.timeZone", "UTC")
            .config("spark.sql.shuffle.partitions", "1")
            .config("spark.default.parallelism", "1")
            .config("spark.ui.enabled", "false")
            .config("spark.ui.showConsoleProgress", "false")
            .config("spark.sql.warehouse.dir", os.path.join(self.dir.name, "warehouse"))
            .config("spark.local.dir", self.dir.name)
            .config("spark.driver.bindAddress", "127.0.0.1")
            .config("spark.driver.host", "127.0.0.1")
            .getOrCreate()
        )
        self.spark.sparkContext.setLogLevel("ERROR")
        self.spark.sql(f"CREATE DATABASE {SCHEMA}")
        types = TYPES["spark"]
        for table in TABLES:
            columns = TABLES[table]
            values = ", ".join(
                "(" + ", ".join(_sql_literal(kind, v) for (_, kind), v in zip(columns, row)) + ")"
                for row in _row_values(shop, table)
            )
            casts = ", ".join(f"CAST(col{i + 1} AS {types[kind]}) AS {name}" for i, (name, kind) in enumerate(columns))
            self.spark.sql(f"CREATE VIEW {SCHEMA}.{table} AS SELECT {casts} FROM VALUES {values}")

    def run(self, sql: str, params: list[str]) -> Result:
        frame = self.spark.sql(sql, args=list(params)) if params else self.spark.sql(sql)
        return frame.columns, [tuple(row) for row in frame.collect()]

    def close(self) -> None:
        self.spark.stop()
        self.dir.cleanup()


REPO = pathlib.Path(__file__).resolve().parents[3]
SNOWFLAKE_WORKER = pathlib.Path(__file__).with_name("snowflake_worker.py")


class SnowflakeEngine:
    """fakesnow (Snowflake's SQL on DuckDB), standing in for Snowflake, in a worker process.

    fakesnow pins its own sqlglot, so it lives in .venv-snowflake/ (`make test` creates it from
    requirements-snowflake.txt; TESSERA_SNOWFLAKE_PYTHON names another interpreter). The statement
    text and its params go to the worker as they are compiled; `?` is bound by the connector's
    `qmark` style. Tables are created with unquoted names, which Snowflake folds to upper case:
    `shop.orders` is SHOP.ORDERS, whose columns the compiled SQL quotes in upper case ("AMOUNT").
    """

    name = "snowflake"

    def __init__(self, shop: Shop):
        python = os.environ.get("TESSERA_SNOWFLAKE_PYTHON") or str(REPO / ".venv-snowflake" / "bin" / "python")
        if not os.path.exists(python):
            raise RuntimeError(f"{python} does not exist: `make test` (or `make snowflake-venv`) creates it")
        self.worker = subprocess.Popen(
            [python, str(SNOWFLAKE_WORKER)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
            encoding="utf-8",
        )  # fmt: skip
        self._call(f"CREATE SCHEMA {SCHEMA}")
        for table in TABLES:
            self._call(f"CREATE TABLE {SCHEMA}.{table} ({_columns_sql('snowflake', table)})")
            columns = TABLES[table]
            values = ", ".join(
                "(" + ", ".join(_sql_literal(kind, v) for (_, kind), v in zip(columns, row)) + ")"
                for row in _row_values(shop, table)
            )
            self._call(f"INSERT INTO {SCHEMA}.{table} VALUES {values}")

    def _call(self, sql: str, params: list[str] | None = None) -> dict:
        self.worker.stdin.write(json.dumps({"sql": sql, "params": params or []}) + "\n")
        self.worker.stdin.flush()
        line = self.worker.stdout.readline()
        if not line:
            raise RuntimeError(f"the fakesnow worker ended (exit status {self.worker.wait()}); see its standard error")
        answer = json.loads(line)
        if "error" in answer:
            raise RuntimeError(answer["error"])
        return answer

    def run(self, sql: str, params: list[str]) -> Result:
        answer = self._call(sql, params)
        return answer["names"], [tuple(_snowflake_cell(v) for v in row) for row in answer["rows"]]

    def close(self) -> None:
        self.worker.stdin.close()
        try:
            self.worker.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.worker.kill()
            self.worker.wait()


_TAGGED = {"decimal": Decimal, "datetime": dt.datetime.fromisoformat, "date": dt.date.fromisoformat, "text": str}


def _snowflake_cell(value):
    if isinstance(value, list) and len(value) == 2 and value[0] in _TAGGED:
        return _TAGGED[value[0]](value[1])
    return value
