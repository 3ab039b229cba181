"""Names of the statement's parts built from view names: any view name gives a statement that
runs, and views whose names differ only in case keep their own numbers (DuckDB, SQLite and
PostgreSQL take unquoted names, and DuckDB quoted ones too, without regard to case)."""

import json
import sqlite3

import duckdb
import psycopg
import pytest

import tessera


def fact(name, table):
    return f"""name: '{name}'
table: {table}
entities:
  - {{name: customer, type: foreign, key: customer_id}}
dimensions:
  - {{name: customer_id, type: number, expr: customer_id}}
measures:
  - {{name: amount, type: sum, expr: amount}}
"""


CUSTOMERS = """name: customers
table: customers
entities:
  - {name: customer, type: primary, key: id}
dimensions:
  - {name: id, type: number, expr: id}
  - {name: region, type: string, expr: region}
"""

TABLES = {
    "customers": ("id INTEGER, region TEXT", [(1, "north"), (2, "south")]),
    "upper_facts": ("customer_id INTEGER, amount INTEGER", [(1, 1), (2, 2)]),
    "lower_facts": ("customer_id INTEGER, amount INTEGER", [(1, 10), (1, 20)]),
    "line_facts": ("customer_id INTEGER, amount INTEGER", [(2, 100)]),
    "quoted_facts": ("customer_id INTEGER, amount INTEGER", [(2, 1000)]),
}

VIEWS = [CUSTOMERS, fact("Orders", "upper_facts"), fact("orders", "lower_facts"), fact("order-lines", "line_facts"),
         fact('o"x', "quoted_facts")]  # fmt: skip

# (region, Orders, orders, order-lines, o"x)
EXPECTED = {("north", 1, 30, None, None), ("south", 2, None, 100, 1000)}


def connect(engine, postgres_connect_args):
    if engine == "duckdb":
        return duckdb.connect(), "?"
    if engine == "sqlite":
        return sqlite3.connect(":memory:"), "?"
    con = psycopg.connect(**postgres_connect_args, autocommit=True, cursor_factory=psycopg.RawCursor)
    con.execute("DROP SCHEMA public CASCADE")
    con.execute("CREATE SCHEMA public")
    return con, "$"


@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "postgres"])
def test_views_named_in_any_spelling_meet_in_one_statement(engine, request):
    args = request.getfixturevalue("postgres_connect_args") if engine == "postgres" else None
    con, mark = connect(engine, args)
    for table, (columns, rows) in TABLES.items():
        con.execute(f"CREATE TABLE {table} ({columns})")
        marks = ", ".join("?" if mark == "?" else f"${i + 1}" for i in range(len(rows[0])))
        con.cursor().executemany(f"INSERT INTO {table} VALUES ({marks})", rows)
    query = {"measures": ["Orders.amount", "orders.amount", "order-lines.amount", 'o"x.amount'],
             "dimensions": ["customers.region"]}  # fmt: skip
    result = tessera.compile(VIEWS, json.dumps(query), engine)
    assert '"__measures_Orders" AS' in result["sql"] and "__measures_orders_2 AS" in result["sql"]
    assert '"__measures_order-lines" AS' in result["sql"] and '"__measures_o""x" AS' in result["sql"]
    rows = con.execute(result["sql"], result["params"]).fetchall()
    assert {tuple(row) for row in rows} == EXPECTED
    con.close()
