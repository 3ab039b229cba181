"""The broad query set: every compiler path, each query with its answer computed in Python.

`expect(dialect)` returns the expected rows, each a tuple in the order of the compiled
result's columns. A case without `expect` is compiled and parsed on every dialect but not run
(its answer depends on something a test cannot pin, such as the rows a LIMIT keeps among ties).
"""

from __future__ import annotations

import dataclasses
import datetime as dt
import pathlib
from collections.abc import Callable

from . import reference as ref
from .reference import CUSTOMERS, PRODUCTS, SHOP, col, count, group, region_of
from .shop_data import money

FIXTURES = pathlib.Path(__file__).resolve().parents[2] / "fixtures"
VIEW_FILES = sorted(FIXTURES.glob("shop_engine_*.view.yml"))
MOTIF_FILES = sorted(FIXTURES.glob("shop_engine_*.motif.yml"))


def views_yaml() -> list[str]:
    return [p.read_text(encoding="utf-8") for p in VIEW_FILES]


def motifs_yaml() -> list[str]:
    return [p.read_text(encoding="utf-8") for p in MOTIF_FILES]


@dataclasses.dataclass(frozen=True)
class Case:
    name: str
    query: dict
    expect: Callable[[str], list[tuple]] | None = None
    ordered: bool = False  # the query orders by a unique key: rows must come in this order
    approx: tuple[str, ...] = ()  # column aliases compared within 5 % (approximate distinct counts)
    path: str = "plain"
    unsupported: frozenset[str] = frozenset()  # dialects that refuse the query with a QueryError by design


ORDERS = SHOP.orders
AMOUNT = col("amount")


def orders_where(pred) -> list[dict]:
    return [o for o in ORDERS if pred(o)]


# --- plain path: grouping, measure types, joins ---------------------------------------------

