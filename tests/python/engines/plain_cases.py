"""The plain path of the broad query set: grouping, measure types, joins, subquery dimensions,
segments, every filter operator, time buckets, time zones and date ranges."""

from __future__ import annotations

import datetime as dt

from . import reference as ref
from .case import AMOUNT, ORDERS, Case, at, day_after, leaf, orders_where
from .reference import PRODUCTS, SHOP, col, count, group, region_of
from .shop_data import money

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
        "filtered_and_custom_measures",
        {
            "dimensions": ["orders.channel"],
            "measures": ["orders.completed_revenue", "orders.completed_count", "orders.net_amount"],
        },
        lambda d: group(
            ORDERS,
            lambda o: (o["channel"],),
            lambda rows: sum((o["amount"] for o in rows if o["status"] == "completed"), money(0)),
            lambda rows: sum(1 for o in rows if o["status"] == "completed" and o["amount"] > 0),
            lambda rows: sum(o["amount"] for o in rows) - sum(o["discount"] or 0 for o in rows),
        ),
    ),
    Case(
        "approximate_distinct_count",
        {"dimensions": ["orders.channel"], "measures": ["orders.approx_buyers"]},
        lambda d: group(ORDERS, lambda o: (o["channel"],), ref.distinct(col("customer_id"))),
        approx=("orders__approx_buyers",),
    ),
    Case(
        "median_by_channel",
        {"dimensions": ["orders.channel"], "measures": ["orders.median_amount"]},
        lambda d: group(ORDERS, lambda o: (o["channel"],), ref.median(AMOUNT)),
        # No exact median aggregate there: the compile refuses it.
        unsupported=frozenset({"mysql", "domo", "sqlite", "bigquery", "presto"}),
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
        # Each row's running total in time order (January's orders have distinct times).
        "rolling_window_measure_ungrouped",
        {"dimensions": ["orders.id"], "measures": ["orders.revenue", "orders.running_revenue"], "ungrouped": True,
         "time_dimensions": [{"dimension": "orders.created_at", "date_range": ["2024-01-01", "2024-01-31"]}]},
        lambda d: _running(sorted(orders_where(lambda o: at("2024-01-01") <= o["created_at"] < day_after("2024-01-31")),
                                  key=lambda o: o["created_at"]),
                           lambda o: (o["id"],), lambda o: o["amount"]),
    ),  # fmt: skip
    Case(
        # Monthly revenue and its running total per channel, over the months in order.
        "rolling_window_measure_grouped",
        {"dimensions": ["orders.channel"], "measures": ["orders.revenue", "orders.running_revenue"],
         "time_dimensions": [{"dimension": "orders.created_at", "granularity": "month"}]},
        lambda d: [
            row
            for channel in {o["channel"] for o in ORDERS}
            for row in _running(
                sorted(group(orders_where(lambda o, c=channel: o["channel"] == c),
                             lambda o: (ref.bucket("month", o["created_at"], d),), ref.total(AMOUNT))),
                lambda g, c=channel: (c, g[0]), lambda g: g[1])
        ],
    ),  # fmt: skip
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


def _running(rows: list, key, value) -> list[tuple]:
    """(key..., value, running total of the values so far) per row, in the given order."""
    out, total = [], None
    for row in rows:
        v = value(row)
        if v is not None:
            total = v if total is None else total + v
        out.append(key(row) + (v, total))
    return out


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



