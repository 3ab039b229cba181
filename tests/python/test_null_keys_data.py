"""Rows whose primary key is NULL keep their values on every route, as the plain route keeps
them: pre-aggregated, deduplicated through a child that repeats the fact, and filtered through
such a child. On DuckDB, SQLite and PostgreSQL, against hand-written queries.

Two orders have no key (one paid, one open, of different customers); order 3 has a key and no
items; order 1 has two items of different skus, order 2 two of the same sku.
"""

import json

import pytest

import tessera

from engine_tables import normal, rows_differ, tables_fixture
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

COLUMNS = {
    "customers": [("id", "int"), ("region", "text")],
    "orders": [("id", "int"), ("customer_id", "int"), ("status", "text"), ("amount", "int")],
    "items": [("order_id", "int"), ("sku", "text")],
}
ROWS = {
    "customers": [(1, "north"), (2, "south")],
    "orders": [(1, 1, "paid", 10), (2, 2, "open", 20), (3, 1, "paid", 100), (None, 1, "paid", 5), (None, 2, "open", 7)],
    "items": [(1, "A"), (1, "B"), (2, "A"), (2, "A")],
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


tables = tables_fixture(SCHEMA, COLUMNS, ROWS)


def compile_for(tables):
    return lambda query: tessera.compile(VIEWS, json.dumps(query), tables.engine)


def normal_rows(rows):
    return [tuple(normal(v) for v in row) for row in rows]


@pytest.mark.parametrize("query, reference", CASES, ids=lambda v: "" if isinstance(v, str) else json.dumps(v)[:60])
def test_rows_without_a_key_keep_their_values(tables, query, reference):
    result = compile_for(tables)(query)
    _, rows = tables.run(result["sql"], result["params"])
    _, expected = tables.run(reference)
    difference = rows_differ(normal_rows(rows), normal_rows(expected))
    assert difference is None, f"{difference}\n{result['sql']}"
    check_each_measure_alone(query, compile_for(tables), tables.run)