PLAIN: list[Case] = [
    Case(
        "measure_types_by_status",
        {
            "dimensions": ["orders.status"],
            "measures": ["orders.count", "orders.revenue", "orders.average_amount", "orders.min_amount",
                         "orders.max_amount", "orders.buyers"],
            "order": [{"id": "orders.status"}],
        },  # fmt: skip
        lambda d: sorted(
            group(ORDERS, lambda o: (o["status"],), count, ref.total(AMOUNT), ref.average(AMOUNT),
                  ref.minimum(AMOUNT), ref.maximum(AMOUNT), ref.distinct(col("customer_id")))
        ),  # fmt: skip
        ordered=True,
    ),
    Case(
        "filtered_custom_and_approximate_measures",
        {
            "dimensions": ["orders.channel"],
            "measures": ["orders.completed_revenue", "orders.completed_count", "orders.net_amount",
                         "orders.approx_buyers"],
        },  # fmt: skip
        lambda d: group(
            ORDERS,
            lambda o: (o["channel"],),
            lambda rows: sum((o["amount"] for o in rows if o["status"] == "completed"), money(0)),
            lambda rows: sum(1 for o in rows if o["status"] == "completed" and o["amount"] > 0),
            lambda rows: sum(o["amount"] for o in rows) - sum(o["discount"] or 0 for o in rows),
            ref.distinct(col("customer_id")),
        ),
        approx=("orders__approx_buyers",),
    ),
    Case(
        "median_by_channel",
        {"dimensions": ["orders.channel"], "measures": ["orders.median_amount"]},
        lambda d: group(ORDERS, lambda o: (o["channel"],), ref.median(AMOUNT)),
    ),
    Case(
        "number_measure_over_a_left_join",
        {
            "dimensions": ["customers.region"],
            "measures": ["orders.revenue", "orders.count", "orders.average_order_value"],
            "filters": [{"member": "orders.status", "operator": "notEquals", "values": ["cancelled"]}],
        },
        lambda d: [
            (region, revenue, n, float(revenue) / n)
            for region, revenue, n in group(
                orders_where(lambda o: o["status"] != "cancelled"), lambda o: (region_of(o),), ref.total(AMOUNT), count
            )
        ],
    ),
    Case(
        "join_chain_through_orders",
        {
            "dimensions": ["products.category", "customers.segment"],
            "measures": ["order_items.units", "order_items.line_revenue", "order_items.lines",
                         "order_items.average_price", "order_items.products_sold"],
        },  # fmt: skip
        lambda d: group(
            SHOP.order_items,
            lambda i: (
                PRODUCTS[i["product_id"]]["category"],
                None if ref.customer_of(ref.ORDERS[i["order_id"]]) is None
                else ref.customer_of(ref.ORDERS[i["order_id"]])["segment"],
            ),
            ref.total(col("quantity")),
            ref.total(lambda i: i["quantity"] * i["unit_price"]),
            count,
            ref.average(col("unit_price")),
            ref.distinct(col("product_id")),
        ),  # fmt: skip
    ),
    Case(
        "dimension_through_an_entity_reference",
        {"dimensions": ["orders.customer_region", "orders.amount_band"], "measures": ["orders.count"]},
        lambda d: group(
            ORDERS, lambda o: (region_of(o), "large" if o["amount"] >= 100 else "small"), count
        ),
    ),
    Case(
        "subquery_dimensions",
        {
            "dimensions": ["customers.name", "customers.lifetime_revenue", "customers.order_count"],
            "measures": ["customers.headcount"],
            "segments": ["customers.business"],
            "order": [{"id": "customers.name"}],
        },
        lambda d: [
            (
                c["name"],
                ref.total(AMOUNT)([o for o in ORDERS if o["customer_id"] == c["id"]]),
                sum(1 for o in ORDERS if o["customer_id"] == c["id"]),
                1,
            )
            for c in sorted(SHOP.customers, key=lambda c: c["name"])
            if c["segment"] == "business"
        ],
        ordered=True,
    ),
    Case(
        "segments_with_a_top_level_or",
        {"measures": ["orders.count", "orders.revenue"], "segments": ["orders.open", "orders.large"]},
        lambda d: group(
            orders_where(lambda o: o["status"] in ("placed", "shipped") and o["amount"] >= 100),
            None, count, ref.total(AMOUNT),
        ),  # fmt: skip
    ),
    Case(
        "segment_of_a_joined_view",
        {"dimensions": ["orders.channel"], "measures": ["orders.revenue"], "segments": ["customers.business"]},
        lambda d: group(
            orders_where(lambda o: ref.customer_of(o) is not None and ref.customer_of(o)["segment"] == "business"),
            lambda o: (o["channel"],), ref.total(AMOUNT),
        ),  # fmt: skip
    ),
    Case(
        "distinct_count_on_the_customer_view",
        {"dimensions": ["customers.segment"], "measures": ["customers.headcount", "customers.regions"]},
        lambda d: group(SHOP.customers, lambda c: (c["segment"],), count, ref.distinct(col("region"))),
    ),
    Case(
        "dimensions_only_without_grouping",
        {"dimensions": ["orders.channel", "orders.is_gift"], "filters": [
            {"member": "orders.status", "operator": "equals", "values": ["returned"]}]},
        lambda d: [(o["channel"], o["is_gift"]) for o in ORDERS if o["status"] == "returned"],
    ),
    Case(
        "ungrouped_rows_with_order_limit_and_offset",
        {
            "dimensions": ["orders.id", "orders.status"],
            "measures": ["orders.revenue"],
            "filters": [{"member": "orders.channel", "operator": "equals", "values": ["store"]}],
            "ungrouped": True,
            "order": [{"id": "orders.id", "desc": True}],
            "limit": 5,
            "offset": 2,
        },
        lambda d: [(o["id"], o["status"], o["amount"])
                   for o in sorted(ORDERS, key=lambda o: -o["id"]) if o["channel"] == "store"][2:7],
        ordered=True,
    ),
    Case(
        "ungrouped_dimensions_with_order_limit_and_offset",
        {
            "dimensions": ["orders.id", "orders.status"],
            "filters": [{"member": "orders.channel", "operator": "equals", "values": ["store"]}],
            "ungrouped": True,
            "order": [{"id": "orders.id", "desc": True}],
            "limit": 5,
            "offset": 2,
        },
        lambda d: [(o["id"], o["status"])
                   for o in sorted(ORDERS, key=lambda o: -o["id"]) if o["channel"] == "store"][2:7],
        ordered=True,
    ),
    Case(
        "grouped_order_limit_and_offset",
        {
            "dimensions": ["orders.status"],
            "measures": ["orders.count"],
            "order": [{"id": "orders.status", "desc": True}],
            "limit": 3,
            "offset": 1,
        },
        lambda d: sorted(group(ORDERS, lambda o: (o["status"],), count), reverse=True)[1:4],
        ordered=True,
    ),
    Case(
        "rolling_window_measure_ungrouped",
        {"measures": ["orders.running_revenue"], "ungrouped": True},
        None,
    ),
    Case(
        "rolling_window_measure_grouped",
        {"dimensions": ["orders.channel"], "measures": ["orders.running_revenue"]},
        lambda d: group(ORDERS, lambda o: (o["channel"],), ref.total(AMOUNT)),
    ),
    Case(
        "subquery_dimension_without_grouping",
        {
            "dimensions": ["customers.name", "customers.lifetime_revenue"],
            "filters": [{"member": "customers.region", "operator": "equals", "values": ["west"]}],
            "order": [{"id": "customers.name"}],
        },
        lambda d: [
            (c["name"], ref.total(AMOUNT)([o for o in ORDERS if o["customer_id"] == c["id"]]))
            for c in sorted(SHOP.customers, key=lambda c: c["name"])
            if c["region"] == "west"
        ],
        ordered=True,
    ),
]

# --- filters: every operator, groups, booleans, HAVING ----------------------------------------

NUMBER_EDGE = str(ORDERS[5]["amount"])  # an amount that occurs: tells > from >= and < from <=
EDGE = ORDERS[5]["amount"]


def _orders_filter_case(name: str, filters: list[dict], pred) -> Case:
    return Case(
        f"filter_{name}",
        {"measures": ["orders.count", "orders.revenue"], "filters": filters},
        lambda d: group(orders_where(pred), None, count, ref.total(AMOUNT)),
    )


