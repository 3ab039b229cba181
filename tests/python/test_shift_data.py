"""Shift queries run on DuckDB against two years of orders with known monthly totals."""

import datetime
import json
import random

import duckdb
import pytest

import tessera

from conftest import fixture_text

ORDERS = fixture_text("shift_orders.view.yml")
CUSTOMERS = fixture_text("shift_customers.view.yml")
SUBSCRIPTIONS = fixture_text("shift_subscriptions.view.yml")

STATUSES = ["paid", "shipped", None]
# id -> (signed up, churned); the comparisons below span 2023-01-01 to 2024-12-31.
CUSTOMER_LIVES = {
    1: (datetime.date(2020, 1, 1), None),  # alive throughout, mature
    2: (datetime.date(2023, 6, 1), None),  # joined during the prior period
    3: (datetime.date(2021, 1, 1), datetime.date(2024, 6, 30)),  # left during the current period
    4: (datetime.date(2022, 12, 31), datetime.date(2025, 1, 1)),  # alive throughout, only just joined
}


def month_starts(first_year, years):
    return [datetime.date(first_year + m // 12, m % 12 + 1, 1) for m in range(12 * years)]


def make_orders():
    """In 2023 and 2024 every customer orders in every month of its life, in every status, on the first or the
    last day of the month."""
    rng = random.Random(7)
    rows = []
    for month in month_starts(2023, 2):
        last_day = (month.replace(day=28) + datetime.timedelta(days=4)).replace(day=1) - datetime.timedelta(days=1)
        for customer, (start, end) in CUSTOMER_LIVES.items():
            if start > last_day or (end is not None and end < month):
                continue
            for status in STATUSES:
                day = rng.choice([month, last_day])
                created = datetime.datetime.combine(day, datetime.time(rng.randrange(24), rng.randrange(60)))
                rows.append((len(rows) + 1, customer, status, rng.randrange(1, 1000), created))
    return rows


ORDER_ROWS = make_orders()


@pytest.fixture(scope="module")
def db():
    con = duckdb.connect()
    con.execute("CREATE SCHEMA analytics")
    con.execute(
        "CREATE TABLE analytics.orders"
        " (id INTEGER, customer_id INTEGER, status VARCHAR, amount INTEGER, created_at TIMESTAMP)"
    )
    con.executemany("INSERT INTO analytics.orders VALUES (?, ?, ?, ?, ?)", ORDER_ROWS)
    con.execute("CREATE TABLE analytics.customers (id INTEGER, region VARCHAR, signed_up_on DATE, churned_on DATE)")
    con.executemany(
        "INSERT INTO analytics.customers VALUES (?, ?, ?, ?)",
        [(cid, "north", start, end) for cid, (start, end) in CUSTOMER_LIVES.items()],
    )
    con.execute(
        "CREATE TABLE analytics.subscriptions"
        " (id INTEGER, customer_id INTEGER, plan VARCHAR, mrr INTEGER, started_at TIMESTAMP)"
    )
    con.executemany(
        "INSERT INTO analytics.subscriptions VALUES (?, ?, ?, ?, ?)",
        [
            (len(ORDER_ROWS) + i, cid, "pro", 10 * cid, datetime.datetime(m.year, m.month, 5))
            for i, (cid, m) in enumerate((c, m) for m in month_starts(2023, 2) for c in CUSTOMER_LIVES)
        ],
    )
    yield con
    con.close()


def run(db, query, views=(ORDERS, CUSTOMERS)):
    result = tessera.compile(list(views), json.dumps(query), "duckdb")
    cursor = db.execute(result["sql"], result["params"])
    names = [d[0] for d in cursor.description]
    assert names == [c["alias"] for c in result["columns"]]
    return [dict(zip(names, row)) for row in cursor.fetchall()]


def monthly_revenue(rows, key=lambda row: ()):
    totals = {}
    for _, customer, status, amount, created in rows:
        bucket = (created.date().replace(day=1),) + key((customer, status))
        totals[bucket] = totals.get(bucket, 0) + amount
    return totals


def year_later(month, years=1):
    return month.replace(year=month.year + years)


def window(first, last):
    return {"dimension": "orders.created_at", "granularity": "month", "date_range": [first, last]}


def test_prior_year_column_is_the_same_month_a_year_earlier(db):
    rows = run(
        db,
        {
            "measures": ["orders.revenue", "orders.revenue_last_year", "orders.revenue_growth"],
            "time_dimensions": [window("2024-01-01", "2024-12-31")],
        },
    )
    totals = monthly_revenue(ORDER_ROWS)
    assert sorted(row["orders__created_at__month"] for row in rows) == month_starts(2024, 1)
    for row in rows:
        month = row["orders__created_at__month"]
        current, prior = totals[(month,)], totals[(year_later(month, -1),)]
        assert row["orders__revenue"] == current
        assert row["orders__revenue_last_year"] == prior
        assert row["orders__revenue_growth"] == pytest.approx((current - prior) / prior)


def test_prior_year_matches_per_status_including_missing_status(db):
    query = {
        "dimensions": ["orders.status"],
        "measures": ["orders.revenue_last_year"],
        "time_dimensions": [window("2024-01-01", "2024-12-31")],
        "order": [{"id": "orders.created_at"}, {"id": "orders.status"}],
    }
    rows = run(db, query)
    totals = monthly_revenue(ORDER_ROWS, key=lambda k: (k[1],))
    assert len(rows) == 12 * len(STATUSES)
    for row in rows:
        month, status = row["orders__created_at__month"], row["orders__status"]
        assert row["orders__revenue_last_year"] == totals[(year_later(month, -1), status)]


def test_next_year_column_is_the_same_month_a_year_later(db):
    rows = run(db, {"measures": ["orders.revenue_next_year"], "time_dimensions": [window("2023-01-01", "2023-12-31")]})
    totals = monthly_revenue(ORDER_ROWS)
    assert len(rows) == 12
    for row in rows:
        assert row["orders__revenue_next_year"] == totals[(year_later(row["orders__created_at__month"]),)]


def test_prior_month_across_the_year_boundary_with_a_filter(db):
    query = {
        "measures": ["orders.revenue", "orders.revenue_last_month"],
        "time_dimensions": [window("2024-01-01", "2024-03-31")],
        "filters": [{"member": "orders.status", "operator": "equals", "values": ["paid"]}],
    }
    paid = [row for row in ORDER_ROWS if row[2] == "paid"]
    totals = monthly_revenue(paid)
    rows = run(db, query)
    assert len(rows) == 3
    for row in rows:
        month = row["orders__created_at__month"]
        previous = (month - datetime.timedelta(days=1)).replace(day=1)
        assert row["orders__revenue"] == totals[(month,)]
        assert row["orders__revenue_last_month"] == totals[(previous,)]


def alive(customer, first, last):
    start, end = CUSTOMER_LIVES[customer]
    return start <= first and (end is None or end >= last)


@pytest.mark.parametrize(
    "measure, first_date",
    [
        ("orders.cohort_revenue_last_year", datetime.date(2023, 1, 1)),
        ("orders.mature_revenue_last_year", datetime.date(2022, 10, 1)),
    ],
)
def test_cohort_counts_only_instances_alive_across_the_comparison(db, measure, first_date):
    cohort = {c for c in CUSTOMER_LIVES if alive(c, first_date, datetime.date(2024, 12, 31))}
    assert cohort == ({1, 4} if first_date.month == 1 else {1})
    rows = run(db, {"measures": ["orders.revenue", measure], "time_dimensions": [window("2024-01-01", "2024-12-31")]})
    # The cohort restricts its own comparison; revenue beside it is every customer's, as alone.
    totals = monthly_revenue([row for row in ORDER_ROWS if row[1] in cohort])
    every_customer = monthly_revenue(ORDER_ROWS)
    column = measure.replace(".", "__")
    assert len(rows) == 12
    for row in rows:
        month = row["orders__created_at__month"]
        assert row["orders__revenue"] == every_customer[(month,)]
        assert row[column] == totals[(year_later(month, -1),)]


def test_cohort_from_an_aggregated_lifespan(db):
    # Lifespans come from order history, which follows each customer's life within 2023 and 2024.
    query = {
        "measures": ["subscriptions.mrr", "subscriptions.mrr_last_year"],
        "time_dimensions": [
            {
                "dimension": "subscriptions.started_at",
                "granularity": "month",
                "date_range": ["2024-02-01", "2024-05-31"],
            }
        ],
    }
    history = {}
    for _, customer, _, _, created in ORDER_ROWS:
        first, last = history.get(customer, (created.date(), created.date()))
        history[customer] = (min(first, created.date()), max(last, created.date()))
    kept = {
        c
        for c, (first, last) in history.items()
        if first <= datetime.date(2023, 2, 1) and last >= datetime.date(2024, 5, 31)
    }
    assert kept == {1, 3, 4}
    rows = run(db, query, (SUBSCRIPTIONS, ORDERS))
    assert len(rows) == 4
    for row in rows:
        assert row["subscriptions__mrr"] == sum(10 * c for c in CUSTOMER_LIVES)
        assert row["subscriptions__mrr_last_year"] == sum(10 * c for c in kept)


# Month over month, year over year and the year after, per status, without shipped orders (a
# NULL status falls to the filter too, as in SQL), in one table: against self-joins written
# out by hand, on three engines.
SEVERAL_WINDOWS = {
    "dimensions": ["orders.status"],
    "measures": ["orders.revenue", "orders.revenue_last_month", "orders.revenue_last_year", "orders.revenue_next_year"],
    "time_dimensions": [window("2023-07-01", "2024-06-30")],
    "filters": [{"member": "orders.status", "operator": "notEquals", "values": ["shipped"]}],
}

# {month} is the month of created_at as a date; {shift} moves a date column by an interval.
SEVERAL_WINDOWS_BY_HAND = """
WITH m AS (
  SELECT status, {month} AS month, SUM(amount) AS revenue
  FROM analytics.orders
  WHERE status <> 'shipped'
  GROUP BY 1, 2
)
SELECT c.status, c.month, c.revenue, p.revenue, y.revenue, n.revenue
FROM m AS c
LEFT JOIN m AS p ON (p.status = c.status OR (p.status IS NULL AND c.status IS NULL)) AND c.month = {p_month}
LEFT JOIN m AS y ON (y.status = c.status OR (y.status IS NULL AND c.status IS NULL)) AND c.month = {y_year}
LEFT JOIN m AS n ON (n.status = c.status OR (n.status IS NULL AND c.status IS NULL)) AND n.month = {c_year}
WHERE c.month >= {start} AND c.month <= {end}
"""

BY_HAND_FORMS = {
    "duckdb": dict(month="CAST(date_trunc('month', created_at) AS DATE)", p_month="CAST(p.month + INTERVAL 1 MONTH AS DATE)",
                   y_year="CAST(y.month + INTERVAL 1 YEAR AS DATE)", c_year="CAST(c.month + INTERVAL 1 YEAR AS DATE)",
                   start="DATE '2023-07-01'", end="DATE '2024-06-30'"),
    "sqlite": dict(month="date(created_at, 'start of month')", p_month="date(p.month, '+1 months')",
                   y_year="date(y.month, '+12 months')", c_year="date(c.month, '+12 months')",
                   start="'2023-07-01'", end="'2024-06-30'"),
    "postgres": dict(month="CAST(date_trunc('month', created_at) AS DATE)",
                     p_month="CAST(p.month + INTERVAL '1 month' AS DATE)", y_year="CAST(y.month + INTERVAL '1 year' AS DATE)",
                     c_year="CAST(c.month + INTERVAL '1 year' AS DATE)", start="DATE '2023-07-01'",
                     end="DATE '2024-06-30'"),
}  # fmt: skip


def _normalised(rows):
    return sorted(
        (tuple(str(v)[:10] if isinstance(v, (datetime.date, str)) and v is not None else v for v in row) for row in rows),
        key=repr,
    )


@pytest.fixture(scope="module")
def sqlite_orders():
    import sqlite3

    lite = sqlite3.connect(":memory:")
    lite.execute("ATTACH ':memory:' AS analytics")
    lite.execute("CREATE TABLE analytics.orders (id INTEGER, customer_id INTEGER, status TEXT, amount INTEGER, created_at TEXT)")
    lite.executemany("INSERT INTO analytics.orders VALUES (?, ?, ?, ?, ?)",
                     [(i, c, s, a, t.isoformat(sep=" ")) for i, c, s, a, t in ORDER_ROWS])  # fmt: skip
    yield lite
    lite.close()


@pytest.fixture(scope="module")
def postgres_orders(postgres_connect_args):
    import psycopg

    pg = psycopg.connect(**postgres_connect_args, autocommit=True, cursor_factory=psycopg.RawCursor)
    pg.execute("DROP SCHEMA IF EXISTS analytics CASCADE")
    pg.execute("CREATE SCHEMA analytics")
    pg.execute("CREATE TABLE analytics.orders (id int, customer_id int, status text, amount int, created_at timestamp)")
    with pg.cursor() as cursor:
        cursor.executemany("INSERT INTO analytics.orders VALUES ($1, $2, $3, $4, $5)", ORDER_ROWS)
    yield pg
    pg.execute("DROP SCHEMA analytics CASCADE")
    pg.close()


@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "postgres"])
def test_several_windows_match_self_joins_written_by_hand(request, engine):
    con = request.getfixturevalue({"duckdb": "db", "sqlite": "sqlite_orders", "postgres": "postgres_orders"}[engine])
    result = tessera.compile([ORDERS, CUSTOMERS], json.dumps(SEVERAL_WINDOWS), engine)
    actual = con.execute(result["sql"], result["params"]).fetchall()
    expected = con.execute(SEVERAL_WINDOWS_BY_HAND.format(**BY_HAND_FORMS[engine])).fetchall()
    assert len(expected) == 12  # paid orders, every month of the window
    assert _normalised(actual) == _normalised(expected)
