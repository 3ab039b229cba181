"""Rows whose primary key is NULL keep their values on every route, as the plain route keeps
them: pre-aggregated, deduplicated through a child that repeats the fact, and filtered through
such a child. On DuckDB, SQLite and PostgreSQL, against hand-written queries.

Two orders have no key (one paid, one open, of different customers); order 3 has a key and no
items; order 1 has two items of different skus, order 2 two of the same sku.
"""

import json
import sqlite3

import duckdb
import psycopg
import pytest

import tessera

from invariance import check_each_measure_alone

SCHEMA = "null_keys"

VIEWS = [
    f"""name: customers
table: {SCHEMA}.customers
entities:
  - {{name: customer, type: primary, key: id}}
dimensions:
  - {{name: id, type: number, expr: id}}
  - {{name: region, type: string, expr: region}}
""",
    f"""name: orders
table: {SCHEMA}.orders
entities:
  - {{name: order, type: primary, key: id}}
  - {{name: customer, type: foreign, key: customer_id}}
dimensions:
  - {{name: id, type: number, expr: id}}
  - {{name: customer_id, type: number, expr: customer_id}}
  - {{name: status, type: string, expr: status}}
measures:
  - {{name: revenue, type: sum, expr: amount}}
  - {{name: average, type: average, expr: amount}}
""",
    f"""name: items
table: {SCHEMA}.items
entities:
  - {{name: order, type: foreign, key: order_id}}
dimensions:
  - {{name: order_id, type: number, expr: order_id}}
  - {{name: sku, type: string, expr: sku}}
""",
]

TABLES = {
    "customers": ("id INTEGER, region TEXT", [(1, "north"), (2, "south")]),
    "orders": (
        "id INTEGER, customer_id INTEGER, status TEXT, amount INTEGER",
        [(1, 1, "paid", 10), (2, 2, "open", 20), (3, 1, "paid", 100), (None, 1, "paid", 5), (None, 2, "open", 7)],
    ),
    "items": ("order_id INTEGER, sku TEXT", [(1, "A"), (1, "B"), (2, "A"), (2, "A")]),
}

# Each order once per distinct sku of its items; an order without items (a keyless one too) under NULL.
BY_SKU = f"""
    SELECT g.sku, SUM(o.amount), AVG(o.amount)
    FROM {SCHEMA}.orders o
    LEFT JOIN (SELECT DISTINCT order_id, sku FROM {SCHEMA}.items) g ON g.order_id = o.id
    GROUP BY g.sku"""

CASES = [
    # Pre-aggregated: additive measures of the base view.
    ({"measures": ["orders.revenue"], "dimensions": ["items.sku"]},
     f"""SELECT g.sku, SUM(o.amount)
         FROM {SCHEMA}.orders o
         LEFT JOIN (SELECT DISTINCT order_id, sku FROM {SCHEMA}.items) g ON g.order_id = o.id
         GROUP BY g.sku"""),
    ({"measures": ["orders.revenue"], "dimensions": ["items.sku", "customers.region"]},
     f"""SELECT g.sku, c.region, SUM(o.amount)
         FROM {SCHEMA}.orders o
         LEFT JOIN (SELECT DISTINCT order_id, sku FROM {SCHEMA}.items) g ON g.order_id = o.id
         LEFT JOIN {SCHEMA}.customers c ON c.id = o.customer_id
         GROUP BY g.sku, c.region"""),
    # Deduplicated through the items, which group the orders.
    ({"measures": ["orders.revenue", "orders.average"], "dimensions": ["items.sku"]}, BY_SKU),
    # Filtered through the items only: an order counts once when one of its joined rows passes.
    ({"measures": ["orders.revenue", "orders.average"], "dimensions": ["orders.status"],
      "filters": [{"member": "items.sku", "operator": "notSet"}]},
     f"""SELECT o.status, SUM(o.amount), AVG(o.amount)
         FROM {SCHEMA}.orders o
         WHERE NOT EXISTS (SELECT 1 FROM {SCHEMA}.items i WHERE i.order_id = o.id)
            OR EXISTS (SELECT 1 FROM {SCHEMA}.items i WHERE i.order_id = o.id AND i.sku IS NULL)
         GROUP BY o.status"""),
    ({"measures": ["orders.revenue", "orders.average"], "dimensions": ["orders.status"],
      "filters": [{"member": "items.sku", "operator": "equals", "values": ["A"]}]},
     f"""SELECT o.status, SUM(o.amount), AVG(o.amount)
         FROM {SCHEMA}.orders o
         WHERE EXISTS (SELECT 1 FROM {SCHEMA}.items i WHERE i.order_id = o.id AND i.sku = 'A')
         GROUP BY o.status"""),
]  # fmt: skip


class Engine:
    def __init__(self, name, connect_args=None):
        self.name = name
        if name == "duckdb":
            self.con = duckdb.connect()
            self.con.execute(f"CREATE SCHEMA {SCHEMA}")
        elif name == "sqlite":
            self.con = sqlite3.connect(":memory:")
            self.con.execute(f"ATTACH DATABASE ':memory:' AS {SCHEMA}")
        else:
            self.con = psycopg.connect(**connect_args, autocommit=True, cursor_factory=psycopg.RawCursor)
            self.con.execute(f"DROP SCHEMA IF EXISTS {SCHEMA} CASCADE")
            self.con.execute(f"CREATE SCHEMA {SCHEMA}")
        for table, (columns, rows) in TABLES.items():
            self.con.execute(f"CREATE TABLE {SCHEMA}.{table} ({columns})")
            width = len(rows[0])
            marks = ", ".join(f"${i + 1}" if name == "postgres" else "?" for i in range(width))
            self.con.cursor().executemany(f"INSERT INTO {SCHEMA}.{table} VALUES ({marks})", rows)

    def run(self, sql, params=()):
        cursor = self.con.execute(sql, list(params))
        return [d[0] for d in cursor.description], cursor.fetchall()


@pytest.fixture(scope="module", params=["duckdb", "sqlite", "postgres"])
def engine(request):
    args = request.getfixturevalue("postgres_connect_args") if request.param == "postgres" else None
    db = Engine(request.param, args)
    yield db
    db.con.close()


def normal(rows):
    return sorted((tuple(round(float(v), 6) if isinstance(v, (int, float)) or hasattr(v, "as_integer_ratio")
                         else v for v in row) for row in rows), key=lambda r: tuple((v is None, str(v)) for v in r))  # fmt: skip


def compile_for(engine):
    return lambda query: tessera.compile(VIEWS, json.dumps(query), engine.name)


@pytest.mark.parametrize("query, reference", CASES, ids=lambda v: "" if isinstance(v, str) else json.dumps(v)[:60])
def test_rows_without_a_key_keep_their_values(engine, query, reference):
    result = compile_for(engine)(query)
    _, rows = engine.run(result["sql"], result["params"])
    _, expected = engine.run(reference)
    assert normal(rows) == normal(expected)
    check_each_measure_alone(query, compile_for(engine), engine.run)