def _customers_filter_case(name: str, member: str, operator: str, values: list[str], pred) -> Case:
    return Case(
        f"filter_{name}",
        {"measures": ["customers.headcount"], "filters": [{"member": member, "operator": operator, "values": values}]},
        lambda d: group([c for c in SHOP.customers if pred(c)], None, count),
    )


def _leaf(member: str, operator: str, *values: str) -> dict:
    return {"member": member, "operator": operator, "values": list(values)}


def _at(text: str) -> dt.datetime:
    return dt.datetime.fromisoformat(text)


def _day_after(day: str) -> dt.datetime:
    """A bare end date on a timestamp dimension takes in that whole day."""
    return _at(day) + dt.timedelta(days=1)


CREATED = col("created_at")

FILTERS: list[Case] = [
    _orders_filter_case("equals_one", [_leaf("orders.status", "equals", "completed")],
                        lambda o: o["status"] == "completed"),
    _orders_filter_case("equals_many", [_leaf("orders.status", "equals", "placed", "shipped")],
                        lambda o: o["status"] in ("placed", "shipped")),
    _orders_filter_case("equals_none", [_leaf("orders.status", "equals")], lambda o: False),
    _orders_filter_case("not_equals_none", [_leaf("orders.status", "notEquals")], lambda o: True),
    _orders_filter_case("not_equals_one", [_leaf("orders.status", "notEquals", "completed")],
                        lambda o: o["status"] != "completed"),
    _orders_filter_case("not_equals_many", [_leaf("orders.channel", "notEquals", "web", "app")],
                        lambda o: o["channel"] not in ("web", "app")),
    _customers_filter_case("contains", "customers.email", "contains", ["mail.", "c1"],
                           lambda c: c["email"] is not None and ("mail." in c["email"] or "c1" in c["email"])),
    _customers_filter_case("not_contains", "customers.email", "notContains", ["mail.", "c1"],
                           lambda c: c["email"] is not None and "mail." not in c["email"] and "c1" not in c["email"]),
    _customers_filter_case("starts_with", "customers.name", "startsWith", ["customer 1", "customer 3"],
                           lambda c: c["name"].startswith(("customer 1", "customer 3"))),
    _customers_filter_case("not_starts_with", "customers.name", "notStartsWith", ["customer 1"],
                           lambda c: not c["name"].startswith("customer 1")),
    _customers_filter_case("ends_with", "customers.email", "endsWith", ["@shop.example"],
                           lambda c: c["email"] is not None and c["email"].endswith("@shop.example")),
    _customers_filter_case("not_ends_with", "customers.name", "notEndsWith", ["5", "7"],
                           lambda c: not c["name"].endswith(("5", "7"))),
    _orders_filter_case("gt", [_leaf("orders.amount", "gt", NUMBER_EDGE)], lambda o: o["amount"] > EDGE),
    _orders_filter_case("gte", [_leaf("orders.amount", "gte", NUMBER_EDGE)], lambda o: o["amount"] >= EDGE),
    _orders_filter_case("lt", [_leaf("orders.amount", "lt", NUMBER_EDGE)], lambda o: o["amount"] < EDGE),
    _orders_filter_case("lte", [_leaf("orders.amount", "lte", NUMBER_EDGE)], lambda o: o["amount"] <= EDGE),
    _orders_filter_case("set", [_leaf("orders.discount", "set")], lambda o: o["discount"] is not None),
    _orders_filter_case("not_set", [_leaf("orders.discount", "notSet")], lambda o: o["discount"] is None),
    _orders_filter_case("in_date_range", [_leaf("orders.created_at", "inDateRange", "2024-01-01", "2024-03-31")],
                        lambda o: _at("2024-01-01") <= o["created_at"] < _day_after("2024-03-31")),
    _orders_filter_case("not_in_date_range",
                        [_leaf("orders.created_at", "notInDateRange", "2024-01-01", "2024-03-31")],
                        lambda o: not _at("2024-01-01") <= o["created_at"] < _day_after("2024-03-31")),
    _orders_filter_case("before_date", [_leaf("orders.created_at", "beforeDate", "2023-06-01")],
                        lambda o: o["created_at"] < _at("2023-06-01")),
    _orders_filter_case("before_or_on_date", [_leaf("orders.created_at", "beforeOrOnDate", "2023-01-01")],
                        lambda o: o["created_at"] < _day_after("2023-01-01")),
    _orders_filter_case("after_date", [_leaf("orders.created_at", "afterDate", "2024-12-29")],
                        lambda o: o["created_at"] >= _day_after("2024-12-29")),
    _orders_filter_case("after_or_on_date", [_leaf("orders.created_at", "afterOrOnDate", "2024-06-01")],
                        lambda o: o["created_at"] >= _at("2024-06-01")),
    _orders_filter_case("on_the_date", [_leaf("orders.created_at", "onTheDate", "2024-02-29")],
                        lambda o: o["created_at"].date() == dt.date(2024, 2, 29)),
    _orders_filter_case("on_the_last_day_of_a_year", [_leaf("orders.created_at", "onTheDate", "2023-12-31")],
                        lambda o: o["created_at"].date() == dt.date(2023, 12, 31)),
    _orders_filter_case(
        "nested_and_or_groups",
        [{"or": [_leaf("orders.status", "equals", "cancelled"),
                 {"and": [_leaf("orders.amount", "gt", "200"), _leaf("orders.channel", "equals", "web")]}]},
         _leaf("orders.is_gift", "equals", "false")],
        lambda o: (o["status"] == "cancelled" or (o["amount"] > 200 and o["channel"] == "web")) and not o["is_gift"],
    ),
    _orders_filter_case("boolean_literal_true", [_leaf("orders.is_gift", "equals", " TRUE ")], lambda o: o["is_gift"]),
    _orders_filter_case("boolean_literal_not_zero", [_leaf("orders.is_gift", "notEquals", "0")],
                        lambda o: o["is_gift"]),
    _orders_filter_case("on_a_joined_view", [_leaf("customers.region", "equals", "north", "south")],
                        lambda o: region_of(o) in ("north", "south")),
    Case(
        "filter_on_a_measure_goes_to_having",
        {"dimensions": ["orders.status"], "measures": ["orders.revenue"],
         "filters": [_leaf("orders.revenue", "gt", "5000")]},
        lambda d: [r for r in group(ORDERS, lambda o: (o["status"],), ref.total(AMOUNT)) if r[1] > 5000],
    ),  # fmt: skip
]  # fmt: skip

