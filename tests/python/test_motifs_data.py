"""Motif columns computed by DuckDB over a small monthly series, against values computed here."""

import datetime
import json
import statistics

import duckdb
import pytest

import tessera

from conftest import fixture_text

VIEWS = [fixture_text("motif_orders.view.yml")]

# (month, status, amount): several orders in some months, a tie between two monthly
# totals (rank), a zero month (growth after zero) and one spike (anomaly).
ORDERS = [
    ((2023, 1), "paid", 100),
    ((2023, 1), "paid", 20),
    ((2023, 2), "paid", 150),
    ((2023, 3), "paid", 90),
    ((2023, 3), "open", 30),
    ((2023, 4), "paid", 0),
    ((2023, 5), "paid", 110),
    ((2023, 6), "paid", 150),
    ((2023, 7), "paid", 95),
    ((2023, 7), "void", 5000),
    ((2023, 8), "paid", 900),
    ((2023, 9), "paid", 130),
    ((2023, 10), "paid", 80),
    ((2023, 10), "open", 45),
    ((2023, 11), "paid", 140),
    ((2024, 1), "paid", 160),
]


def monthly_totals():
    totals = {}
    for (year, month), status, amount in ORDERS:
        if status != "void":
            key = datetime.datetime(year, month, 1)
            totals[key] = totals.get(key, 0) + amount
    return sorted(totals.items())


@pytest.fixture(scope="module")
def con():
    connection = duckdb.connect()
    connection.execute(
        "CREATE TABLE orders (id INTEGER, status VARCHAR, region VARCHAR, created_at TIMESTAMP,"
        " shipped_at TIMESTAMP, amount INTEGER)"
    )
    for i, ((year, month), status, amount) in enumerate(ORDERS):
        created = datetime.datetime(year, month, 1 + i % 20, 9, 30)
        connection.execute(
            "INSERT INTO orders VALUES (?, ?, 'north', ?, ?, ?)", [i, status, created, created, amount]
        )
    yield connection
    connection.close()


def run_motif(con, motif, motif_params=None):
    """Month -> the motif's columns, by name, with the inner result and ordering checked."""
    query = {
        "time_dimensions": [{"dimension": "orders.created_at", "granularity": "month"}],
        "measures": ["orders.revenue"],
        "filters": [{"member": "orders.status", "operator": "notEquals", "values": ["void"]}],
        "order": [{"id": "orders.created_at"}],
        "motif": motif,
        "motif_params": motif_params or {},
    }
    result = tessera.compile(VIEWS, json.dumps(query), "duckdb")
    names = [c["alias"] for c in result["columns"] if c["kind"] == "MotifComputed"]
    rows = con.execute(result["sql"], result["params"]).fetchall()
    assert [(row[0], row[1]) for row in rows] == monthly_totals()
    return {row[0]: dict(zip(names, row[len(row) - len(names) :])) for row in rows}


def assert_column(computed, name, expected):
    for month, value in expected.items():
        got = computed[month][name]
        if value is None:
            assert got is None, (month, name)
        else:
            assert got == pytest.approx(value), (month, name)


def test_yoy_previous_value_and_growth_rate(con):
    computed = run_motif(con, "yoy")
    totals = monthly_totals()
    previous = {month: (totals[i - 1][1] if i else None) for i, (month, _) in enumerate(totals)}
    growth = {}
    for month, value in totals:
        before = previous[month]
        growth[month] = None if before is None or before == 0 else (value - before) / abs(before)
    assert_column(computed, "previous_value", previous)
    assert_column(computed, "growth_rate", growth)


@pytest.mark.parametrize("params, window", [({}, 6), ({"window": 2}, 2), ({"window": "0"}, 0), ({"window": 2.0}, 2)])
def test_moving_average_over_the_window(con, params, window):
    computed = run_motif(con, "moving_average", params)
    values = [value for _, value in monthly_totals()]
    expected = {
        month: statistics.fmean(values[max(0, i - window) : i + 1]) for i, (month, _) in enumerate(monthly_totals())
    }
    assert_column(computed, "moving_avg", expected)


def test_rank_descending_with_ties(con):
    computed = run_motif(con, "rank")
    values = [value for _, value in monthly_totals()]
    expected = {month: 1 + sum(other > value for other in values) for month, value in monthly_totals()}
    assert len(set(expected.values())) < len(expected), "the series must hold a tie"
    assert_column(computed, "rank", expected)


def test_percent_of_total(con):
    computed = run_motif(con, "percent_of_total")
    total = sum(value for _, value in monthly_totals())
    assert_column(computed, "percent_of_total", {month: 100.0 * value / total for month, value in monthly_totals()})


