"""Measures over joins that repeat rows, run on DuckDB and SQLite against reference queries.

Every case runs the compiled statement with its params and compares each measure with a
reference query written independently of the compiler. Where it says so, a case also runs
the naive single-join query to show that the data would expose an inflated result.
"""

import dataclasses
import json
import sqlite3

import duckdb
import pytest

import tessera

from conftest import fixture_text

VIEWS = [fixture_text(f"fan_{name}.view.yml") for name in ("customers", "orders", "items", "refunds")]

COLUMNS = {
    "customers": [("id", "INTEGER"), ("region", "TEXT"), ("tier", "TEXT"), ("credit", "INTEGER")],
    "orders": [
        ("id", "INTEGER"),
        ("customer_id", "INTEGER"),
        ("status", "TEXT"),
        ("amount", "INTEGER"),
        ("created_at", "TIMESTAMP"),
    ],
    "items": [("id", "INTEGER"), ("order_id", "INTEGER"), ("sku", "TEXT"), ("quantity", "INTEGER")],
    "refunds": [("id", "INTEGER"), ("customer_id", "INTEGER"), ("reason", "TEXT"), ("amount", "INTEGER")],
}

# Customer 1 has three orders (two paid) and two refunds; order 10 holds two items of sku A,
# order 13 two of sku C; customer 4 has nothing.
ROWS = {
    "customers": [(1, "north", "gold", 100), (2, "north", "silver", 50), (3, "south", "gold", 70), (4, "east", "silver", 20)],
    "orders": [
        (10, 1, "paid", 100, "2024-01-05 10:00:00"),
        (11, 1, "open", 50, "2024-01-31 18:00:00"),
        (12, 2, "paid", 30, "2024-02-01 09:00:00"),
        (13, 3, "pending", 80, "2024-02-15 12:00:00"),
        (14, 3, "paid", 20, "2024-03-01 00:00:00"),
        (15, 1, "paid", 40, "2024-03-10 08:30:00"),
    ],
    "items": [
        (100, 10, "A", 1),
        (101, 10, "A", 2),
        (102, 10, "B", 1),
        (103, 11, "B", 5),
        (104, 12, "A", 1),
        (105, 12, "C", 3),
        (106, 13, "C", 1),
        (107, 13, "C", 1),
        (108, 14, "B", 2),
        (109, 15, "A", 1),
    ],
    "refunds": [(1000, 1, "damaged", 10), (1001, 1, "late", 5), (1002, 3, "damaged", 7)],
}  # fmt: skip

# The month of a timestamp as "YYYY-MM", per engine.
MONTH = {"duckdb": "strftime({}, '%Y-%m')", "sqlite": "strftime('%Y-%m', {})"}

ENGINES = ["duckdb", "sqlite"]

class Database:
    def __init__(self, engine, extra_rows):
        self.engine = engine
        self.con = duckdb.connect() if engine == "duckdb" else sqlite3.connect(":memory:")
        for table, columns in COLUMNS.items():
            types = ", ".join(
                f"{name} {'TEXT' if engine == 'sqlite' and kind == 'TIMESTAMP' else kind}" for name, kind in columns
            )
            self.con.execute(f"CREATE TABLE {table} ({types})")
            rows = ROWS[table] + extra_rows.get(table, [])
            self.con.executemany(f"INSERT INTO {table} VALUES ({', '.join('?' for _ in columns)})", rows)

    def rows(self, sql, params=()):
        return self.con.execute(sql, list(params)).fetchall()


def normal(value):
    if value is None or isinstance(value, str):
        return value
    if hasattr(value, "strftime"):
        return value.strftime("%Y-%m")
    return round(float(value), 6)


def keyed(rows, dimensions):
    """Rows as {dimension values: measure values}, numbers as rounded floats."""
    out = {}
    for row in rows:
        values = [normal(v) for v in row]
        key = tuple(v[:7] if isinstance(v, str) and v[:4].isdigit() else v for v in values[:dimensions])
        assert key not in out, f"two rows for {key}"
        out[key] = tuple(values[dimensions:])
    return out


@dataclasses.dataclass
class Case:
    name: str
    query: dict
    reference: str
    naive: str | None = None
    extra_rows: dict = dataclasses.field(default_factory=dict)