FILTERS: list[Case] = [
    _orders_filter_case("equals_one", [leaf("orders.status", "equals", "completed")],
                        lambda o: o["status"] == "completed"),
    _orders_filter_case("equals_many", [leaf("orders.status", "equals", "placed", "shipped")],
                        lambda o: o["status"] in ("placed", "shipped")),
    _orders_filter_case("equals_none", [leaf("orders.status", "equals")], lambda o: False),
    _orders_filter_case("not_equals_none", [leaf("orders.status", "notEquals")], lambda o: True),
    _orders_filter_case("not_equals_one", [leaf("orders.status", "notEquals", "completed")],
                        lambda o: o["status"] != "completed"),
    _orders_filter_case("not_equals_many", [leaf("orders.channel", "notEquals", "web", "app")],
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
    _orders_filter_case("gt", [leaf("orders.amount", "gt", NUMBER_EDGE)], lambda o: o["amount"] > EDGE),
    _orders_filter_case("gte", [leaf("orders.amount", "gte", NUMBER_EDGE)], lambda o: o["amount"] >= EDGE),
    _orders_filter_case("lt", [leaf("orders.amount", "lt", NUMBER_EDGE)], lambda o: o["amount"] < EDGE),
    _orders_filter_case("lte", [leaf("orders.amount", "lte", NUMBER_EDGE)], lambda o: o["amount"] <= EDGE),
    _orders_filter_case("set", [leaf("orders.discount", "set")], lambda o: o["discount"] is not None),
    _orders_filter_case("not_set", [leaf("orders.discount", "notSet")], lambda o: o["discount"] is None),
    _orders_filter_case("in_date_range", [leaf("orders.created_at", "inDateRange", "2024-01-01", "2024-03-31")],
                        lambda o: at("2024-01-01") <= o["created_at"] < day_after("2024-03-31")),
    _orders_filter_case("not_in_date_range",
                        [leaf("orders.created_at", "notInDateRange", "2024-01-01", "2024-03-31")],
                        lambda o: not at("2024-01-01") <= o["created_at"] < day_after("2024-03-31")),
    _orders_filter_case("before_date", [leaf("orders.created_at", "beforeDate", "2023-06-01")],
                        lambda o: o["created_at"] < at("2023-06-01")),
    _orders_filter_case("before_or_on_date", [leaf("orders.created_at", "beforeOrOnDate", "2023-01-01")],
                        lambda o: o["created_at"] < day_after("2023-01-01")),
    _orders_filter_case("after_date", [leaf("orders.created_at", "afterDate", "2024-12-29")],
                        lambda o: o["created_at"] >= day_after("2024-12-29")),
    _orders_filter_case("after_or_on_date", [leaf("orders.created_at", "afterOrOnDate", "2024-06-01")],
                        lambda o: o["created_at"] >= at("2024-06-01")),
    _orders_filter_case("on_the_date", [leaf("orders.created_at", "onTheDate", "2024-02-29")],
                        lambda o: o["created_at"].date() == dt.date(2024, 2, 29)),
    _orders_filter_case("on_the_last_day_of_a_year", [leaf("orders.created_at", "onTheDate", "2023-12-31")],
                        lambda o: o["created_at"].date() == dt.date(2023, 12, 31)),
    _orders_filter_case(
        "nested_and_or_groups",
        [{"or": [leaf("orders.status", "equals", "cancelled"),
                 {"and": [leaf("orders.amount", "gt", "200"), leaf("orders.channel", "equals", "web")]}]},
         leaf("orders.is_gift", "equals", "false")],
        lambda o: (o["status"] == "cancelled" or (o["amount"] > 200 and o["channel"] == "web")) and not o["is_gift"],
    ),
    _orders_filter_case("boolean_literal_true", [leaf("orders.is_gift", "equals", " TRUE ")], lambda o: o["is_gift"]),
    _orders_filter_case("boolean_literal_not_zero", [leaf("orders.is_gift", "notEquals", "0")],
                        lambda o: o["is_gift"]),
    _orders_filter_case("on_a_joined_view", [leaf("customers.region", "equals", "north", "south")],
                        lambda o: region_of(o) in ("north", "south")),
    Case(
        "filter_on_a_measure_goes_to_having",
        {"dimensions": ["orders.status"], "measures": ["orders.revenue"],
         "filters": [leaf("orders.revenue", "gt", "5000")]},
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
        low, high = (at(date_range[0]), day_after(date_range[1])) if date_range else (None, None)
        rows = []
        for o in ORDERS:
            local = ref.local_time(o["created_at"], tz, d)
            if low is None or low <= local < high:
                rows.append({"bucket": ref.bucket(granularity, local, d)})
        return group(rows, lambda r: (r["bucket"],), count)

    # SQLite has no time zone conversion: the compile refuses any zone but UTC.
    return Case(f"time_zone_{name}", query, expect, unsupported=frozenset() if tz == "UTC" else frozenset({"sqlite"}))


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
                orders_where(lambda o: at("2024-01-01") <= o["created_at"] < day_after("2024-06-30")),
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
            orders_where(lambda o: at("2023-07-01") <= o["created_at"] < day_after("2023-09-30")),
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
            orders_where(lambda o: at("2024-02-01") <= o["created_at"] < day_after("2024-03-31")),
            lambda o: (ref.bucket("month", o["created_at"], d), ref.bucket("week", o["created_at"], d)),
            count,
        ),
    ),
]
