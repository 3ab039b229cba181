"""Facts, roles and bridges over one date table, on DuckDB, SQLite and PostgreSQL, against hand-written queries.

The model (tests/fixtures/tpcds_*.view.yml) is a small retail warehouse: store sales, the store
returns that undo them, web sales, items, customers and one date table. Every fact joins the date
table as `date` by the day of its own rows (a sale by its sale day, a return by its return day);
the role views sold_date, returned_date and ship_date extend it under entities of their own. A
return refers to its sale by (item, ticket), so it reaches the sale's day through the sale.

Each case runs the compiled statement with its params and compares all its rows, in any order,
with a reference written by hand: each fact aggregated on its own with one GROUP BY, then joined
on the grouping values null-safely. The warnings about routes a compile writes on standard error
are compared exactly, once per compile. Every case with several measures is also checked measure
by measure (each alone answers as it does beside the others).

The rows hold the awkward spots on purpose: a sale and a web sale without a date, sales, returns
and web sales whose date key is missing from date_dim, a sale returned in a later year than it was
sold, a sale returned twice in two years, a sale returned twice by the same row repeated, a return
of a sale that does not exist, a customer with web sales only, one with no sales at all, a sale
and a web sale without a customer, a web sale never shipped and a repeated web sale.
"""

from __future__ import annotations

import dataclasses
import json

import pytest

import tessera

from conftest import fixture_text
from engine_tables import normal, rows_differ, tables_fixture
from invariance import check_each_measure_alone

VIEWS = [
    fixture_text(f"tpcds_{name}.view.yml")
    for name in (
        "date_dim", "sold_date", "returned_date", "ship_date", "item", "customer", "store_sales", "store_returns",
        "web_sales",
    )
]  # fmt: skip

SCHEMA = "tpcds_roles"

# Column kinds: int, text, money (two decimals).
TABLES = {
    "date_dim": [("d_date_sk", "int"), ("d_year", "int"), ("d_moy", "int")],
    "item": [("i_item_sk", "int"), ("i_category", "text")],
    "customer": [("c_customer_sk", "int"), ("c_birth_country", "text")],
    "store_sales": [
        ("ss_sold_date_sk", "int"),
        ("ss_item_sk", "int"),
        ("ss_ticket_number", "int"),
        ("ss_customer_sk", "int"),
        ("ss_sales_price", "money"),
        ("ss_quantity", "int"),
    ],
    "store_returns": [
        ("sr_returned_date_sk", "int"),
        ("sr_item_sk", "int"),
        ("sr_ticket_number", "int"),
        ("sr_return_amt", "money"),
        ("sr_reason_sk", "int"),
    ],
    "web_sales": [
        ("ws_sold_date_sk", "int"),
        ("ws_ship_date_sk", "int"),
        ("ws_bill_customer_sk", "int"),
        ("ws_ext_sales_price", "money"),
    ],
}

# Day key 99 is missing from date_dim.
ROWS = {
    "date_dim": [(1, 2000, 1), (2, 2000, 11), (3, 2001, 3), (4, 2001, 12), (5, 2002, 6)],
    "item": [(1, "Books"), (2, "Music"), (3, "Books"), (4, "Home")],
    # Customer 3 buys on the web only, 4 buys nothing, 5 once in a store on an unknown day.
    "customer": [(1, "FRANCE"), (2, "JAPAN"), (3, "FRANCE"), (4, None), (5, "PERU")],
    "store_sales": [
        (1, 1, 100, 1, "10.00", 1),
        (1, 2, 100, 1, "20.00", 2),
        (2, 1, 101, 2, "15.50", 1),
        (3, 3, 102, 2, "7.25", 3),
        (None, 2, 103, 5, "30.00", 1),
        (99, 1, 104, 1, "12.00", 2),
        (4, 2, 105, None, "8.00", 4),
        (3, 1, 106, 1, "5.00", 1),
    ],
    # Sale (1, 100) of 2000 comes back twice in 2001 by one repeated row; sale (3, 102) of 2001
    # once in 2001 and once in 2002; ticket 999 was never sold.
    "store_returns": [
        (3, 1, 100, "4.00", 1),
        (3, 1, 100, "4.00", 1),
        (2, 2, 100, "6.00", 2),
        (4, 3, 102, "2.25", 1),
        (5, 3, 102, "1.00", 3),
        (5, 1, 101, "1.50", None),
        (None, 2, 103, "9.00", 2),
        (1, 4, 999, "3.00", 3),
        (5, 1, 104, "2.00", 2),
        (99, 2, 105, "0.50", 1),
    ],
    "web_sales": [
        (1, 2, 1, "11.00"),
        (2, 3, 3, "22.00"),
        (2, 3, 3, "22.00"),
        (4, 5, 2, "5.00"),
        (None, 1, 3, "7.00"),
        (3, None, None, "4.00"),
        (99, 4, 1, "6.00"),
    ],
}