def compiled_and_expected(case, engine):
    db = Database(engine, case.extra_rows)
    result = tessera.compile(VIEWS, json.dumps(case.query), engine)
    dimensions = sum(1 for c in result["columns"] if c["kind"] != "Measure")
    reference = case.reference.replace("{month}", MONTH[engine].format("o.created_at"))
    actual = keyed(db.rows(result["sql"], result["params"]), dimensions)
    expected = keyed(db.rows(reference), dimensions)
    naive = keyed(db.rows(case.naive), dimensions) if case.naive else None
    return actual, expected, naive


CASES = [
    Case(
        "base_measures_by_a_dimension_of_its_many_side",
        {
            "measures": ["customers.count", "customers.credit", "customers.min_credit", "customers.max_credit"],
            "dimensions": ["orders.status"],
        },
        """SELECT g.status, COUNT(*), SUM(c.credit), MIN(c.credit), MAX(c.credit)
           FROM (SELECT DISTINCT c.id, o.status FROM customers c LEFT JOIN orders o ON o.customer_id = c.id) g
           JOIN customers c ON c.id = g.id
           GROUP BY g.status""",
        naive="""SELECT o.status, COUNT(*), SUM(c.credit), MIN(c.credit), MAX(c.credit)
                 FROM customers c LEFT JOIN orders o ON o.customer_id = c.id GROUP BY o.status""",
    ),
    Case(
        "base_measures_filtered_through_the_many_side",
        {
            "measures": ["customers.count", "customers.credit"],
            "dimensions": ["customers.region"],
            "filters": [{"member": "orders.amount", "operator": "gte", "values": ["40"]}],
        },
        """SELECT c.region, COUNT(*), SUM(c.credit) FROM customers c
           WHERE c.id IN (SELECT customer_id FROM orders WHERE amount >= 40)
           GROUP BY c.region""",
        naive="""SELECT c.region, COUNT(*), SUM(c.credit) FROM customers c
                 LEFT JOIN orders o ON o.customer_id = c.id WHERE o.amount >= 40 GROUP BY c.region""",
    ),
    Case(
        "segment_keeps_its_or_beside_a_filter",
        {
            "measures": ["customers.count", "customers.credit"],
            "dimensions": ["customers.region"],
            "filters": [{"member": "orders.amount", "operator": "lt", "values": ["60"]}],
            "segments": ["orders.open"],
        },
        """SELECT c.region, COUNT(*), SUM(c.credit) FROM customers c
           WHERE c.id IN (SELECT customer_id FROM orders
                          WHERE amount < 60 AND (status = 'open' OR status = 'pending'))
           GROUP BY c.region""",
    ),
    Case(
        "base_measures_by_month_of_the_many_side",
        {
            "measures": ["customers.count", "customers.credit"],
            "time_dimensions": [{"dimension": "orders.created_at", "granularity": "month"}],
        },
        """SELECT g.month, COUNT(*), SUM(c.credit)
           FROM (SELECT DISTINCT c.id, {month} AS month FROM customers c LEFT JOIN orders o ON o.customer_id = c.id) g
           JOIN customers c ON c.id = g.id
           GROUP BY g.month""",
    ),
    Case(
        "orders_filtered_by_an_item_dimension",
        {
            "measures": ["orders.revenue", "orders.order_count"],
            "dimensions": ["customers.region"],
            "filters": [{"member": "items.sku", "operator": "equals", "values": ["C"]}],
        },
        """SELECT c.region, SUM(o.amount), COUNT(*) FROM orders o JOIN customers c ON c.id = o.customer_id
           WHERE o.id IN (SELECT order_id FROM items WHERE sku = 'C')
           GROUP BY c.region""",
        naive="""SELECT c.region, SUM(o.amount), COUNT(*) FROM orders o
                 LEFT JOIN customers c ON c.id = o.customer_id LEFT JOIN items i ON i.order_id = o.id
                 WHERE i.sku = 'C' GROUP BY c.region""",
    ),
    Case(
        # Pre-aggregated at its join key (customer_id), orders would lose their own status.
        "base_view_repeated_beyond_a_parent_keeps_its_own_dimensions",
        {"measures": ["orders.revenue", "orders.order_count"], "dimensions": ["orders.status", "refunds.reason"]},
        """SELECT o.status, g.reason, SUM(o.amount), COUNT(*)
           FROM orders o
           JOIN (SELECT DISTINCT c.id AS cid, f.reason FROM customers c LEFT JOIN refunds f ON f.customer_id = c.id) g
             ON g.cid = o.customer_id
           GROUP BY o.status, g.reason""",
    ),
    Case(
        "one_side_measure_seen_from_the_many_side",
        {"measures": ["orders.revenue", "items.quantity"], "dimensions": ["items.sku"]},
        """SELECT s.sku,
                  (SELECT SUM(o.amount) FROM orders o WHERE o.id IN (SELECT order_id FROM items WHERE sku = s.sku)),
                  (SELECT SUM(quantity) FROM items WHERE sku = s.sku)
           FROM (SELECT DISTINCT sku FROM items) s""",
        naive="""SELECT i.sku, SUM(o.amount), SUM(i.quantity) FROM items i
                 LEFT JOIN orders o ON o.id = i.order_id GROUP BY i.sku""",
    ),
    Case(
        "non_additive_measures_deduplicated_on_the_primary_key",
        {
            "measures": ["orders.average_amount", "orders.buyers", "orders.largest", "orders.order_count"],
            "dimensions": ["items.sku"],
        },
        """SELECT s.sku, AVG(o.amount), COUNT(DISTINCT o.customer_id), MAX(o.amount), COUNT(*)
           FROM (SELECT DISTINCT order_id, sku FROM items) s JOIN orders o ON o.id = s.order_id
           GROUP BY s.sku""",
        naive="""SELECT i.sku, AVG(o.amount), COUNT(DISTINCT o.customer_id), MAX(o.amount), COUNT(*)
                 FROM orders o JOIN items i ON i.order_id = o.id GROUP BY i.sku""",
    ),
    Case(
        "repetition_insensitive_measures_in_the_plain_form",
        {"measures": ["orders.buyers", "orders.largest"], "dimensions": ["items.sku"]},
        """SELECT s.sku, COUNT(DISTINCT o.customer_id), MAX(o.amount)
           FROM (SELECT DISTINCT order_id, sku FROM items) s JOIN orders o ON o.id = s.order_id
           GROUP BY s.sku""",
    ),
    Case(
        "two_fact_views_on_one_parent",
        {
            "measures": ["orders.revenue", "refunds.total", "orders.order_count", "refunds.refund_count"],
            "dimensions": ["customers.region"],
        },
        """SELECT r.region,
                  (SELECT SUM(o.amount) FROM orders o JOIN customers c ON c.id = o.customer_id WHERE c.region = r.region),
                  (SELECT SUM(f.amount) FROM refunds f JOIN customers c ON c.id = f.customer_id WHERE c.region = r.region),
                  (SELECT COUNT(*) FROM orders o JOIN customers c ON c.id = o.customer_id WHERE c.region = r.region),
                  (SELECT COUNT(*) FROM refunds f JOIN customers c ON c.id = f.customer_id WHERE c.region = r.region)
           FROM (SELECT c.region FROM orders o JOIN customers c ON c.id = o.customer_id
                 UNION SELECT c.region FROM refunds f JOIN customers c ON c.id = f.customer_id) r""",
        naive="""SELECT c.region, SUM(o.amount), SUM(f.amount), COUNT(o.id), COUNT(f.id)
                 FROM orders o LEFT JOIN customers c ON c.id = o.customer_id
                 LEFT JOIN refunds f ON f.customer_id = c.id GROUP BY c.region""",
    ),
    Case(
        "composite_measure_split_over_two_fact_views",
        {"measures": ["orders.net"], "dimensions": ["customers.region"]},
        """SELECT r.region,
                  (SELECT SUM(o.amount) FROM orders o JOIN customers c ON c.id = o.customer_id WHERE c.region = r.region)
                  - (SELECT SUM(f.amount) FROM refunds f JOIN customers c ON c.id = f.customer_id WHERE c.region = r.region)
           FROM (SELECT DISTINCT c.region FROM orders o JOIN customers c ON c.id = o.customer_id) r""",
        naive="""SELECT c.region, SUM(o.amount) - SUM(f.amount)
                 FROM orders o LEFT JOIN customers c ON c.id = o.customer_id
                 LEFT JOIN refunds f ON f.customer_id = c.id GROUP BY c.region""",
    ),
    Case(
        "subquery_dimension_in_every_expression",
        {"measures": ["orders.revenue", "refunds.total"], "dimensions": ["customers.lifetime_revenue"]},
        """WITH lt AS (SELECT c.id, (SELECT SUM(x.amount) FROM orders x WHERE x.customer_id = c.id) AS lt FROM customers c),
                r AS (SELECT lt.lt, SUM(o.amount) AS revenue FROM orders o JOIN lt ON lt.id = o.customer_id GROUP BY lt.lt),
                f AS (SELECT lt.lt, SUM(f.amount) AS total FROM refunds f JOIN lt ON lt.id = f.customer_id GROUP BY lt.lt)
           SELECT r.lt, r.revenue, f.total FROM r LEFT JOIN f ON f.lt = r.lt""",
    ),
    Case(
        "fact_views_without_grouping_columns",
        {"measures": ["orders.revenue", "refunds.total", "orders.net"]},
        """SELECT (SELECT SUM(amount) FROM orders), (SELECT SUM(amount) FROM refunds),
                  (SELECT SUM(amount) FROM orders) - (SELECT SUM(amount) FROM refunds)""",
        naive="""SELECT SUM(o.amount), SUM(f.amount), SUM(o.amount) - SUM(f.amount)
                 FROM orders o LEFT JOIN customers c ON c.id = o.customer_id
                 LEFT JOIN refunds f ON f.customer_id = c.id""",
    ),
    Case(
        "date_range_keeps_the_whole_last_day",
        {
            "measures": ["orders.revenue", "items.quantity"],
            "dimensions": ["items.sku"],
            "time_dimensions": [{"dimension": "orders.created_at", "date_range": ["2024-01-01", "2024-01-31"]}],
        },
        """SELECT s.sku,
                  (SELECT SUM(o.amount) FROM orders o WHERE o.id IN (SELECT order_id FROM items WHERE sku = s.sku)
                     AND o.created_at >= '2024-01-01' AND o.created_at < '2024-02-01'),
                  (SELECT SUM(i.quantity) FROM items i JOIN orders o ON o.id = i.order_id WHERE i.sku = s.sku
                     AND o.created_at >= '2024-01-01' AND o.created_at < '2024-02-01')
           FROM (SELECT DISTINCT i.sku FROM items i JOIN orders o ON o.id = i.order_id
                 WHERE o.created_at >= '2024-01-01' AND o.created_at < '2024-02-01') s""",
    ),
    Case(
        "base_measures_by_month_within_a_date_range",
        {
            "measures": ["customers.count"],
            "time_dimensions": [
                {"dimension": "orders.created_at", "granularity": "month", "date_range": ["2024-01-01", "2024-02-29"]}
            ],
        },
        """SELECT {month}, COUNT(DISTINCT c.id) FROM customers c JOIN orders o ON o.customer_id = c.id
           WHERE o.created_at >= '2024-01-01' AND o.created_at < '2024-03-01'
           GROUP BY {month}""",
    ),

    Case(
        # The running total rolls over each sku's months, each order counted once per sku.
        "rolling_window_of_a_repeated_fact",
        {
            "measures": ["orders.revenue", "orders.running_revenue"],
            "dimensions": ["items.sku"],
            "time_dimensions": [{"dimension": "orders.created_at", "granularity": "month"}],
        },
        """WITH g AS (SELECT s.sku, {month} AS month, SUM(o.amount) AS revenue
                     FROM (SELECT DISTINCT order_id, sku FROM items) s JOIN orders o ON o.id = s.order_id
                     GROUP BY 1, 2)
           SELECT sku, month, revenue,
                  SUM(revenue) OVER (PARTITION BY sku ORDER BY month ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)
           FROM g""",
    ),
    Case(
        # Region west has refunds and no orders: a combination any fact has is a row.
        "spine_from_every_fact",
        {"measures": ["orders.revenue", "refunds.total"], "dimensions": ["customers.region"]},
        """SELECT r.region,
                  (SELECT SUM(o.amount) FROM orders o JOIN customers c ON c.id = o.customer_id WHERE c.region = r.region),
                  (SELECT SUM(f.amount) FROM refunds f JOIN customers c ON c.id = f.customer_id WHERE c.region = r.region)
           FROM (SELECT c.region FROM orders o JOIN customers c ON c.id = o.customer_id
                 UNION SELECT c.region FROM refunds f JOIN customers c ON c.id = f.customer_id) r""",
        extra_rows={"customers": [(5, "west", "silver", 10)], "refunds": [(1003, 5, "late", 4)]},
    ),
    Case(
        # Order 16 has no customer: its revenue stands under region NULL.
        "pre_aggregation_keys_meet_null_safely",
        {"measures": ["orders.revenue"], "dimensions": ["items.sku", "customers.region"]},
        """SELECT s.sku, c.region, SUM(o.amount)
           FROM (SELECT DISTINCT order_id, sku FROM items) s JOIN orders o ON o.id = s.order_id
           LEFT JOIN customers c ON c.id = o.customer_id
           GROUP BY s.sku, c.region""",
        extra_rows={"orders": [(16, None, "paid", 60, "2024-03-20 10:00:00")], "items": [(110, 16, "B", 1)]},
    ),
    Case(
        # Orders 10 and 13 hold two items of one sku each: each order counts once.
        "cross_view_additive_measure_over_repeated_rows",
        {"measures": ["orders.gold_revenue", "orders.average_amount"], "dimensions": ["items.sku"]},
        """SELECT s.sku, COALESCE(SUM(CASE WHEN c.tier = 'gold' THEN o.amount END), 0), AVG(o.amount)
           FROM (SELECT DISTINCT order_id, sku FROM items) s JOIN orders o ON o.id = s.order_id
           LEFT JOIN customers c ON c.id = o.customer_id
           GROUP BY s.sku""",
        naive="""SELECT i.sku, COALESCE(SUM(CASE WHEN c.tier = 'gold' THEN o.amount END), 0), AVG(o.amount)
                 FROM orders o LEFT JOIN customers c ON c.id = o.customer_id JOIN items i ON i.order_id = o.id
                 GROUP BY i.sku""",
    ),
]

