"""Mistakes a user makes in a query: each one fails with a message that names it and says what works,
instead of compiling to a statement that answers another question."""

import datetime
import json

import duckdb
import pytest

import tessera

from conftest import compile_error

ORDERS = """
name: orders
table: orders
dimensions:
  - name: status
    type: string
    expr: status
  - name: ordered_at
    type: date
    expr: ordered_at
measures:
  - name: count
    type: count
  - name: revenue
    type: sum
    expr: amount
segments:
  - name: paid
    expr: "{{TABLE}}.status = 'paid'"
"""

STORES = """
name: stores
table: stores
dimensions:
  - name: region
    type: string
    expr: region
measures:
  - name: count
    type: count
"""

VIEWS = [ORDERS, STORES]

PHRASES = (
    "today, yesterday, this week, this month, this quarter, this year, last week, last month, last quarter, "
    "last year, last N days, last N weeks, last N months, last N years"
)


def by_date(date_range):
    return {"measures": ["orders.count"], "time_dimensions": [{"dimension": "orders.ordered_at", "date_range": date_range}]}


@pytest.mark.parametrize(
    "date_range, message",
    [
        (
            ["past 12 months"],
            "Unknown date range 'past 12 months' on time dimension 'orders.ordered_at': expected two dates "
            f"(YYYY-MM-DD) or one of the phrases {PHRASES}",
        ),
        (
            ["this  week"],
            "Unknown date range 'this  week' on time dimension 'orders.ordered_at': expected two dates "
            f"(YYYY-MM-DD) or one of the phrases {PHRASES}",
        ),
        (
            ["2020-01-01"],
            "Unknown date range '2020-01-01' on time dimension 'orders.ordered_at': expected two dates "
            f"(YYYY-MM-DD) or one of the phrases {PHRASES}",
        ),
        (
            ["2020-01-01", "2020-13-01"],
            "Invalid date '2020-13-01' in the date_range of time dimension 'orders.ordered_at': expected "
            "YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS",
        ),
        (
            ["01/02/2020", "2020-02-01"],
            "Invalid date '01/02/2020' in the date_range of time dimension 'orders.ordered_at': expected "
            "YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS",
        ),
        (
            [],
            "The date_range of time dimension 'orders.ordered_at' holds 0 texts: expected two dates (YYYY-MM-DD) "
            "or one phrase",
        ),
        (
            ["2020-01-01", "2020-01-31", "2020-02-29"],
            "The date_range of time dimension 'orders.ordered_at' holds 3 texts: expected two dates (YYYY-MM-DD) "
            "or one phrase",
        ),
    ],
    ids=["unknown phrase", "phrase with two spaces", "one date", "month 13", "other date order", "empty", "three"],
)
def test_a_date_range_that_is_not_one_fails(date_range, message):
    assert compile_error(VIEWS, by_date(date_range)) == f"Query error: {message}"


@pytest.mark.parametrize(
    "date_range",
    [["Last 12 Months"], ["  today "], ["2020-01-01", "2020-01-31"], ["2020-01-01T00:00:00", "2020-01-31 23:59:59"]],
)
def test_ranges_that_work_still_compile(date_range):
    assert "WHERE" in tessera.compile(VIEWS, json.dumps(by_date(date_range)), "postgres")["sql"]


def test_an_unknown_phrase_no_longer_answers_for_all_time():
    """Two orders, one of them years old: 'past 12 months' used to count both."""
    db = duckdb.connect()
    db.execute("CREATE TABLE orders (status TEXT, ordered_at DATE, amount INTEGER)")
    recent = datetime.date.today() - datetime.timedelta(days=30)
    db.execute("INSERT INTO orders VALUES ('paid', ?, 10), ('paid', DATE '2001-01-01', 20)", [recent])

    def count(date_range):
        result = tessera.compile(VIEWS, json.dumps(by_date(date_range)), "duckdb")
        return db.execute(result["sql"], result["params"]).fetchall()

    assert count(["last 12 months"]) == [(1,)]
    with pytest.raises(ValueError, match="Unknown date range 'past 12 months'"):
        count(["past 12 months"])


@pytest.mark.parametrize(
    "query, message",
    [
        (
            {"measures": ["orders.revenu"]},
            "Measure 'revenu' not found in view 'orders'; did you mean 'revenue'?",
        ),
        (
            {"measures": ["orders.profit"]},
            "Measure 'profit' not found in view 'orders'",
        ),
        (
            {"measures": ["order.revenue"]},
            "Measure 'revenue' not found in view 'order': there is no view 'order'; did you mean 'orders'?",
        ),
        (
            {"measures": ["warehouse.revenue"]},
            "Measure 'revenue' not found in view 'warehouse': there is no view 'warehouse'",
        ),
        (
            {"dimensions": ["orders.statsu"]},
            "Dimension 'statsu' not found in view 'orders'; did you mean 'status'?",
        ),
        (
            {"measures": ["orders.count"], "time_dimensions": [{"dimension": "orders.ordered", "granularity": "day"}]},
            "Time dimension 'ordered' not found in view 'orders'",
        ),
        (
            {"measures": ["orders.count"], "time_dimensions": [{"dimension": "orders.orderd_at", "granularity": "day"}]},
            "Time dimension 'orderd_at' not found in view 'orders'; did you mean 'ordered_at'?",
        ),
        (
            {"measures": ["orders.count"], "segments": ["orders.piad"]},
            "Segment 'piad' not found in view 'orders'; did you mean 'paid'?",
        ),
        (
            {"measures": ["orders.count"], "segments": ["store.paid"]},
            "Segment 'paid' not found in view 'store': there is no view 'store'; did you mean 'stores'?",
        ),
    ],
    ids=["measure", "measure far off", "view", "view far off", "dimension", "time dimension far off",
         "time dimension", "segment", "segment's view"],
)
def test_a_name_not_found_suggests_the_nearest(query, message):
    assert compile_error(VIEWS, query) == f"Query error: {message}"


DIALECTS = (
    "postgres, postgresql, pg, mysql, bigquery, bq, snowflake, sf, duckdb, duck, motherduck, gsheets, kestrel, "
    "kestrel_managed, clickhouse, ch, databricks, redshift, rs, sqlite, domo, presto, trino"
)


@pytest.mark.parametrize(
    "dialect, message",
    [
        ("postgre", f"Unknown dialect: postgre; did you mean 'postgres'? Dialects: {DIALECTS}"),
        ("DuckBD", f"Unknown dialect: DuckBD; did you mean 'duckdb'? Dialects: {DIALECTS}"),
        ("oracle", f"Unknown dialect: oracle. Dialects: {DIALECTS}"),
    ],
)
def test_an_unknown_dialect_lists_the_names(dialect, message):
    assert compile_error(VIEWS, {"measures": ["orders.count"]}, dialect) == message
