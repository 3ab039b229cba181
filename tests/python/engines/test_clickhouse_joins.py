"""ClickHouse fills an unmatched LEFT JOIN column with its type's default (0, '') unless the
statement asks for NULLs: every joining statement carries that setting, so an order without
its customer groups under NULL there as on every other engine. Run on chdb, with columns that
are not Nullable, as ClickHouse tables usually are."""

import json
import pathlib

import pytest

import tessera

FIXTURES = pathlib.Path(__file__).resolve().parents[2] / "fixtures"
# The fixtures' tables, in a database of their own beside the shop's (one chdb server per process).
VIEWS = [
    (FIXTURES / f"fan_{name}.view.yml").read_text(encoding="utf-8").replace(f"table: {name}", f"table: joins.{name}")
    for name in ("customers", "orders", "items", "refunds")
]

TABLES = {
    "customers": ("id Int64, region String, tier String, credit Int64", "(1, 'north', 'gold', 10), (2, 'south', 'silver', 5)"),
    "orders": (
        "id Int64, customer_id Int64, status String, amount Int64, created_at DateTime",
        "(10, 1, 'paid', 100, '2024-01-05 10:00:00'), (11, 2, 'paid', 30, '2024-02-01 09:00:00'),"
        " (12, 99, 'open', 7, '2024-02-03 09:00:00')",
    ),
    "items": ("id Int64, order_id Int64, sku String, quantity Int64", "(100, 10, 'A', 1), (101, 10, 'B', 2)"),
    "refunds": ("id Int64, customer_id Int64, reason String, amount Int64", "(1000, 1, 'late', 4)"),
}  # fmt: skip


@pytest.fixture(scope="module")
def clickhouse(clickhouse_engine):
    db = clickhouse_engine.session
    db.query("CREATE DATABASE IF NOT EXISTS joins")
    for table, (columns, rows) in TABLES.items():
        db.query(f"CREATE TABLE joins.{table} ({columns}) ENGINE = MergeTree ORDER BY id")
        db.query(f"INSERT INTO joins.{table} VALUES {rows}")
    yield db
    db.query("DROP DATABASE joins")


def rows(db, query):
    result = tessera.compile(VIEWS, json.dumps(query), "clickhouse")
    params = {f"p{i + 1}": v for i, v in enumerate(result["params"])}
    out = json.loads(db.query(result["sql"], "JSONCompact", params=params or None).bytes())["data"]
    return result["sql"], sorted((tuple(r) for r in out), key=repr)


@pytest.mark.parametrize(
    "query, expected",
    [
        # Plain path: order 12's customer does not exist.
        ({"measures": ["orders.revenue"], "dimensions": ["customers.region"]}, [("north", 100), ("south", 30), (None, 7)]),
        # Multi-fact: the refunds fact has no south group; its total there is NULL, not 0.
        (
            {"measures": ["orders.revenue", "refunds.total"], "dimensions": ["customers.region"]},
            [("north", 100, 4), ("south", 30, None), (None, 7, None)],
        ),
    ],
)  # fmt: skip
def test_an_unmatched_join_reads_null(clickhouse, query, expected):
    sql, actual = rows(clickhouse, query)
    assert sql.endswith("\nSETTINGS\n  join_use_nulls = 1")
    assert actual == sorted(expected, key=repr)


def test_a_statement_without_a_join_carries_no_setting():
    sql = tessera.compile(VIEWS, json.dumps({"measures": ["orders.revenue"]}), "clickhouse")["sql"]
    assert "SETTINGS" not in sql


# A view whose own SQL joins: that join is the view's, written for the engine as it is.
JOINED_SOURCE = """
name: paid
sql: SELECT o.id, o.amount FROM joins.orders AS o INNER JOIN joins.customers AS c ON c.id = o.customer_id
dimensions:
  - {name: id, type: number, expr: id}
measures:
  - {name: revenue, type: sum, expr: amount}
"""


@pytest.mark.parametrize(
    "views, query, carries",
    [
        (VIEWS, {"measures": ["orders.revenue"]}, False),
        ([JOINED_SOURCE], {"measures": ["paid.revenue"]}, False),
        (VIEWS, {"measures": ["orders.revenue"], "dimensions": ["customers.region"]}, True),
        (VIEWS, {"measures": ["orders.revenue"], "dimensions": ["items.sku"]}, True),
        (VIEWS, {"measures": ["orders.revenue", "refunds.total"]}, True),
    ],
    ids=["no join", "a join of the view's own sql", "plain join", "fan-out", "two facts"],
)  # fmt: skip
def test_the_setting_follows_the_statements_own_joins(views, query, carries):
    sql = tessera.compile(views, json.dumps(query), "clickhouse")["sql"]
    assert sql.endswith("\nSETTINGS\n  join_use_nulls = 1") == carries