# --- time buckets, time zones, date ranges ------------------------------------------------------

GRANULARITIES = ["year", "quarter", "month", "week", "day", "hour", "minute", "second"]


def _bucket_case(granularity: str) -> Case:
    return Case(
        f"time_bucket_{granularity}",
        {"time_dimensions": [{"dimension": "orders.created_at", "granularity": granularity}],
         "measures": ["orders.count", "orders.revenue"]},
        lambda d: group(ORDERS, lambda o: (ref.bucket(granularity, o["created_at"], d),), count, ref.total(AMOUNT)),
    )  # fmt: skip


def _time_zone_case(name: str, tz: str, granularity: str, date_range: list[str] | None = None) -> Case:
    query = {
        "time_dimensions": [{"dimension": "orders.created_at", "granularity": granularity}],
        "measures": ["orders.count"],
        "timezone": tz,
    }
    if date_range:
        query["time_dimensions"][0]["date_range"] = date_range

    def expect(d):
        low, high = (_at(date_range[0]), _day_after(date_range[1])) if date_range else (None, None)
        rows = []
        for o in ORDERS:
            local = ref.local_time(o["created_at"], tz, d)
            if low is None or low <= local < high:
                rows.append({"bucket": ref.bucket(granularity, local, d)})
        return group(rows, lambda r: (r["bucket"],), count)

    return Case(f"time_zone_{name}", query, expect)


TIMES: list[Case] = [
    *(_bucket_case(g) for g in GRANULARITIES),
    _time_zone_case("new_york_days", "America/New_York", "day"),
    _time_zone_case("kolkata_hours_in_a_range", "Asia/Kolkata", "hour", ["2024-01-01", "2024-03-31"]),
    _time_zone_case("new_york_months_in_a_range", "America/New_York", "month", ["2023-12-01", "2024-03-10"]),
    _time_zone_case("utc_is_not_converted", "UTC", "month"),
    Case(
        "date_range_with_monthly_buckets",
        {
            "time_dimensions": [{"dimension": "orders.created_at", "granularity": "month",
                                 "date_range": ["2024-01-01", "2024-06-30"]}],
            "measures": ["orders.completed_revenue"],
            "order": [{"id": "orders.created_at"}],
        },  # fmt: skip
        lambda d: sorted(
            group(
                orders_where(lambda o: _at("2024-01-01") <= o["created_at"] < _day_after("2024-06-30")),
                lambda o: (ref.bucket("month", o["created_at"], d),),
                lambda rows: sum((o["amount"] for o in rows if o["status"] == "completed"), money(0)),
            )
        ),
        ordered=True,
    ),
    Case(
        "date_range_only_filters",
        {
            "dimensions": ["orders.channel"],
            "time_dimensions": [{"dimension": "orders.created_at", "date_range": ["2023-07-01", "2023-09-30"]}],
            "measures": ["orders.count"],
        },
        lambda d: group(
            orders_where(lambda o: _at("2023-07-01") <= o["created_at"] < _day_after("2023-09-30")),
            lambda o: (o["channel"],), count,
        ),  # fmt: skip
    ),
    Case(
        "relative_date_range",
        {"time_dimensions": [{"dimension": "orders.created_at", "date_range": ["last 2000 weeks"]}],
         "measures": ["orders.count"]},
        lambda d: group(
            orders_where(
                lambda o: dt.date.today() - dt.timedelta(weeks=2000) <= o["created_at"].date()
                and o["created_at"] < dt.datetime.combine(dt.date.today(), dt.time())
            ),
            None, count,
        ),
    ),  # fmt: skip
    Case(
        "relative_phrases",
        {
            "time_dimensions": [
                {"dimension": "orders.created_at", "granularity": "day", "date_range": ["this quarter"]},
                {"dimension": "orders.created_at", "date_range": ["last 3 months"]},
            ],
            "measures": ["orders.count"],
        },
        None,
    ),
    Case(
        "two_buckets_of_one_dimension_ordered_by_the_plain_reference",
        {
            "time_dimensions": [
                {"dimension": "orders.created_at", "granularity": "month"},
                {"dimension": "orders.created_at", "granularity": "week",
                 "date_range": ["2024-02-01", "2024-03-31"]},
            ],
            "measures": ["orders.count"],
            "order": [{"id": "orders.created_at", "desc": True}],
        },  # fmt: skip
        lambda d: group(
            orders_where(lambda o: _at("2024-02-01") <= o["created_at"] < _day_after("2024-03-31")),
            lambda o: (ref.bucket("month", o["created_at"], d), ref.bucket("week", o["created_at"], d)),
            count,
        ),
    ),
]