tables = tables_fixture(SCHEMA, TABLES, ROWS)


def route_warnings(err: str) -> list[str]:
    """The lines a compile writes about its routes; the model's own warnings (`Warning: [view] ...`) are
    written by every compile of this model and are not what these tests are about."""
    return [line for line in err.splitlines() if not line.startswith("Warning: [")]


BRIDGE_WARNING = (
    "Warning: 'customer' reaches '{0}' through '{1}' (customer -> {1} -> {0}), a view that no member of the query "
    "names: its rows decide which '{0}' rows belong to each 'customer' row. Of the shortest routes, the one with the "
    "most `through` entities is taken, then the fewest such bridges, then the first by view names; name the entity "
    "of another route in `through` to bridge through another view."
)

ROLES_WARNING = (
    "Warning: the facts of this query reach '{0}' by different routes ({1}); each fact is answered by its own route, "
    "so their columns stand for different roles of '{0}'. To align them, name the entities of one route in "
    "`through`, or give each role a view of its own (`extends`)."
)


@dataclasses.dataclass
class Case:
    name: str
    query: dict
    # Selects the dimensions, then the measures, in the query's order.
    reference: str
    warnings: tuple[str, ...] = ()


# Each fact by its own day: sales by the day of sale, returns by the day they came back.
SALES_BY_YEAR = """
    SELECT d.d_year, SUM(s.ss_sales_price) AS sales, COUNT(*) AS n
    FROM tpcds_roles.store_sales s LEFT JOIN tpcds_roles.date_dim d ON d.d_date_sk = s.ss_sold_date_sk
    GROUP BY d.d_year"""
RETURNS_BY_RETURN_YEAR = """
    SELECT d.d_year, SUM(r.sr_return_amt) AS amt
    FROM tpcds_roles.store_returns r LEFT JOIN tpcds_roles.date_dim d ON d.d_date_sk = r.sr_returned_date_sk
    GROUP BY d.d_year"""
# Returns by the day of the sale they undo.
RETURNS_BY_SALE_YEAR = """
    SELECT d.d_year, SUM(r.sr_return_amt) AS amt
    FROM tpcds_roles.store_returns r
    LEFT JOIN tpcds_roles.store_sales s ON s.ss_item_sk = r.sr_item_sk AND s.ss_ticket_number = r.sr_ticket_number
    LEFT JOIN tpcds_roles.date_dim d ON d.d_date_sk = s.ss_sold_date_sk
    GROUP BY d.d_year"""
# Customers by the years of their store sales: each customer once per year, NULL for a customer
# without store sales and for a sale on an unknown day.
CUSTOMERS_BY_STORE_YEAR = """
    SELECT b.d_year, COUNT(*) AS customers
    FROM tpcds_roles.customer c
    LEFT JOIN (SELECT DISTINCT s.ss_customer_sk, d.d_year
               FROM tpcds_roles.store_sales s
               LEFT JOIN tpcds_roles.date_dim d ON d.d_date_sk = s.ss_sold_date_sk) b
      ON b.ss_customer_sk = c.c_customer_sk
    GROUP BY b.d_year"""