MEASURE_FILTER_CASES = [
    Case(
        "measure_filter_on_re_aggregated_values",
        {
            "measures": ["customers.count", "customers.credit"],
            "dimensions": ["orders.status"],
            "filters": [{"member": "customers.credit", "operator": "gt", "values": ["90"]}],
        },
        """SELECT g.status, COUNT(*), SUM(c.credit)
           FROM (SELECT DISTINCT c.id, o.status FROM customers c LEFT JOIN orders o ON o.customer_id = c.id) g
           JOIN customers c ON c.id = g.id
           GROUP BY g.status HAVING SUM(c.credit) > 90""",
        naive="""SELECT o.status, COUNT(*), SUM(c.credit) FROM customers c LEFT JOIN orders o ON o.customer_id = c.id
                 GROUP BY o.status HAVING SUM(c.credit) > 90""",
    ),
    Case(
        "measure_filter_in_the_outer_query_of_the_spine",
        {
            "measures": ["orders.revenue", "refunds.total"],
            "dimensions": ["customers.region"],
            "filters": [{"member": "orders.revenue", "operator": "gt", "values": ["150"]}],
        },
        """SELECT r.region, r.revenue,
                  (SELECT SUM(f.amount) FROM refunds f JOIN customers c ON c.id = f.customer_id WHERE c.region = r.region)
           FROM (SELECT c.region, SUM(o.amount) AS revenue FROM orders o JOIN customers c ON c.id = o.customer_id
                 GROUP BY c.region) r
           WHERE r.revenue > 150""",
        naive="""SELECT c.region, SUM(o.amount), SUM(f.amount) FROM orders o
                 LEFT JOIN customers c ON c.id = o.customer_id LEFT JOIN refunds f ON f.customer_id = c.id
                 GROUP BY c.region HAVING SUM(o.amount) > 150""",
    ),
]


def check(case, engine):
    actual, expected, naive = compiled_and_expected(case, engine)
    assert expected, "the reference query returned no rows"
    assert actual == expected
    if naive is not None:
        # The data would show an inflated measure.
        assert naive != expected


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("case", CASES, ids=lambda c: c.name)
def test_measures_match_the_reference(case, engine):
    check(case, engine)


# SQLite compares a value without column affinity (an aggregate, a CTE column) with a bound
# text as number < text: measure filters must bind their values as numbers there.
@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("case", MEASURE_FILTER_CASES, ids=lambda c: c.name)
def test_filters_on_measures_apply_to_the_final_values(case, engine):
    check(case, engine)
