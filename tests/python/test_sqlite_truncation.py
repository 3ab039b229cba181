"""SQLite time buckets run on real SQLite and agree with buckets computed in Python."""

import datetime
import json
import sqlite3

import pytest

import tessera

# The SQLite truncation texts, with {col} standing for the bucketed expression.
SQLITE_TRUNCATION = {
    "year": "date({col}, 'start of year')",
    "quarter": "date({col}, 'start of month', '-' || ((CAST(strftime('%m', {col}) AS INTEGER) - 1) % 3) || ' months')",
    "month": "date({col}, 'start of month')",
    "week": "date({col}, '-6 days', 'weekday 1')",
    "day": "date({col})",
    "hour": "strftime('%Y-%m-%d %H:00:00', {col})",
    "minute": "strftime('%Y-%m-%d %H:%M:00', {col})",
    "second": "strftime('%Y-%m-%d %H:%M:%S', {col})",
}


def python_bucket(granularity: str, ts: datetime.datetime) -> str:
    day = ts.date()
    if granularity == "year":
        return day.replace(month=1, day=1).isoformat()
    if granularity == "quarter":
        return day.replace(month=(day.month - 1) // 3 * 3 + 1, day=1).isoformat()
    if granularity == "month":
        return day.replace(day=1).isoformat()
    if granularity == "week":
        return (day - datetime.timedelta(days=day.weekday())).isoformat()
    if granularity == "hour":
        return ts.strftime("%Y-%m-%d %H:00:00")
    if granularity == "minute":
        return ts.strftime("%Y-%m-%d %H:%M:00")
    if granularity == "second":
        return ts.strftime("%Y-%m-%d %H:%M:%S")
    return day.isoformat()


def sample_timestamps() -> list[str]:
    # Every day across two year ends, each at a different time of day, plus edges:
    # leap day, the last second of a year, a Monday and a Sunday, the 'T' separator.
    start = datetime.datetime(2023, 12, 20)
    texts = []
    for i in range(400):
        ts = start + datetime.timedelta(days=i, hours=i % 24, minutes=i * 7 % 60, seconds=i * 13 % 60)
        texts.append(ts.strftime("%Y-%m-%d %H:%M:%S"))
    texts += [
        "2024-02-29 23:59:59",
        "2023-12-31 23:59:59",
        "2024-01-01 00:00:00",
        "2024-12-30 12:00:00",
        "2024-03-31 00:00:00",
        "2024-05-15T10:20:30",
        "2024-07-01",
    ]
    return texts


@pytest.fixture
def db():
    connection = sqlite3.connect(":memory:")
    connection.execute("CREATE TABLE orders (id INTEGER, created_at TEXT)")
    connection.executemany(
        "INSERT INTO orders VALUES (?, ?)", [(i, ts) for i, ts in enumerate(sample_timestamps())]
    )
    yield connection
    connection.close()


@pytest.mark.parametrize("granularity", SQLITE_TRUNCATION)
def test_truncation_texts_bucket_like_python(db, granularity):
    expr = SQLITE_TRUNCATION[granularity].format(col="created_at")
    rows = db.execute(f"SELECT created_at, {expr} FROM orders").fetchall()
    assert rows
    for text, bucket in rows:
        assert bucket == python_bucket(granularity, datetime.datetime.fromisoformat(text)), text


# The other SQLite date fragments: a date cast, date literals, interval steps, null-safe equality.
SQLITE_CAST_TO_DATE = "date({expr})"
SQLITE_ADD_INTERVAL = "date({expr}, '+{n} {unit}s')"
SQLITE_NULL_SAFE_EQUALS = "{a} IS {b}"


def literal(text: str) -> str:
    return SQLITE_CAST_TO_DATE.format(expr=f"'{text}'")


@pytest.mark.parametrize(
    "expr, expected",
    [
        (SQLITE_CAST_TO_DATE.format(expr="'2024-05-15 10:20:30'"), "2024-05-15"),
        (literal("2024-01-31"), "2024-01-31"),
        # A date cast keeps the whole date, so two days of one year differ.
        (f"{literal('2024-01-31')} = {literal('2024-12-01')}", 0),
        (f"{literal('2024-01-31')} < {literal('2024-02-01')}", 1),
        (SQLITE_ADD_INTERVAL.format(expr=literal("2024-05-15"), n=3, unit="month"), "2024-08-15"),
        (SQLITE_ADD_INTERVAL.format(expr=literal("2024-01-01"), n=12, unit="month"), "2025-01-01"),
        (SQLITE_ADD_INTERVAL.format(expr=literal("2024-05-15"), n=7, unit="day"), "2024-05-22"),
        (SQLITE_ADD_INTERVAL.format(expr=literal("2024-12-30"), n=7, unit="day"), "2025-01-06"),
        (SQLITE_NULL_SAFE_EQUALS.format(a="NULL", b="NULL"), 1),
        (SQLITE_NULL_SAFE_EQUALS.format(a="1", b="NULL"), 0),
        (SQLITE_NULL_SAFE_EQUALS.format(a="'x'", b="'x'"), 1),
    ],
)
def test_sqlite_date_fragments(db, expr, expected):
    assert db.execute(f"SELECT {expr}").fetchone()[0] == expected


ORDERS_VIEW = """
name: orders
table: orders
entities:
  - name: order
    type: primary
    key: id
dimensions:
  - name: id
    type: number
    expr: id
  - name: created_at
    type: datetime
    expr: created_at
measures:
  - name: count
    type: count
"""


@pytest.mark.parametrize("granularity", SQLITE_TRUNCATION)
def test_compiled_sqlite_buckets_run_and_count(db, granularity):
    query = {
        "measures": ["orders.count"],
        "time_dimensions": [{"dimension": "orders.created_at", "granularity": granularity}],
    }
    result = tessera.compile([ORDERS_VIEW], json.dumps(query), "sqlite")
    expected_expr = SQLITE_TRUNCATION[granularity].format(col='"orders"."created_at"')
    assert f'{expected_expr} AS "orders__created_at__{granularity}"' in result["sql"]

    got = dict(db.execute(result["sql"], result["params"]).fetchall())
    expected: dict[str, int] = {}
    for text in sample_timestamps():
        bucket = python_bucket(granularity, datetime.datetime.fromisoformat(text))
        expected[bucket] = expected.get(bucket, 0) + 1
    assert got == expected