def test_cumulative_running_sum(con):
    computed = run_motif(con, "cumulative")
    running, expected = 0, {}
    for month, value in monthly_totals():
        running += value
        expected[month] = running
    assert_column(computed, "cumulative_value", expected)


@pytest.mark.parametrize("params, threshold", [({}, 2), ({"threshold": "0.35"}, 0.35)])
def test_anomaly_z_scores_and_flags(con, params, threshold):
    computed = run_motif(con, "anomaly", params)
    values = [value for _, value in monthly_totals()]
    mean, stddev = statistics.fmean(values), statistics.pstdev(values)
    z = {month: (value - mean) / stddev for month, value in monthly_totals()}
    assert_column(computed, "mean_value", {month: mean for month in z})
    assert_column(computed, "stddev_value", {month: stddev for month in z})
    assert_column(computed, "z_score", z)
    flags = {month: int(abs(score) > threshold) for month, score in z.items()}
    assert_column(computed, "is_anomaly", flags)
    assert 0 < sum(flags.values()) < len(flags)


FAN_VIEWS = [fixture_text("motif_fan_customers.view.yml"), fixture_text("motif_fan_orders.view.yml")]
CUSTOMERS = [(1, "north", 100), (2, "south", 40), (3, "north", 10)]
CUSTOMER_ORDERS = [
    (1, 1, "paid"),
    (2, 1, "paid"),
    (3, 2, "paid"),
    (4, 1, "open"),
    (5, 3, "void"),
    (6, 2, "returned"),
    (7, 3, "returned"),
]


def test_fan_out_result_is_wrapped_and_cut_once_after_the_motif():
    """Each customer's credit counts once per status however many orders repeat it; the
    percentages cover every status, and the limit and offset cut the ranked rows once."""
    fan = duckdb.connect()
    fan.execute("CREATE TABLE customers (id INTEGER, region VARCHAR, credit INTEGER)")
    fan.execute("CREATE TABLE orders (id INTEGER, customer_id INTEGER, status VARCHAR, amount INTEGER)")
    fan.executemany("INSERT INTO customers VALUES (?, ?, ?)", CUSTOMERS)
    fan.executemany("INSERT INTO orders VALUES (?, ?, ?, 1)", CUSTOMER_ORDERS)

    credit = dict((cid, amount) for cid, _, amount in CUSTOMERS)
    per_status = {}
    for status in {status for _, _, status in CUSTOMER_ORDERS}:
        buyers = {cid for _, cid, s in CUSTOMER_ORDERS if s == status}
        per_status[status] = sum(credit[cid] for cid in buyers)
    total = sum(per_status.values())
    ranked = sorted(per_status.items(), key=lambda item: -item[1])

    query = {
        "measures": ["customers.credit"],
        "dimensions": ["orders.status"],
        "motif": "percent_of_total",
        "order": [{"id": "customers.credit", "desc": True}],
        "limit": 2,
        "offset": 1,
    }
    result = tessera.compile(FAN_VIEWS, json.dumps(query), "duckdb")
    assert "__dim_spine" in result["sql"]
    rows = fan.execute(result["sql"], result["params"]).fetchall()
    assert [row[:2] for row in rows] == ranked[1:3]
    assert [row[2] for row in rows] == pytest.approx([100.0 * value / total for _, value in ranked[1:3]])
    fan.close()


# A view and members named with capitals: PostgreSQL keeps a quoted name's case, so the motif
# must read the inner statement's columns by their quoted names.
CAPITALISED = """
name: Sales
table: motif_case.sales
dimensions:
  - {name: Region, type: string, expr: region}
measures:
  - {name: Revenue, type: sum, expr: amount}
"""


def test_motif_reads_capitalised_columns_on_postgresql(postgres_connect_args):
    import psycopg

    with psycopg.connect(**postgres_connect_args, autocommit=True, cursor_factory=psycopg.RawCursor) as pg:
        pg.execute("DROP SCHEMA IF EXISTS motif_case CASCADE")
        pg.execute("CREATE SCHEMA motif_case")
        pg.execute("CREATE TABLE motif_case.sales (region text, amount integer)")
        pg.execute("INSERT INTO motif_case.sales VALUES ('north', 5), ('north', 7), ('south', 30), ('west', 1)")
        query = {"dimensions": ["Sales.Region"], "measures": ["Sales.Revenue"], "motif": "rank"}
        result = tessera.compile([CAPITALISED], json.dumps(query), "postgres")
        rows = pg.execute(result["sql"], result["params"]).fetchall()
    assert sorted(rows) == [("north", 12, 2), ("south", 30, 1), ("west", 1, 3)]
