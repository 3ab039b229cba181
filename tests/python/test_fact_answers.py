"""Answers of queries over several fact views, on DuckDB, SQLite and PostgreSQL, against reference queries.

The model is a small order-and-supply warehouse (tests/fixtures/mini_tpch_*.view.yml):
lineitem → orders → customer → nation → region, lineitem → supplier → nation, lineitem → part,
partsupp → part and → supplier, refunds → customer. Every case runs the compiled statement with
its params and compares all its rows, in any order, with a reference query written by hand in
portable SQL: each fact aggregated on its own with one GROUP BY, then joined on the grouping
columns. A row too many, a row missing, a measure counted twice or a value under the wrong
group fails.

The rows hold the awkward spots on purpose: an order without a customer, a customer without a
nation, a customer with refunds but no orders, a customer with neither, an order without line
items, orders with several line items of the same ship mode, a line item without a supplier, a
part–supplier pair with stock that never sold, a sold pair that has no stock row and a part
with neither.
"""

from __future__ import annotations

import dataclasses
import datetime as dt
import json

import pytest

import tessera

from conftest import fixture_text
from engine_tables import normal, rows_differ, tables_fixture

VIEWS = [
    fixture_text(f"mini_tpch_{name}.view.yml")
    for name in ("region", "nation", "customer", "supplier", "part", "partsupp", "orders", "lineitem", "refunds")
]

SCHEMA = "mini_tpch"

# Column kinds: int, text, money (two decimals), datetime.
TABLES = {
    "region": [("regionkey", "int"), ("name", "text")],
    "nation": [("nationkey", "int"), ("name", "text"), ("regionkey", "int")],
    "customer": [("custkey", "int"), ("name", "text"), ("nationkey", "int"), ("segment", "text")],
    "supplier": [("suppkey", "int"), ("name", "text"), ("nationkey", "int")],
    "part": [("partkey", "int"), ("name", "text"), ("type", "text")],
    "partsupp": [("partkey", "int"), ("suppkey", "int"), ("availqty", "int"), ("supplycost", "money")],
    "orders": [
        ("orderkey", "int"),
        ("custkey", "int"),
        ("status", "text"),
        ("totalprice", "money"),
        ("orderdate", "datetime"),
    ],
    "lineitem": [
        ("orderkey", "int"),
        ("linenumber", "int"),
        ("partkey", "int"),
        ("suppkey", "int"),
        ("quantity", "int"),
        ("extendedprice", "money"),
        ("shipmode", "text"),
    ],
    "refunds": [("refundkey", "int"), ("custkey", "int"), ("amount", "money"), ("reason", "text")],
}

# Customers: Alice (AMERICA) has two orders and two refunds; Bob (EUROPE) one order; Chen (ASIA)
# two orders, one without line items; Dana (AFRICA) refunds only; Eve (EUROPE) nothing; Farid
# has no nation. Order 5 has no customer. Orders 1 and 5 have two AIR line items each; line 6/2
# has no supplier. Borealis stocks bolts and springs and sold neither; Cobalt sold a nut it does
# not stock; washers were never stocked nor sold.
ROWS = {
    "region": [(1, "AMERICA"), (2, "EUROPE"), (3, "ASIA"), (4, "AFRICA")],
    "nation": [(10, "BRAZIL", 1), (11, "CANADA", 1), (20, "FRANCE", 2), (21, "GERMANY", 2), (30, "JAPAN", 3),
               (40, "KENYA", 4)],
    "customer": [(1, "Alice", 10, "BUILDING"), (2, "Bob", 20, "AUTOMOBILE"), (3, "Chen", 30, "BUILDING"),
                 (4, "Dana", 40, "AUTOMOBILE"), (5, "Eve", 21, "MACHINERY"), (6, "Farid", None, "BUILDING")],
    "supplier": [(100, "Acme", 20), (101, "Borealis", 30), (102, "Cobalt", 10)],
    "part": [(1000, "bolt", "PROMO BRUSHED"), (1001, "nut", "STANDARD POLISHED"), (1002, "gear", "PROMO PLATED"),
             (1003, "spring", "LARGE ANODIZED"), (1004, "washer", "PROMO ANODIZED")],
    "partsupp": [(1000, 100, 50, "1.50"), (1000, 101, 20, "1.70"), (1001, 100, 30, "0.50"), (1002, 102, 10, "4.00"),
                 (1003, 101, 40, "2.00")],
    "orders": [
        (1, 1, "F", "100.50", dt.datetime(1995, 1, 10, 9, 0)),
        (2, 1, "O", "40.00", dt.datetime(1995, 2, 20, 12, 0)),
        (3, 2, "F", "75.25", dt.datetime(1995, 3, 5, 8, 30)),
        (4, 3, "O", "60.00", dt.datetime(1995, 3, 31, 14, 0)),
        (5, None, "F", "30.00", dt.datetime(1995, 2, 14, 10, 0)),
        (6, 6, "P", "55.00", dt.datetime(1995, 5, 1, 0, 0)),
        (7, 3, "F", "20.00", dt.datetime(1995, 4, 1, 0, 0)),
    ],
    "lineitem": [
        (1, 1, 1000, 100, 5, "50.00", "AIR"),
        (1, 2, 1000, 100, 3, "30.00", "AIR"),
        (1, 3, 1001, 100, 2, "20.50", "MAIL"),
        (2, 1, 1002, 102, 4, "40.00", "MAIL"),
        (3, 1, 1001, 102, 1, "15.25", "AIR"),
        (3, 2, 1002, 102, 6, "60.00", "AIR"),
        (4, 1, 1000, 100, 2, "20.00", "TRUCK"),
        (4, 2, 1001, 100, 7, "35.00", "TRUCK"),
        (5, 1, 1002, 102, 1, "10.00", "AIR"),
        (5, 2, 1000, 100, 2, "20.00", "AIR"),
        (6, 1, 1001, 100, 3, "30.00", "MAIL"),
        (6, 2, 1001, None, 1, "5.00", "MAIL"),
    ],
    "refunds": [(1, 1, "10.00", "damaged"), (2, 1, "5.50", "late"), (3, 4, "12.00", "damaged"), (4, 3, "7.25", "late")],
}  # fmt: skip