# --- motifs: every builtin and a custom one -----------------------------------------------------

REVENUE = ref.total(AMOUNT)


def _series(granularity: str, d: str, measure=REVENUE, rows=None) -> list[tuple]:
    """(bucket, measure) per time bucket, in time order."""
    rows = ORDERS if rows is None else rows
    return sorted(group(rows, lambda o: (ref.bucket(granularity, o["created_at"], d),), measure))


def _lagged(series: list[tuple]) -> list[tuple]:
    out, previous = [], None
    for bucket, value in series:
        growth = None
        if previous is not None and previous != 0:
            growth = (float(value) - float(previous)) / abs(float(previous))
        out.append((bucket, value, previous, growth))
        previous = value
    return out


def _over_time_case(motif: str, granularity: str, date_range: list[str] | None = None) -> Case:
    dimension = {"dimension": "orders.created_at", "granularity": granularity}
    if date_range:
        dimension["date_range"] = date_range
    low, high = (_at(date_range[0]), _day_after(date_range[1])) if date_range else (None, None)
    return Case(
        f"motif_{motif}",
        {"time_dimensions": [dimension], "measures": ["orders.revenue"], "motif": motif,
         "order": [{"id": "orders.created_at"}]},
        lambda d: _lagged(_series(granularity, d, rows=[o for o in ORDERS if low is None or low <= o["created_at"] < high])),
        ordered=True,
        path="motif",
    )  # fmt: skip


def _windowed(series, size):
    return [
        (b, v, sum(float(x) for _, x in series[max(0, i - size): i + 1]) / len(series[max(0, i - size): i + 1]))
        for i, (b, v) in enumerate(series)
    ]


def _trend(d):
    series = _series("month", d)
    n = len(series)
    if d not in REGRESSION_DIALECTS:
        return [(b, v, i + 1) for i, (b, v) in enumerate(series)]
    xs = list(range(1, n + 1))
    ys = [float(v) for _, v in series]
    mx, my = sum(xs) / n, sum(ys) / n
    slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
    intercept = my - slope * mx
    return [(b, v, x, slope, intercept, intercept + slope * x) for (b, v), x in zip(series, xs)]


REGRESSION_DIALECTS = {"postgres", "bigquery", "snowflake", "duckdb", "databricks", "redshift", "presto"}


def _anomaly(d):
    series = _series("month", d, count)
    values = [float(v) for _, v in series]
    mean = sum(values) / len(values)
    sd = (sum((v - mean) ** 2 for v in values) / len(values)) ** 0.5
    out = []
    for (bucket, v) in series:
        z = (v - mean) / sd if sd > 0 else 0
        out.append((bucket, v, mean, sd, z, 1 if sd > 0 and abs(z) > 2 else 0))
    return out


def _by_channel(measure=REVENUE):
    return sorted(group(ORDERS, lambda o: (o["channel"],), measure))


def _shares(d):
    rows = _by_channel()
    whole = sum(float(v) for _, v in rows)
    return [(c, v, whole, float(v) / whole) for c, v in rows]


def _ranks(d):
    rows = _by_channel()
    return [(c, v, 1 + sum(1 for _, w in rows if w > v)) for c, v in rows]


def _percents(d):
    rows = _by_channel()
    whole = sum(float(v) for _, v in rows)
    return [(c, v, 100.0 * float(v) / whole) for c, v in rows]


def _cumulative(d):
    series, running, out = _series("quarter", d), 0.0, []
    for bucket, v in series:
        running += float(v)
        out.append((bucket, v, running))
    return out


def _spread(scale):
    def expect(d):
        rows = sorted(group(ORDERS, lambda o: (o["status"],), REVENUE, count))
        floor = min(float(v) for _, v, _ in rows)
        return [(s, v, n, floor, (float(v) - floor) * scale) for s, v, n in rows]

    return expect