CASES = [
    # 1. Drill-across on the shared date.
    Case(
        "drill_across_sales_and_returns_by_year",
        {"measures": ["store_sales.sales", "store_returns.return_amt"], "dimensions": ["date_dim.d_year"]},
        f"""WITH ss AS ({SALES_BY_YEAR}), sr AS ({RETURNS_BY_RETURN_YEAR}),
           g AS (SELECT d_year FROM ss UNION SELECT d_year FROM sr)
           SELECT g.d_year, ss.sales, sr.amt FROM g
           LEFT JOIN ss ON ss.d_year IS NOT DISTINCT FROM g.d_year
           LEFT JOIN sr ON sr.d_year IS NOT DISTINCT FROM g.d_year""",
    ),
    # A second measure of the sales changes nothing for the returns.
    Case(
        "drill_across_with_the_sales_count",
        {
            "measures": ["store_sales.sales", "store_returns.return_amt", "store_sales.count"],
            "dimensions": ["date_dim.d_year"],
        },
        f"""WITH ss AS ({SALES_BY_YEAR}), sr AS ({RETURNS_BY_RETURN_YEAR}),
           g AS (SELECT d_year FROM ss UNION SELECT d_year FROM sr)
           SELECT g.d_year, ss.sales, sr.amt, ss.n FROM g
           LEFT JOIN ss ON ss.d_year IS NOT DISTINCT FROM g.d_year
           LEFT JOIN sr ON sr.d_year IS NOT DISTINCT FROM g.d_year""",
    ),
    # Two shared dimensions; item 4 (Home) only ever came back, on a ticket never sold.
    Case(
        "drill_across_by_year_and_category",
        {
            "measures": ["store_sales.quantity", "store_returns.return_amt"],
            "dimensions": ["date_dim.d_year", "item.i_category"],
        },
        """WITH ss AS (
               SELECT d.d_year, i.i_category, SUM(s.ss_quantity) AS quantity
               FROM tpcds_roles.store_sales s
               LEFT JOIN tpcds_roles.date_dim d ON d.d_date_sk = s.ss_sold_date_sk
               LEFT JOIN tpcds_roles.item i ON i.i_item_sk = s.ss_item_sk
               GROUP BY d.d_year, i.i_category),
           sr AS (
               SELECT d.d_year, i.i_category, SUM(r.sr_return_amt) AS amt
               FROM tpcds_roles.store_returns r
               LEFT JOIN tpcds_roles.date_dim d ON d.d_date_sk = r.sr_returned_date_sk
               LEFT JOIN tpcds_roles.item i ON i.i_item_sk = r.sr_item_sk
               GROUP BY d.d_year, i.i_category),
           g AS (SELECT d_year, i_category FROM ss UNION SELECT d_year, i_category FROM sr)
           SELECT g.d_year, g.i_category, ss.quantity, sr.amt FROM g
           LEFT JOIN ss ON ss.d_year IS NOT DISTINCT FROM g.d_year
                        AND ss.i_category IS NOT DISTINCT FROM g.i_category
           LEFT JOIN sr ON sr.d_year IS NOT DISTINCT FROM g.d_year
                        AND sr.i_category IS NOT DISTINCT FROM g.i_category""",
    ),
    # A filter on the shared date restricts each fact by its own day.
    Case(
        "drill_across_filtered_on_the_shared_date",
        {
            "measures": ["store_sales.sales", "store_returns.return_amt"],
            "dimensions": ["item.i_category"],
            "filters": [{"member": "date_dim.d_year", "operator": "equals", "values": ["2001"]}],
        },
        """WITH ss AS (
               SELECT i.i_category, SUM(s.ss_sales_price) AS sales
               FROM tpcds_roles.store_sales s
               JOIN tpcds_roles.date_dim d ON d.d_date_sk = s.ss_sold_date_sk
               LEFT JOIN tpcds_roles.item i ON i.i_item_sk = s.ss_item_sk
               WHERE d.d_year = 2001 GROUP BY i.i_category),
           sr AS (
               SELECT i.i_category, SUM(r.sr_return_amt) AS amt
               FROM tpcds_roles.store_returns r
               JOIN tpcds_roles.date_dim d ON d.d_date_sk = r.sr_returned_date_sk
               LEFT JOIN tpcds_roles.item i ON i.i_item_sk = r.sr_item_sk
               WHERE d.d_year = 2001 GROUP BY i.i_category),
           g AS (SELECT i_category FROM ss UNION SELECT i_category FROM sr)
           SELECT g.i_category, ss.sales, sr.amt FROM g
           LEFT JOIN ss ON ss.i_category IS NOT DISTINCT FROM g.i_category
           LEFT JOIN sr ON sr.i_category IS NOT DISTINCT FROM g.i_category""",
    ),
    # Drill-across on the shared customer; customer 3 buys on the web only.
    Case(
        "drill_across_store_and_web_by_customer_country",
        {"measures": ["store_sales.sales", "web_sales.ext_sales_price"], "dimensions": ["customer.c_birth_country"]},
        """WITH ss AS (
               SELECT c.c_birth_country, SUM(s.ss_sales_price) AS sales
               FROM tpcds_roles.store_sales s LEFT JOIN tpcds_roles.customer c ON c.c_customer_sk = s.ss_customer_sk
               GROUP BY c.c_birth_country),
           ws AS (
               SELECT c.c_birth_country, SUM(w.ws_ext_sales_price) AS sales
               FROM tpcds_roles.web_sales w LEFT JOIN tpcds_roles.customer c ON c.c_customer_sk = w.ws_bill_customer_sk
               GROUP BY c.c_birth_country),
           g AS (SELECT c_birth_country FROM ss UNION SELECT c_birth_country FROM ws)
           SELECT g.c_birth_country, ss.sales, ws.sales FROM g
           LEFT JOIN ss ON ss.c_birth_country IS NOT DISTINCT FROM g.c_birth_country
           LEFT JOIN ws ON ws.c_birth_country IS NOT DISTINCT FROM g.c_birth_country""",
    ),
    # 2. Roles: each query says which day it means.
    Case(
        "sales_by_sold_year",
        {"measures": ["store_sales.sales"], "dimensions": ["sold_date.d_year"]},
        "SELECT d_year, sales FROM (" + SALES_BY_YEAR + ") x",
    ),
    Case(
        "returns_by_returned_year",
        {"measures": ["store_returns.return_amt"], "dimensions": ["returned_date.d_year"]},
        RETURNS_BY_RETURN_YEAR,
    ),
    Case(
        "web_sales_by_ship_year",
        {"measures": ["web_sales.ext_sales_price"], "dimensions": ["ship_date.d_year"]},
        """SELECT d.d_year, SUM(w.ws_ext_sales_price)
           FROM tpcds_roles.web_sales w LEFT JOIN tpcds_roles.date_dim d ON d.d_date_sk = w.ws_ship_date_sk
           GROUP BY d.d_year""",
    ),
    Case(
        "web_sales_by_sold_and_ship_year",
        {"measures": ["web_sales.ext_sales_price"], "dimensions": ["sold_date.d_year", "ship_date.d_year"]},
        """SELECT sd.d_year, hd.d_year, SUM(w.ws_ext_sales_price)
           FROM tpcds_roles.web_sales w
           LEFT JOIN tpcds_roles.date_dim sd ON sd.d_date_sk = w.ws_sold_date_sk
           LEFT JOIN tpcds_roles.date_dim hd ON hd.d_date_sk = w.ws_ship_date_sk
           GROUP BY sd.d_year, hd.d_year""",
    ),
    # The day a return came back and the day of the sale it undoes, in one query.
    Case(
        "returns_by_returned_and_sold_year",
        {"measures": ["store_returns.return_amt"], "dimensions": ["returned_date.d_year", "sold_date.d_year"]},
        """SELECT rd.d_year, sd.d_year, SUM(r.sr_return_amt)
           FROM tpcds_roles.store_returns r
           LEFT JOIN tpcds_roles.date_dim rd ON rd.d_date_sk = r.sr_returned_date_sk
           LEFT JOIN tpcds_roles.store_sales s
             ON s.ss_item_sk = r.sr_item_sk AND s.ss_ticket_number = r.sr_ticket_number
           LEFT JOIN tpcds_roles.date_dim sd ON sd.d_date_sk = s.ss_sold_date_sk
           GROUP BY rd.d_year, sd.d_year""",
    ),
    # By the sale day: returns reach it through their sale, a fact of the query, so no warning.
    Case(
        "store_returns_and_web_by_sold_year",
        {
            "measures": ["store_sales.sales", "store_returns.return_amt", "web_sales.ext_sales_price"],
            "dimensions": ["sold_date.d_year"],
        },
        f"""WITH ss AS ({SALES_BY_YEAR}), sr AS ({RETURNS_BY_SALE_YEAR}),
           ws AS (
               SELECT d.d_year, SUM(w.ws_ext_sales_price) AS sales
               FROM tpcds_roles.web_sales w LEFT JOIN tpcds_roles.date_dim d ON d.d_date_sk = w.ws_sold_date_sk
               GROUP BY d.d_year),
           g AS (SELECT d_year FROM ss UNION SELECT d_year FROM sr UNION SELECT d_year FROM ws)
           SELECT g.d_year, ss.sales, sr.amt, ws.sales FROM g
           LEFT JOIN ss ON ss.d_year IS NOT DISTINCT FROM g.d_year
           LEFT JOIN sr ON sr.d_year IS NOT DISTINCT FROM g.d_year
           LEFT JOIN ws ON ws.d_year IS NOT DISTINCT FROM g.d_year""",
    ),
    # 3. `through` takes the returns to the sale's day although their own day is a shorter join.
    Case(
        "returns_by_sale_year_through_the_sale_entity",
        {"measures": ["store_returns.return_amt"], "dimensions": ["date_dim.d_year"], "through": ["sale"]},
        RETURNS_BY_SALE_YEAR,
    ),
    Case(
        "returns_by_sale_year_through_the_sales_view",
        {"measures": ["store_returns.return_amt"], "dimensions": ["date_dim.d_year"], "through": ["store_sales"]},
        RETURNS_BY_SALE_YEAR,
    ),
    # The sales keep their direct join: no edge of theirs leads into store_sales.
    Case(
        "sales_and_returns_by_sale_year_through_the_sales_view",
        {
            "measures": ["store_sales.sales", "store_returns.return_amt"],
            "dimensions": ["date_dim.d_year"],
            "through": ["store_sales"],
        },
        f"""WITH ss AS ({SALES_BY_YEAR}), sr AS ({RETURNS_BY_SALE_YEAR}),
           g AS (SELECT d_year FROM ss UNION SELECT d_year FROM sr)
           SELECT g.d_year, ss.sales, sr.amt FROM g
           LEFT JOIN ss ON ss.d_year IS NOT DISTINCT FROM g.d_year
           LEFT JOIN sr ON sr.d_year IS NOT DISTINCT FROM g.d_year""",
    ),
    # 4. Customers reach a day through their store or their web sales; by the rule the store
    # sales (first by name), whatever the order of the files, unless `through` names the web.
    Case(
        "customers_by_year_bridged_by_the_rule",
        {"measures": ["customer.count"], "dimensions": ["date_dim.d_year"]},
        CUSTOMERS_BY_STORE_YEAR,
        (BRIDGE_WARNING.format("date_dim", "store_sales"),),
    ),
    Case(
        "customers_by_sold_year_bridged_by_the_rule",
        {"measures": ["customer.count"], "dimensions": ["sold_date.d_year"]},
        CUSTOMERS_BY_STORE_YEAR,
        (BRIDGE_WARNING.format("sold_date", "store_sales"),),
    ),
    Case(
        "customers_filtered_on_a_year_bridged_by_the_rule",
        {
            "measures": ["customer.count"],
            "filters": [{"member": "date_dim.d_year", "operator": "equals", "values": ["2001"]}],
        },
        """SELECT COUNT(*) FROM tpcds_roles.customer c
           WHERE c.c_customer_sk IN (
               SELECT s.ss_customer_sk FROM tpcds_roles.store_sales s
               JOIN tpcds_roles.date_dim d ON d.d_date_sk = s.ss_sold_date_sk
               WHERE d.d_year = 2001)""",
        (BRIDGE_WARNING.format("date_dim", "store_sales"),),
    ),
    Case(
        "customers_by_year_bridged_through_the_web",
        {"measures": ["customer.count"], "dimensions": ["date_dim.d_year"], "through": ["web_sales"]},
        """SELECT b.d_year, COUNT(*)
           FROM tpcds_roles.customer c
           LEFT JOIN (SELECT DISTINCT w.ws_bill_customer_sk, d.d_year
                      FROM tpcds_roles.web_sales w
                      LEFT JOIN tpcds_roles.date_dim d ON d.d_date_sk = w.ws_sold_date_sk) b
             ON b.ws_bill_customer_sk = c.c_customer_sk
           GROUP BY b.d_year""",
        # Chosen by `through`, not by the rule: nothing to warn of.
        (),
    ),
    # Beside a measure of the store sales the bridge is a view the query names: same bridge, no warning.
    Case(
        "customers_beside_store_sales_by_year",
        {"measures": ["customer.count", "store_sales.sales"], "dimensions": ["date_dim.d_year"]},
        f"""WITH cst AS ({CUSTOMERS_BY_STORE_YEAR}), ss AS ({SALES_BY_YEAR}),
           g AS (SELECT d_year FROM cst UNION SELECT d_year FROM ss)
           SELECT g.d_year, cst.customers, ss.sales FROM g
           LEFT JOIN cst ON cst.d_year IS NOT DISTINCT FROM g.d_year
           LEFT JOIN ss ON ss.d_year IS NOT DISTINCT FROM g.d_year""",
    ),
    # Beside the web sales the customers keep the store bridge, which is named, and the two
    # facts reach the date through different views: two roles, named once each.
    Case(
        "customers_beside_web_sales_by_year",
        {"measures": ["customer.count", "web_sales.ext_sales_price"], "dimensions": ["date_dim.d_year"]},
        f"""WITH cst AS ({CUSTOMERS_BY_STORE_YEAR}),
           ws AS (
               SELECT d.d_year, SUM(w.ws_ext_sales_price) AS sales
               FROM tpcds_roles.web_sales w LEFT JOIN tpcds_roles.date_dim d ON d.d_date_sk = w.ws_sold_date_sk
               GROUP BY d.d_year),
           g AS (SELECT d_year FROM cst UNION SELECT d_year FROM ws)
           SELECT g.d_year, cst.customers, ws.sales FROM g
           LEFT JOIN cst ON cst.d_year IS NOT DISTINCT FROM g.d_year
           LEFT JOIN ws ON ws.d_year IS NOT DISTINCT FROM g.d_year""",
        (
            BRIDGE_WARNING.format("date_dim", "store_sales"),
            ROLES_WARNING.format("date_dim", "customer -> store_sales -> date_dim; web_sales -> date_dim"),
        ),
    ),
]

