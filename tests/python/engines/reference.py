"""Answers computed in Python from the shop rows, written without looking at any generated SQL.

Aggregates follow SQL: NULLs are skipped, SUM/AVG/MIN/MAX of nothing is NULL, COUNT of
nothing is 0, and an aggregate without grouping columns gives one row even over no rows.
"""

from __future__ import annotations

import datetime as dt
import statistics
from collections.abc import Callable, Iterable
from zoneinfo import ZoneInfo

from .shop_data import SHOP

CUSTOMERS = SHOP.by_id("customers")
ORDERS = SHOP.by_id("orders")
PRODUCTS = SHOP.by_id("products")
SUBSCRIPTIONS = SHOP.by_id("subscriptions")



def customer_of(order: dict) -> dict | None:
    return CUSTOMERS.get(order["customer_id"])


def region_of(order: dict):
    customer = customer_of(order)
    return None if customer is None else customer["region"]


def count(rows) -> int:
    return len(rows)


def total(value: Callable[[dict], object]) -> Callable[[list], object]:
    def aggregate(rows):
        values = [v for v in map(value, rows) if v is not None]
        return sum(values) if values else None

    return aggregate


def average(value):
    def aggregate(rows):
        values = [float(v) for v in map(value, rows) if v is not None]
        return sum(values) / len(values) if values else None

    return aggregate


def minimum(value):
    return lambda rows: min((v for v in map(value, rows) if v is not None), default=None)


def maximum(value):
    return lambda rows: max((v for v in map(value, rows) if v is not None), default=None)


def distinct(value):
    return lambda rows: len({v for v in map(value, rows) if v is not None})


def median(value):
    def aggregate(rows):
        values = [float(v) for v in map(value, rows) if v is not None]
        return statistics.median(values) if values else None

    return aggregate


def col(name: str) -> Callable[[dict], object]:
    return lambda row: row[name]


def group(rows: Iterable[dict], keys: Callable[[dict], tuple] | None, *measures) -> list[tuple]:
    """Rows of (key..., measure...) per group; without keys, one row over all input rows."""
    rows = list(rows)
    if keys is None:
        return [tuple(m(rows) for m in measures)]
    groups: dict[tuple, list] = {}
    for row in rows:
        groups.setdefault(keys(row), []).append(row)
    return [key + tuple(m(members) for m in measures) for key, members in groups.items()]


def local_time(ts: dt.datetime, tz: str | None, dialect: str) -> dt.datetime:
    if tz is None or tz == "UTC":
        return ts
    return ts.replace(tzinfo=dt.UTC).astimezone(ZoneInfo(tz)).replace(tzinfo=None)


def bucket(granularity: str, ts: dt.datetime | dt.date, dialect: str) -> dt.datetime:
    if not isinstance(ts, dt.datetime):
        ts = dt.datetime.combine(ts, dt.time())
    day = ts.replace(hour=0, minute=0, second=0, microsecond=0)
    if granularity == "year":
        return day.replace(month=1, day=1)
    if granularity == "quarter":
        return day.replace(month=(day.month - 1) // 3 * 3 + 1, day=1)
    if granularity == "month":
        return day.replace(day=1)
    if granularity == "week":
        return day - dt.timedelta(days=day.weekday())  # weeks start on Monday on every dialect
    if granularity == "day":
        return day
    if granularity == "hour":
        return ts.replace(minute=0, second=0, microsecond=0)
    if granularity == "minute":
        return ts.replace(second=0, microsecond=0)
    if granularity == "second":
        return ts.replace(microsecond=0)
    raise ValueError(granularity)


def add_months(day: dt.date, months: int) -> dt.date:
    """Calendar month arithmetic that keeps the day of month, clamped to the month's end."""
    total_months = day.year * 12 + day.month - 1 + months
    year, month = divmod(total_months, 12)
    month += 1
    next_first = dt.date(year + (month == 12), month % 12 + 1, 1)
    return dt.date(year, month, min(day.day, (next_first - dt.timedelta(days=1)).day))