MOTIFS: list[Case] = [
    _over_time_case("yoy", "year"),
    _over_time_case("qoq", "quarter"),
    _over_time_case("mom", "month"),
    _over_time_case("wow", "week", ["2024-01-01", "2024-03-31"]),
    _over_time_case("dod", "day", ["2024-02-01", "2024-02-29"]),
    Case(
        "motif_anomaly",
        {"time_dimensions": [{"dimension": "orders.created_at", "granularity": "month"}],
         "measures": ["orders.count"], "motif": "anomaly", "order": [{"id": "orders.created_at"}]},
        _anomaly, ordered=True, path="motif",
    ),
    Case(
        "motif_contribution",
        {"dimensions": ["orders.channel"], "measures": ["orders.revenue"], "motif": "contribution",
         "order": [{"id": "orders.channel"}]},
        _shares, ordered=True, path="motif",
    ),
    Case(
        "motif_trend",
        {"time_dimensions": [{"dimension": "orders.created_at", "granularity": "month"}],
         "measures": ["orders.revenue"], "motif": "trend", "order": [{"id": "orders.created_at"}]},
        _trend, ordered=True, path="motif",
    ),
    Case(
        "motif_moving_average",
        {"time_dimensions": [{"dimension": "orders.created_at", "granularity": "month"}],
         "measures": ["orders.revenue"], "motif": "moving_average", "order": [{"id": "orders.created_at"}]},
        lambda d: _windowed(_series("month", d), 6), ordered=True, path="motif",
    ),
    Case(
        "motif_moving_average_with_a_window",
        {"time_dimensions": [{"dimension": "orders.created_at", "granularity": "quarter"}],
         "measures": ["orders.revenue", "orders.count"], "motif": "moving_average",
         "motif_params": {"window": 2, "measure": "orders.revenue"}, "order": [{"id": "orders.created_at"}]},
        lambda d: [(b, v, n, avg) for (b, v, avg), (_, n) in
                   zip(_windowed(_series("quarter", d), 2), _series("quarter", d, count))],
        ordered=True, path="motif",
    ),
    Case(
        "motif_rank",
        {"dimensions": ["orders.channel"], "measures": ["orders.revenue"], "motif": "rank",
         "order": [{"id": "rank"}]},
        lambda d: sorted(_ranks(d), key=lambda r: r[2]), ordered=True, path="motif",
    ),
    Case(
        "motif_percent_of_total",
        {"dimensions": ["orders.channel"], "measures": ["orders.revenue"], "motif": "percent_of_total"},
        _percents, path="motif",
    ),
    Case(
        "motif_cumulative",
        {"time_dimensions": [{"dimension": "orders.created_at", "granularity": "quarter"}],
         "measures": ["orders.revenue"], "motif": "cumulative", "order": [{"id": "orders.created_at"}],
         "limit": 100},
        _cumulative, ordered=True, path="motif",
    ),
    Case(
        "motif_custom_with_default_param",
        {"dimensions": ["orders.status"], "measures": ["orders.revenue", "orders.count"], "motif": "spread",
         "motif_params": {"measure": "orders.revenue"}, "order": [{"id": "orders.status"}]},
        _spread(2), ordered=True, path="motif",
    ),
    Case(
        "motif_custom_with_a_param",
        {"dimensions": ["orders.status"], "measures": ["orders.revenue", "orders.count"], "motif": "spread",
         "motif_params": {"measure": "orders.revenue", "scale": 3}, "order": [{"id": "orders.status"}]},
        _spread(3), ordered=True, path="motif",
    ),
]  # fmt: skip

# --- fan-out: pre-aggregation, the multi-fact spine, deduplication, composites ----------------

ITEMS_BY_ORDER: dict[int, list[dict]] = {}
for _item in SHOP.order_items:
    ITEMS_BY_ORDER.setdefault(_item["order_id"], []).append(_item)


def _categories_of(order: dict) -> set[str]:
    return {PRODUCTS[i["product_id"]]["category"] for i in ITEMS_BY_ORDER.get(order["id"], [])}


def _orders_by_category(orders: list[dict]) -> dict[str | None, list[dict]]:
    """Each order once under every category it has a line of; orders without lines under None."""
    out: dict[str | None, list[dict]] = {}
    for o in orders:
        for category in _categories_of(o) or {None}:
            out.setdefault(category, []).append(o)
    return out


def _customers_with_orders(keys) -> list[tuple]:
    """Per group of customers: the customers' rows and the orders placed by them."""
    groups: dict[tuple, list[dict]] = {}
    for c in SHOP.customers:
        groups.setdefault(keys(c), []).append(c)
    return [(k, members, [o for o in ORDERS if o["customer_id"] in {c["id"] for c in members}])
            for k, members in groups.items()]  # fmt: skip


IN_2024 = ["2024-01-01", "2024-12-31"]