MULTI_MEASURE = [case for case in CASES if len(case.query["measures"]) > 1]


def expected_members(query):
    return [*query.get("dimensions", []), *query.get("measures", [])]


def compile_for(tables, views=VIEWS):
    return lambda query: tessera.compile(views, json.dumps(query), tables.engine)


def reference_rows(case, tables):
    sql = case.reference
    if tables.engine == "sqlite":
        sql = sql.replace("IS NOT DISTINCT FROM", "IS")
    _, rows = tables.run(sql)
    return [tuple(normal(v) for v in row) for row in rows]


def compiled_rows(result, query, tables):
    members = expected_members(query)
    columns = {c["member"]: c["alias"] for c in result["columns"]}
    if sorted(columns) != sorted(members):
        pytest.fail(f"result columns {list(columns)}, expected {members}", pytrace=False)
    names, rows = tables.run(result["sql"], result["params"])
    position = {name: i for i, name in enumerate(names)}
    return [tuple(normal(row[position[columns[m]]]) for m in members) for row in rows]


@pytest.mark.parametrize("case", CASES, ids=lambda case: case.name)
def test_answers_match_hand_written_queries(case, tables, capfd):
    expected = reference_rows(case, tables)
    assert expected, "the reference query returned no rows"
    # The route never depends on the order of the files.
    for views in (VIEWS, VIEWS[::-1]):
        capfd.readouterr()
        result = compile_for(tables, views)(case.query)
        assert route_warnings(capfd.readouterr().err) == list(case.warnings)
        actual = compiled_rows(result, case.query, tables)
        difference = rows_differ(actual, expected)
        if difference:
            pytest.fail(f"{difference}\n{result['sql']}\nparams {result['params']}", pytrace=False)


@pytest.mark.parametrize("case", MULTI_MEASURE, ids=lambda case: case.name)
def test_each_measure_answers_alone_as_beside_the_others(case, tables):
    check_each_measure_alone(case.query, compile_for(tables), tables.run)