tables = tables_fixture(SCHEMA, TABLES, ROWS)


def expected_members(query):
    """The result columns the query asks for: dimensions, time buckets, then measures."""
    buckets = [f"{t['dimension']}.{t['granularity']}" for t in query.get("time_dimensions", []) if t.get("granularity")]
    return [*query.get("dimensions", []), *buckets, *query.get("measures", [])]


@dataclasses.dataclass
class Case:
    name: str
    query: dict
    # Selects the dimensions, then the measures, in the query's order.
    reference: str


def check(case, tables):
    result = tessera.compile(VIEWS, json.dumps(case.query), tables.engine)
    members = expected_members(case.query)
    columns = {c["member"]: c["alias"] for c in result["columns"]}
    if sorted(columns) != sorted(members):
        pytest.fail(f"result columns {list(columns)}, expected {members}", pytrace=False)

    names, rows = tables.run(result["sql"], result["params"])
    position = {name: i for i, name in enumerate(names)}
    actual = [tuple(normal(row[position[columns[m]]]) for m in members) for row in rows]
    _, reference_rows = tables.run(case.reference)
    expected = [tuple(normal(v) for v in row) for row in reference_rows]
    assert expected, "the reference query returned no rows"
    difference = rows_differ(actual, expected)
    if difference:
        pytest.fail(difference, pytrace=False)


# Orders in the range 1995-01-01..1995-03-31 (order 4 late on the last day, order 7 at midnight
# after it). Each of them has line items, all with a positive quantity, so a segment that
# requires one changes nothing.
ORDERS_OF_THE_QUARTER = """
    SELECT SUM(o.totalprice), COUNT(*)
    FROM mini_tpch.orders o
    WHERE o.orderdate >= '1995-01-01' AND o.orderdate < '1995-04-01'"""

# Revenue and refunds per region of the customer, each fact on its own.
REVENUE_AND_REFUNDS_BY_REGION = """
    WITH ord AS (
        SELECT r.name, SUM(o.totalprice) AS revenue
        FROM mini_tpch.orders o
        LEFT JOIN mini_tpch.customer c ON c.custkey = o.custkey
        LEFT JOIN mini_tpch.nation n ON n.nationkey = c.nationkey
        LEFT JOIN mini_tpch.region r ON r.regionkey = n.regionkey
        GROUP BY r.name),
    rfd AS (
        SELECT r.name, SUM(f.amount) AS total
        FROM mini_tpch.refunds f
        LEFT JOIN mini_tpch.customer c ON c.custkey = f.custkey
        LEFT JOIN mini_tpch.nation n ON n.nationkey = c.nationkey
        LEFT JOIN mini_tpch.region r ON r.regionkey = n.regionkey
        GROUP BY r.name),
    g AS (SELECT name FROM ord UNION SELECT name FROM rfd)
    SELECT g.name, ord.revenue, rfd.total
    FROM g
    LEFT JOIN ord ON ord.name IS NOT DISTINCT FROM g.name
    LEFT JOIN rfd ON rfd.name IS NOT DISTINCT FROM g.name"""