FAN_OUT: list[Case] = [
    Case(
        "fan_out_pre_aggregated_by_a_many_side_dimension",
        {"dimensions": ["products.category"], "measures": ["orders.revenue", "orders.count"]},
        lambda d: [(k, ref.total(AMOUNT)(v), len(v)) for k, v in _orders_by_category(ORDERS).items()],
        path="fan_out",
    ),
    Case(
        "fan_out_pre_aggregated_measures_of_two_views",
        {"dimensions": ["customers.segment"], "measures": ["customers.headcount", "orders.revenue"]},
        lambda d: [(k + (len(members), ref.total(AMOUNT)(orders)))
                   for k, members, orders in _customers_with_orders(lambda c: (c["segment"],))],
        path="fan_out",
    ),  # fmt: skip
    Case(
        "fan_out_pre_aggregated_without_dimensions",
        {"measures": ["customers.headcount", "orders.revenue"]},
        lambda d: [(len(SHOP.customers), ref.total(AMOUNT)(ORDERS))],
        path="fan_out",
    ),
    Case(
        "multi_fact_spine_for_a_distinct_count",
        {"dimensions": ["customers.segment"], "measures": ["customers.regions", "orders.revenue"],
         "time_dimensions": [{"dimension": "orders.created_at", "date_range": IN_2024}]},
        lambda d: [(k + (ref.distinct(col("region"))(members),
                         ref.total(AMOUNT)([o for o in orders if o["created_at"].year == 2024])))
                   for k, members, orders in _customers_with_orders(lambda c: (c["segment"],))],
        path="fan_out",
    ),  # fmt: skip
    Case(
        "multi_fact_deduplicated_average",
        {"dimensions": ["products.category"], "measures": ["orders.average_amount"],
         "filters": [_leaf("orders.channel", "equals", "web")]},
        lambda d: [(k, ref.average(AMOUNT)(v))
                   for k, v in _orders_by_category([o for o in ORDERS if o["channel"] == "web"]).items()],
        path="fan_out",
    ),  # fmt: skip
    Case(
        "multi_fact_cross_view_number_measure",
        {"dimensions": ["orders.channel"], "measures": ["orders.revenue_after_refunds"]},
        lambda d: [
            (channel, revenue - sum((r["amount"] for r in SHOP.refunds if ref.ORDERS[r["order_id"]]["channel"] == channel),
                                    money(0)))
            for channel, revenue in group(ORDERS, lambda o: (o["channel"],), ref.total(AMOUNT))
        ],
        path="fan_out",
    ),  # fmt: skip
    Case(
        "multi_fact_item_and_order_measures_by_category",
        {"dimensions": ["products.category"], "measures": ["order_items.units", "orders.revenue"],
         "order": [{"id": "products.category"}]},
        lambda d: sorted(
            (k, sum(i["quantity"] for i in SHOP.order_items if PRODUCTS[i["product_id"]]["category"] == k),
             ref.total(AMOUNT)(v))
            for k, v in _orders_by_category(ORDERS).items() if k is not None
        ),
        ordered=True,
        path="fan_out",
    ),  # fmt: skip
    Case(
        "fan_out_with_a_motif",
        {"dimensions": ["customers.segment"], "measures": ["customers.regions", "orders.revenue"],
         "motif": "percent_of_total", "motif_params": {"measure": "orders.revenue"}},
        lambda d: [
            (k + (ref.distinct(col("region"))(members), ref.total(AMOUNT)(orders),
                  100.0 * float(ref.total(AMOUNT)(orders))
                  / float(ref.total(AMOUNT)([o for o in ORDERS if o["customer_id"] is not None]))))
            for k, members, orders in _customers_with_orders(lambda c: (c["segment"],))
        ],
        path="fan_out",
    ),  # fmt: skip
]

# --- shift measures and cohort shifts -------------------------------------------------------

SHIFT_UNSUPPORTED = frozenset({"sqlite"})


def _as_date(value) -> dt.date:
    return value.date() if isinstance(value, dt.datetime) else value


def _shift(day: dt.date, months: int, days: int, sign: int) -> dt.date:
    return ref.add_months(day, sign * months) if months else day + dt.timedelta(days=sign * days)


def _shifted_rows(rows, *, time, value, keys, granularity, window, months=0, days=0, direction="prior", d=""):
    """(key..., bucket, current, shifted) per bucket of the window, as the comparison defines them.

    The base covers the window widened by the shift; a current bucket is one that has rows and
    lies in the window; its shifted value is the base's value one shift away, NULL if none.
    """
    start, end = (dt.date.fromisoformat(w) for w in window)
    low = _shift(start, months, days, -1) if direction == "prior" else start
    high = end if direction == "prior" else _shift(end, months, days, 1)
    base: dict[tuple, list] = {}
    for row in rows:
        if low <= _as_date(time(row)) <= high:
            b = _as_date(ref.bucket(granularity, time(row), d))
            base.setdefault(keys(row) + (b,), []).append(row)
    totals = {k: ref.total(value)(v) for k, v in base.items()}
    out = []
    for k, current in totals.items():
        b = k[-1]
        if start <= b <= end:
            other = _shift(b, months, days, -1 if direction == "prior" else 1)
            out.append(k + (current, totals.get(k[:-1] + (other,))))
    return out


def _growth(rows):
    return [r + (None if r[-1] in (None, 0) else (float(r[-2]) - float(r[-1])) / float(r[-1]),) for r in rows]