CASES = [
    # Right today; they guard the shapes that already work.
    Case(
        "plain_one_fact_by_a_dimension_of_its_parent",
        {"measures": ["orders.revenue", "orders.order_count"], "dimensions": ["customer.segment"]},
        """SELECT c.segment, SUM(o.totalprice), COUNT(*)
           FROM mini_tpch.orders o LEFT JOIN mini_tpch.customer c ON c.custkey = o.custkey
           GROUP BY c.segment""",
    ),
    Case(
        "two_facts_on_one_parent_each_reaching_every_group",
        {
            "measures": ["orders.revenue", "refunds.total"],
            "dimensions": ["customer.name"],
            "filters": [{"member": "customer.segment", "operator": "equals", "values": ["BUILDING"]}],
        },
        """WITH ord AS (
               SELECT c.name, SUM(o.totalprice) AS revenue
               FROM mini_tpch.orders o LEFT JOIN mini_tpch.customer c ON c.custkey = o.custkey
               WHERE c.segment = 'BUILDING' GROUP BY c.name),
           rfd AS (
               SELECT c.name, SUM(f.amount) AS total
               FROM mini_tpch.refunds f LEFT JOIN mini_tpch.customer c ON c.custkey = f.custkey
               WHERE c.segment = 'BUILDING' GROUP BY c.name),
           g AS (SELECT name FROM ord UNION SELECT name FROM rfd)
           SELECT g.name, ord.revenue, rfd.total FROM g
           LEFT JOIN ord ON ord.name IS NOT DISTINCT FROM g.name
           LEFT JOIN rfd ON rfd.name IS NOT DISTINCT FROM g.name""",
    ),
    Case(
        "date_range_only_on_the_plain_path",
        {
            "measures": ["orders.revenue", "orders.order_count"],
            "time_dimensions": [{"dimension": "orders.orderdate", "date_range": ["1995-01-01", "1995-03-31"]}],
        },
        ORDERS_OF_THE_QUARTER,
    ),
    # The groups are those of every fact, not only of the one the joins start from.
    Case(
        "spine_from_every_fact_by_customer",
        {"measures": ["orders.revenue", "refunds.total"], "dimensions": ["customer.name"]},
        """WITH ord AS (
               SELECT c.name, SUM(o.totalprice) AS revenue
               FROM mini_tpch.orders o LEFT JOIN mini_tpch.customer c ON c.custkey = o.custkey
               GROUP BY c.name),
           rfd AS (
               SELECT c.name, SUM(f.amount) AS total
               FROM mini_tpch.refunds f LEFT JOIN mini_tpch.customer c ON c.custkey = f.custkey
               GROUP BY c.name),
           g AS (SELECT name FROM ord UNION SELECT name FROM rfd)
           SELECT g.name, ord.revenue, rfd.total FROM g
           LEFT JOIN ord ON ord.name IS NOT DISTINCT FROM g.name
           LEFT JOIN rfd ON rfd.name IS NOT DISTINCT FROM g.name""",
    ),
    Case(
        "spine_from_every_fact_by_region",
        {"measures": ["orders.revenue", "refunds.total"], "dimensions": ["region.name"]},
        REVENUE_AND_REFUNDS_BY_REGION,
    ),
    Case(
        "spine_from_every_fact_by_part_and_supplier",
        {"measures": ["lineitem.quantity", "partsupp.available_qty"], "dimensions": ["part.name", "supplier.name"]},
        """WITH li AS (
               SELECT p.name AS part, s.name AS supplier, SUM(l.quantity) AS quantity
               FROM mini_tpch.lineitem l
               LEFT JOIN mini_tpch.part p ON p.partkey = l.partkey
               LEFT JOIN mini_tpch.supplier s ON s.suppkey = l.suppkey
               GROUP BY p.name, s.name),
           ps AS (
               SELECT p.name AS part, s.name AS supplier, SUM(x.availqty) AS available
               FROM mini_tpch.partsupp x
               LEFT JOIN mini_tpch.part p ON p.partkey = x.partkey
               LEFT JOIN mini_tpch.supplier s ON s.suppkey = x.suppkey
               GROUP BY p.name, s.name),
           g AS (SELECT part, supplier FROM li UNION SELECT part, supplier FROM ps)
           SELECT g.part, g.supplier, li.quantity, ps.available FROM g
           LEFT JOIN li ON li.part IS NOT DISTINCT FROM g.part AND li.supplier IS NOT DISTINCT FROM g.supplier
           LEFT JOIN ps ON ps.part IS NOT DISTINCT FROM g.part AND ps.supplier IS NOT DISTINCT FROM g.supplier""",
    ),
    Case(
        "spine_from_every_fact_by_part",
        {"measures": ["lineitem.quantity", "partsupp.available_qty"], "dimensions": ["part.name"]},
        """WITH li AS (
               SELECT p.name, SUM(l.quantity) AS quantity
               FROM mini_tpch.lineitem l LEFT JOIN mini_tpch.part p ON p.partkey = l.partkey
               GROUP BY p.name),
           ps AS (
               SELECT p.name, SUM(x.availqty) AS available
               FROM mini_tpch.partsupp x LEFT JOIN mini_tpch.part p ON p.partkey = x.partkey
               GROUP BY p.name),
           g AS (SELECT name FROM li UNION SELECT name FROM ps)
           SELECT g.name, li.quantity, ps.available FROM g
           LEFT JOIN li ON li.name IS NOT DISTINCT FROM g.name
           LEFT JOIN ps ON ps.name IS NOT DISTINCT FROM g.name""",
    ),
    # Each fact by the route it takes alone: orders by their customer's nation, line items by
    # their supplier's nation (the shorter route), as each gives when asked alone.
    Case(
        "each_fact_by_its_own_route_to_a_shared_dimension",
        {"measures": ["orders.revenue", "lineitem.quantity"], "dimensions": ["nation.name"]},
        """WITH ord AS (
               SELECT n.name, SUM(o.totalprice) AS revenue
               FROM mini_tpch.orders o
               LEFT JOIN mini_tpch.customer c ON c.custkey = o.custkey
               LEFT JOIN mini_tpch.nation n ON n.nationkey = c.nationkey
               GROUP BY n.name),
           li AS (
               SELECT n.name, SUM(l.quantity) AS quantity
               FROM mini_tpch.lineitem l
               LEFT JOIN mini_tpch.supplier s ON s.suppkey = l.suppkey
               LEFT JOIN mini_tpch.nation n ON n.nationkey = s.nationkey
               GROUP BY n.name),
           g AS (SELECT name FROM ord UNION SELECT name FROM li)
           SELECT g.name, ord.revenue, li.quantity FROM g
           LEFT JOIN ord ON ord.name IS NOT DISTINCT FROM g.name
           LEFT JOIN li ON li.name IS NOT DISTINCT FROM g.name""",
    ),
    # A filter on a measure of another view: the orders' total per segment, each order once,
    # not summed over line-item rows.
    Case(
        "filter_on_a_measure_of_a_view_the_joins_repeat",
        {
            "measures": ["lineitem.quantity"],
            "dimensions": ["customer.segment"],
            "filters": [{"member": "orders.revenue", "operator": "gt", "values": ["100"]}],
        },
        """WITH li AS (
               SELECT c.segment, SUM(l.quantity) AS quantity
               FROM mini_tpch.lineitem l
               LEFT JOIN mini_tpch.orders o ON o.orderkey = l.orderkey
               LEFT JOIN mini_tpch.customer c ON c.custkey = o.custkey
               GROUP BY c.segment),
           ord AS (
               SELECT c.segment, SUM(o.totalprice) AS revenue
               FROM mini_tpch.orders o LEFT JOIN mini_tpch.customer c ON c.custkey = o.custkey
               GROUP BY c.segment),
           g AS (SELECT segment FROM li UNION SELECT segment FROM ord)
           SELECT g.segment, li.quantity FROM g
           LEFT JOIN li ON li.segment IS NOT DISTINCT FROM g.segment
           LEFT JOIN ord ON ord.segment IS NOT DISTINCT FROM g.segment
           WHERE ord.revenue > 100""",
    ),
    # A count of customers beside a sum over their orders, by the order's status: customers
    # counted once per status, the orders' values over the joined rows.
    Case(
        "count_of_the_base_view_beside_a_measure_over_its_children",
        {"measures": ["customer.count", "customer.order_value"], "dimensions": ["orders.status"]},
        """WITH cst AS (
               SELECT o.status, COUNT(*) AS customers
               FROM mini_tpch.customer c
               LEFT JOIN (SELECT DISTINCT custkey, status FROM mini_tpch.orders) o ON o.custkey = c.custkey
               GROUP BY o.status),
           val AS (
               SELECT o.status, SUM(o.totalprice) AS order_value
               FROM mini_tpch.customer c LEFT JOIN mini_tpch.orders o ON o.custkey = c.custkey
               GROUP BY o.status)
           SELECT cst.status, cst.customers, val.order_value FROM cst
           JOIN val ON val.status IS NOT DISTINCT FROM cst.status""",
    ),
    # Parts reach suppliers through line items or through stock, two bridges of one length: the
    # rule takes line items (first by name), alone and beside the stock's own measure.
    Case(
        "bridge_by_the_rule_alone",
        {"measures": ["part.count"], "dimensions": ["supplier.name"]},
        """SELECT s.name, COUNT(*)
           FROM mini_tpch.part p
           LEFT JOIN (SELECT DISTINCT l.partkey, s.name
                      FROM mini_tpch.lineitem l LEFT JOIN mini_tpch.supplier s ON s.suppkey = l.suppkey) s
             ON s.partkey = p.partkey
           GROUP BY s.name""",
    ),
    Case(
        "bridge_by_the_rule_beside_the_other_bridge",
        {"measures": ["part.count", "partsupp.available_qty"], "dimensions": ["supplier.name"]},
        """WITH prt AS (
               SELECT s.name, COUNT(*) AS parts
               FROM mini_tpch.part p
               LEFT JOIN (SELECT DISTINCT l.partkey, s.name
                          FROM mini_tpch.lineitem l LEFT JOIN mini_tpch.supplier s ON s.suppkey = l.suppkey) s
                 ON s.partkey = p.partkey
               GROUP BY s.name),
           ps AS (
               SELECT s.name, SUM(x.availqty) AS available
               FROM mini_tpch.partsupp x LEFT JOIN mini_tpch.supplier s ON s.suppkey = x.suppkey
               GROUP BY s.name),
           g AS (SELECT name FROM prt UNION SELECT name FROM ps)
           SELECT g.name, prt.parts, ps.available FROM g
           LEFT JOIN prt ON prt.name IS NOT DISTINCT FROM g.name
           LEFT JOIN ps ON ps.name IS NOT DISTINCT FROM g.name""",
    ),
    # Order 5 has no customer: its revenue belongs under segment (region) NULL, once per ship mode.
    Case(
        "null_key_on_pre_aggregation_by_segment",
        {"measures": ["orders.revenue"], "dimensions": ["lineitem.shipmode", "customer.segment"]},
        """SELECT s.shipmode, c.segment, SUM(o.totalprice)
           FROM mini_tpch.orders o
           LEFT JOIN (SELECT DISTINCT orderkey, shipmode FROM mini_tpch.lineitem) s ON s.orderkey = o.orderkey
           LEFT JOIN mini_tpch.customer c ON c.custkey = o.custkey
           GROUP BY s.shipmode, c.segment""",
    ),
    Case(
        "null_key_on_pre_aggregation_by_region",
        {"measures": ["orders.revenue"], "dimensions": ["lineitem.shipmode", "region.name"]},
        """SELECT s.shipmode, r.name, SUM(o.totalprice)
           FROM mini_tpch.orders o
           LEFT JOIN (SELECT DISTINCT orderkey, shipmode FROM mini_tpch.lineitem) s ON s.orderkey = o.orderkey
           LEFT JOIN mini_tpch.customer c ON c.custkey = o.custkey
           LEFT JOIN mini_tpch.nation n ON n.nationkey = c.nationkey
           LEFT JOIN mini_tpch.region r ON r.regionkey = n.regionkey
           GROUP BY s.shipmode, r.name""",
    ),
    # A measure filter that reaches the customer: each order counts once per ship mode it has.
    Case(
        "cross_view_measure_filter_counts_each_order_once",
        {"measures": ["orders.building_revenue"], "dimensions": ["lineitem.shipmode"]},
        """SELECT s.shipmode, COALESCE(SUM(CASE WHEN c.segment = 'BUILDING' THEN o.totalprice END), 0)
           FROM mini_tpch.orders o
           LEFT JOIN (SELECT DISTINCT orderkey, shipmode FROM mini_tpch.lineitem) s ON s.orderkey = o.orderkey
           LEFT JOIN mini_tpch.customer c ON c.custkey = o.custkey
           GROUP BY s.shipmode""",
    ),
    Case(
        "cross_view_measure_filter_beside_a_line_item_measure",
        {"measures": ["orders.building_revenue", "lineitem.quantity"], "dimensions": ["lineitem.shipmode"]},
        """WITH ord AS (
               SELECT s.shipmode, COALESCE(SUM(CASE WHEN c.segment = 'BUILDING' THEN o.totalprice END), 0) AS revenue
               FROM mini_tpch.orders o
               LEFT JOIN (SELECT DISTINCT orderkey, shipmode FROM mini_tpch.lineitem) s ON s.orderkey = o.orderkey
               LEFT JOIN mini_tpch.customer c ON c.custkey = o.custkey
               GROUP BY s.shipmode),
           li AS (SELECT shipmode, SUM(quantity) AS quantity FROM mini_tpch.lineitem GROUP BY shipmode),
           g AS (SELECT shipmode FROM ord UNION SELECT shipmode FROM li)
           SELECT g.shipmode, ord.revenue, li.quantity FROM g
           LEFT JOIN ord ON ord.shipmode IS NOT DISTINCT FROM g.shipmode
           LEFT JOIN li ON li.shipmode IS NOT DISTINCT FROM g.shipmode""",
    ),
    # A date range without granularity only filters, also when a segment of the line items
    # makes the orders repeat: one row, no time column.
    Case(
        "date_range_only_with_an_always_true_segment_on_a_child_view",
        {
            "measures": ["orders.revenue", "orders.order_count"],
            "time_dimensions": [{"dimension": "orders.orderdate", "date_range": ["1995-01-01", "1995-03-31"]}],
            "segments": ["lineitem.shipped"],
        },
        ORDERS_OF_THE_QUARTER,
    ),
    Case(
        "date_range_only_with_a_selective_segment_on_a_child_view",
        {
            "measures": ["orders.revenue", "orders.order_count"],
            "time_dimensions": [{"dimension": "orders.orderdate", "date_range": ["1995-01-01", "1995-03-31"]}],
            "segments": ["lineitem.by_air"],
        },
        """SELECT SUM(o.totalprice), COUNT(*)
           FROM mini_tpch.orders o
           WHERE o.orderdate >= '1995-01-01' AND o.orderdate < '1995-04-01'
             AND o.orderkey IN (SELECT orderkey FROM mini_tpch.lineitem WHERE shipmode = 'AIR')""",
    ),
    # promo_share = promo_sales / sales, promo_sales filtered on the part's type.
    Case(
        "composite_of_local_measures_alone",
        {"measures": ["lineitem.promo_share"]},
        """SELECT COALESCE(SUM(CASE WHEN p.type LIKE 'PROMO%' THEN l.extendedprice END), 0) / SUM(l.extendedprice)
           FROM mini_tpch.lineitem l LEFT JOIN mini_tpch.part p ON p.partkey = l.partkey""",
    ),
    Case(
        "composite_of_local_measures_by_a_dimension_of_its_view",
        {"measures": ["lineitem.promo_share", "lineitem.sales"], "dimensions": ["lineitem.shipmode"]},
        """SELECT l.shipmode,
                  COALESCE(SUM(CASE WHEN p.type LIKE 'PROMO%' THEN l.extendedprice END), 0) / SUM(l.extendedprice),
                  SUM(l.extendedprice)
           FROM mini_tpch.lineitem l LEFT JOIN mini_tpch.part p ON p.partkey = l.partkey
           GROUP BY l.shipmode""",
    ),
    Case(
        "composite_of_local_measures_by_a_dimension_of_another_view",
        {"measures": ["lineitem.promo_share"], "dimensions": ["supplier.name"]},
        """SELECT s.name,
                  COALESCE(SUM(CASE WHEN p.type LIKE 'PROMO%' THEN l.extendedprice END), 0) / SUM(l.extendedprice)
           FROM mini_tpch.lineitem l
           LEFT JOIN mini_tpch.part p ON p.partkey = l.partkey
           LEFT JOIN mini_tpch.supplier s ON s.suppkey = l.suppkey
           GROUP BY s.name""",
    ),
    # Grouped by a per-customer subquery: computed once per customer, 0 for a customer without
    # orders and for an order without a customer, as the correlated form gives.
    Case(
        "grouped_by_a_subquery_dimension_over_two_facts",
        {"measures": ["customer.count", "orders.revenue"], "dimensions": ["customer.number_of_orders"]},
        """WITH cst AS (
               SELECT (SELECT COUNT(*) FROM mini_tpch.orders o WHERE o.custkey = c.custkey) AS k, COUNT(*) AS customers
               FROM mini_tpch.customer c
               GROUP BY 1),
           ord AS (
               SELECT (SELECT COUNT(*) FROM mini_tpch.orders x WHERE x.custkey = c.custkey) AS k,
                      SUM(o.totalprice) AS revenue
               FROM mini_tpch.orders o
               LEFT JOIN mini_tpch.customer c ON c.custkey = o.custkey
               GROUP BY 1),
           g AS (SELECT k FROM cst UNION SELECT k FROM ord)
           SELECT g.k, cst.customers, ord.revenue FROM g
           LEFT JOIN cst ON cst.k IS NOT DISTINCT FROM g.k
           LEFT JOIN ord ON ord.k IS NOT DISTINCT FROM g.k""",
    ),
    # customer.number_of_orders is a per-customer subquery; filtering on it keeps whole customers.
    Case(
        "filter_on_a_subquery_dimension_equals_zero",
        {
            "measures": ["customer.count"],
            "dimensions": ["region.name"],
            "filters": [{"member": "customer.number_of_orders", "operator": "equals", "values": ["0"]}],
        },
        """SELECT r.name, COUNT(*)
           FROM mini_tpch.customer c
           LEFT JOIN mini_tpch.nation n ON n.nationkey = c.nationkey
           LEFT JOIN mini_tpch.region r ON r.regionkey = n.regionkey
           WHERE (SELECT COUNT(*) FROM mini_tpch.orders o WHERE o.custkey = c.custkey) = 0
           GROUP BY r.name""",
    ),
    Case(
        "filter_on_a_subquery_dimension_equals_zero_with_another_fact",
        {
            "measures": ["customer.count", "refunds.total"],
            "dimensions": ["region.name"],
            "filters": [{"member": "customer.number_of_orders", "operator": "equals", "values": ["0"]}],
        },
        """WITH cst AS (
               SELECT r.name, COUNT(*) AS customers
               FROM mini_tpch.customer c
               LEFT JOIN mini_tpch.nation n ON n.nationkey = c.nationkey
               LEFT JOIN mini_tpch.region r ON r.regionkey = n.regionkey
               WHERE (SELECT COUNT(*) FROM mini_tpch.orders o WHERE o.custkey = c.custkey) = 0
               GROUP BY r.name),
           rfd AS (
               SELECT r.name, SUM(f.amount) AS total
               FROM mini_tpch.refunds f
               LEFT JOIN mini_tpch.customer c ON c.custkey = f.custkey
               LEFT JOIN mini_tpch.nation n ON n.nationkey = c.nationkey
               LEFT JOIN mini_tpch.region r ON r.regionkey = n.regionkey
               WHERE (SELECT COUNT(*) FROM mini_tpch.orders o WHERE o.custkey = c.custkey) = 0
               GROUP BY r.name),
           g AS (SELECT name FROM cst UNION SELECT name FROM rfd)
           SELECT g.name, cst.customers, rfd.total FROM g
           LEFT JOIN cst ON cst.name IS NOT DISTINCT FROM g.name
           LEFT JOIN rfd ON rfd.name IS NOT DISTINCT FROM g.name""",
    ),
    Case(
        "filter_on_a_subquery_dimension_above_one_with_the_counted_fact",
        {
            "measures": ["customer.count", "orders.revenue"],
            "dimensions": ["region.name"],
            "filters": [{"member": "customer.number_of_orders", "operator": "gt", "values": ["1"]}],
        },
        """WITH cst AS (
               SELECT r.name, COUNT(*) AS customers
               FROM mini_tpch.customer c
               LEFT JOIN mini_tpch.nation n ON n.nationkey = c.nationkey
               LEFT JOIN mini_tpch.region r ON r.regionkey = n.regionkey
               WHERE (SELECT COUNT(*) FROM mini_tpch.orders o WHERE o.custkey = c.custkey) > 1
               GROUP BY r.name),
           ord AS (
               SELECT r.name, SUM(o.totalprice) AS revenue
               FROM mini_tpch.orders o
               LEFT JOIN mini_tpch.customer c ON c.custkey = o.custkey
               LEFT JOIN mini_tpch.nation n ON n.nationkey = c.nationkey
               LEFT JOIN mini_tpch.region r ON r.regionkey = n.regionkey
               WHERE (SELECT COUNT(*) FROM mini_tpch.orders x WHERE x.custkey = c.custkey) > 1
               GROUP BY r.name),
           g AS (SELECT name FROM cst UNION SELECT name FROM ord)
           SELECT g.name, cst.customers, ord.revenue FROM g
           LEFT JOIN cst ON cst.name IS NOT DISTINCT FROM g.name
           LEFT JOIN ord ON ord.name IS NOT DISTINCT FROM g.name""",
    ),
    Case(
        "filter_on_a_subquery_dimension_above_one_with_two_facts",
        {
            "measures": ["orders.revenue", "refunds.total"],
            "dimensions": ["region.name"],
            "filters": [{"member": "customer.number_of_orders", "operator": "gt", "values": ["1"]}],
        },
        """WITH ord AS (
               SELECT r.name, SUM(o.totalprice) AS revenue
               FROM mini_tpch.orders o
               LEFT JOIN mini_tpch.customer c ON c.custkey = o.custkey
               LEFT JOIN mini_tpch.nation n ON n.nationkey = c.nationkey
               LEFT JOIN mini_tpch.region r ON r.regionkey = n.regionkey
               WHERE (SELECT COUNT(*) FROM mini_tpch.orders x WHERE x.custkey = c.custkey) > 1
               GROUP BY r.name),
           rfd AS (
               SELECT r.name, SUM(f.amount) AS total
               FROM mini_tpch.refunds f
               LEFT JOIN mini_tpch.customer c ON c.custkey = f.custkey
               LEFT JOIN mini_tpch.nation n ON n.nationkey = c.nationkey
               LEFT JOIN mini_tpch.region r ON r.regionkey = n.regionkey
               WHERE (SELECT COUNT(*) FROM mini_tpch.orders x WHERE x.custkey = c.custkey) > 1
               GROUP BY r.name),
           g AS (SELECT name FROM ord UNION SELECT name FROM rfd)
           SELECT g.name, ord.revenue, rfd.total FROM g
           LEFT JOIN ord ON ord.name IS NOT DISTINCT FROM g.name
           LEFT JOIN rfd ON rfd.name IS NOT DISTINCT FROM g.name""",
    ),
    # Filters on measures compare numbers with the bound value (SQLite included: a bound text
    # must not be compared as text with an aggregate).
    Case(
        "measure_filter_gt_on_the_plain_path",
        {
            "measures": ["orders.revenue"],
            "dimensions": ["customer.name"],
            "filters": [{"member": "orders.revenue", "operator": "gt", "values": ["70"]}],
        },
        """SELECT c.name, SUM(o.totalprice)
           FROM mini_tpch.orders o LEFT JOIN mini_tpch.customer c ON c.custkey = o.custkey
           GROUP BY c.name HAVING SUM(o.totalprice) > 70""",
    ),
    Case(
        "measure_filter_lt_on_the_plain_path",
        {
            "measures": ["orders.revenue"],
            "dimensions": ["customer.name"],
            "filters": [{"member": "orders.revenue", "operator": "lt", "values": ["60"]}],
        },
        """SELECT c.name, SUM(o.totalprice)
           FROM mini_tpch.orders o LEFT JOIN mini_tpch.customer c ON c.custkey = o.custkey
           GROUP BY c.name HAVING SUM(o.totalprice) < 60""",
    ),
    Case(
        "measure_filter_equals_on_the_plain_path",
        {
            "measures": ["orders.order_count", "orders.revenue"],
            "dimensions": ["customer.name"],
            "filters": [{"member": "orders.order_count", "operator": "equals", "values": ["2"]}],
        },
        """SELECT c.name, COUNT(*), SUM(o.totalprice)
           FROM mini_tpch.orders o LEFT JOIN mini_tpch.customer c ON c.custkey = o.custkey
           GROUP BY c.name HAVING COUNT(*) = 2""",
    ),
    Case(
        "measure_filter_on_an_unselected_measure_on_the_plain_path",
        {
            "measures": ["orders.revenue"],
            "dimensions": ["region.name"],
            "filters": [{"member": "orders.order_count", "operator": "gt", "values": ["1"]}],
        },
        """SELECT r.name, SUM(o.totalprice)
           FROM mini_tpch.orders o
           LEFT JOIN mini_tpch.customer c ON c.custkey = o.custkey
           LEFT JOIN mini_tpch.nation n ON n.nationkey = c.nationkey
           LEFT JOIN mini_tpch.region r ON r.regionkey = n.regionkey
           GROUP BY r.name HAVING COUNT(*) > 1""",
    ),
    Case(
        "measure_filter_on_re_aggregated_values",
        {
            "measures": ["orders.revenue"],
            "dimensions": ["lineitem.shipmode"],
            "filters": [{"member": "orders.revenue", "operator": "gt", "values": ["100"]}],
        },
        """SELECT s.shipmode, SUM(o.totalprice)
           FROM mini_tpch.orders o
           LEFT JOIN (SELECT DISTINCT orderkey, shipmode FROM mini_tpch.lineitem) s ON s.orderkey = o.orderkey
           GROUP BY s.shipmode HAVING SUM(o.totalprice) > 100""",
    ),
    Case(
        "measure_filter_on_an_unselected_measure_on_re_aggregated_values",
        {
            "measures": ["orders.revenue"],
            "dimensions": ["lineitem.shipmode"],
            "filters": [{"member": "orders.order_count", "operator": "gt", "values": ["2"]}],
        },
        """SELECT s.shipmode, SUM(o.totalprice)
           FROM mini_tpch.orders o
           LEFT JOIN (SELECT DISTINCT orderkey, shipmode FROM mini_tpch.lineitem) s ON s.orderkey = o.orderkey
           GROUP BY s.shipmode HAVING COUNT(*) > 2""",
    ),
    Case(
        "measure_filter_gt_on_several_facts",
        {
            "measures": ["orders.revenue", "refunds.total"],
            "dimensions": ["region.name"],
            "filters": [{"member": "orders.revenue", "operator": "gt", "values": ["100"]}],
        },
        f"SELECT * FROM ({REVENUE_AND_REFUNDS_BY_REGION}) answer WHERE revenue > 100",
    ),
    Case(
        "measure_filter_lt_on_several_facts",
        {
            "measures": ["orders.revenue", "refunds.total"],
            "dimensions": ["region.name"],
            "filters": [{"member": "orders.revenue", "operator": "lt", "values": ["80"]}],
        },
        f"SELECT * FROM ({REVENUE_AND_REFUNDS_BY_REGION}) answer WHERE revenue < 80",
    ),
    Case(
        "measure_filter_equals_on_several_facts",
        {
            "measures": ["orders.revenue", "refunds.total"],
            "dimensions": ["region.name"],
            "filters": [{"member": "refunds.total", "operator": "equals", "values": ["15.5"]}],
        },
        f"SELECT * FROM ({REVENUE_AND_REFUNDS_BY_REGION}) answer WHERE total = 15.5",
    ),
    Case(
        "measure_filter_on_an_unselected_measure_on_several_facts",
        {
            "measures": ["orders.revenue", "refunds.total"],
            "dimensions": ["region.name"],
            "filters": [{"member": "orders.order_count", "operator": "gt", "values": ["1"]}],
        },
        """WITH ord AS (
               SELECT r.name, SUM(o.totalprice) AS revenue, COUNT(*) AS order_count
               FROM mini_tpch.orders o
               LEFT JOIN mini_tpch.customer c ON c.custkey = o.custkey
               LEFT JOIN mini_tpch.nation n ON n.nationkey = c.nationkey
               LEFT JOIN mini_tpch.region r ON r.regionkey = n.regionkey
               GROUP BY r.name),
           rfd AS (
               SELECT r.name, SUM(f.amount) AS total
               FROM mini_tpch.refunds f
               LEFT JOIN mini_tpch.customer c ON c.custkey = f.custkey
               LEFT JOIN mini_tpch.nation n ON n.nationkey = c.nationkey
               LEFT JOIN mini_tpch.region r ON r.regionkey = n.regionkey
               GROUP BY r.name),
           g AS (SELECT name FROM ord UNION SELECT name FROM rfd)
           SELECT g.name, ord.revenue, rfd.total FROM g
           LEFT JOIN ord ON ord.name IS NOT DISTINCT FROM g.name
           LEFT JOIN rfd ON rfd.name IS NOT DISTINCT FROM g.name
           WHERE ord.order_count > 1""",
    ),
]


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.name)
def test_rows_match_the_reference(case, tables):
    check(case, tables)