def _orders_shift(name, measures, granularity, window, dims=(), growth=False, **shift) -> Case:
    query = {
        "dimensions": [f"orders.{x}" for x in dims],
        "time_dimensions": [{"dimension": "orders.created_at", "granularity": granularity, "date_range": window}],
        "measures": measures,
    }

    def expect(d):
        rows = _shifted_rows(ORDERS, time=CREATED, value=AMOUNT, keys=lambda o: tuple(o[x] for x in dims),
                             granularity=granularity, window=window, d=d, **shift)  # fmt: skip
        if measures[0] != "orders.revenue":  # the shifted measure asked for first
            rows = [r[:-2] + (r[-1], r[-2]) for r in rows]
        return _growth(rows) if growth else rows

    return Case(name, query, expect, path="shift", unsupported=SHIFT_UNSUPPORTED,
                approx=("orders__revenue_growth",) if growth else ())  # fmt: skip


ORDER_LIFESPANS: dict[int, tuple[dt.date, dt.date]] = {}
for _o in ORDERS:
    if _o["customer_id"] is not None:
        _first, _last = ORDER_LIFESPANS.get(_o["customer_id"], (_o["created_at"], _o["created_at"]))
        ORDER_LIFESPANS[_o["customer_id"]] = (min(_first, _o["created_at"]), max(_last, _o["created_at"]))


def _customer_cohort(first: str, last: str):
    """Customers whose first order is on or before `first` and whose last is on or after `last`."""
    first_day, last_day = dt.date.fromisoformat(first), dt.date.fromisoformat(last)
    return {c for c, (a, b) in ORDER_LIFESPANS.items() if a.date() <= first_day and b.date() >= last_day}


def _subscription_cohort(first: str, last: str):
    """Subscriptions started on or before `first` and not ended before `last`."""
    first_day, last_day = dt.date.fromisoformat(first), dt.date.fromisoformat(last)
    return {s["id"] for s in SHOP.subscriptions
            if s["started_on"] <= first_day and (s["ended_on"] is None or s["ended_on"] >= last_day)}  # fmt: skip


SHIFTS: list[Case] = [
    _orders_shift("shift_prior_month", ["orders.revenue", "orders.revenue_prior_month"], "month",
                  ["2024-01-01", "2024-06-30"], months=1),
    _orders_shift("shift_last_year_by_quarter_and_channel", ["orders.revenue_last_year", "orders.revenue"], "quarter",
                  ["2024-01-01", "2024-12-31"], dims=("channel",), months=12),
    _orders_shift("shift_next_month", ["orders.revenue", "orders.revenue_next_month"], "month",
                  ["2023-03-01", "2023-08-31"], months=1, direction="next"),
    _orders_shift("shift_prior_week_by_week", ["orders.revenue", "orders.revenue_prior_week"], "week",
                  ["2024-01-01", "2024-03-31"], days=7),
    _orders_shift("shift_prior_week_by_day", ["orders.revenue", "orders.revenue_prior_week"], "day",
                  ["2024-02-01", "2024-02-29"], days=7),
    _orders_shift("shift_inside_a_number_measure", ["orders.revenue", "orders.revenue_prior_month",
                                                    "orders.revenue_growth"],
                  "month", ["2024-01-01", "2024-12-31"], growth=True, months=1),
    Case(
        "cohort_shift_with_a_lifespan_from_another_view",
        {"time_dimensions": [{"dimension": "subscriptions.started_on", "granularity": "quarter",
                              "date_range": ["2024-01-01", "2024-09-30"]}],
         "measures": ["subscriptions.mrr", "subscriptions.mrr_prior_quarter_cohort"]},
        lambda d: _shifted_rows(
            [s for s in SHOP.subscriptions if s["customer_id"] in _customer_cohort("2023-07-01", "2024-09-30")],
            time=col("started_on"), value=col("mrr"), keys=lambda s: (), granularity="quarter",
            window=["2024-01-01", "2024-09-30"], months=3, d=d,
        ),
        path="shift", unsupported=SHIFT_UNSUPPORTED,
    ),
    Case(
        "cohort_shift_with_the_lifespan_on_the_entity_view",
        {"time_dimensions": [{"dimension": "invoices.issued_on", "granularity": "month",
                              "date_range": ["2024-01-01", "2024-06-30"]}],
         "measures": ["invoices.invoiced", "invoices.invoiced_prior_month_cohort"]},
        lambda d: _shifted_rows(
            [i for i in SHOP.invoices if i["subscription_id"] in _subscription_cohort("2023-12-01", "2024-06-30")],
            time=col("issued_on"), value=AMOUNT, keys=lambda i: (), granularity="month",
            window=["2024-01-01", "2024-06-30"], months=1, d=d,
        ),
        path="shift", unsupported=SHIFT_UNSUPPORTED,
    ),
]  # fmt: skip

ALL: list[Case] = [*PLAIN, *FILTERS, *TIMES, *MOTIFS, *FAN_OUT, *SHIFTS]


def by_name() -> dict[str, Case]:
    names = [c.name for c in ALL]
    assert len(names) == len(set(names)), "case names must be unique"
    return {c.name: c for c in ALL}


__all__ = ["ALL", "Case", "CUSTOMERS", "by_name", "motifs_yaml", "views_yaml"]
