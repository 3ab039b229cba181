"""The other paths of the broad query set: motifs, fan-out and the multi-fact spine, shifts and cohorts."""

from __future__ import annotations

import collections

import datetime as dt
from collections.abc import Callable

from . import reference as ref
from .case import AMOUNT, CREATED, ORDERS, Case, at, day_after, leaf
from .reference import PRODUCTS, SHOP, col, count, group
from .shop_data import money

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
    low, high = (at(date_range[0]), day_after(date_range[1])) if date_range else (None, None)

    def in_range(o):
        return low is None or low <= o["created_at"] < high

    return Case(
        f"motif_{motif}",
        {"time_dimensions": [dimension], "measures": ["orders.revenue"], "motif": motif,
         "order": [{"id": "orders.created_at"}]},
        lambda d: _lagged(_series(granularity, d, rows=[o for o in ORDERS if in_range(o)])),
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

# --- motifs beside a second dimension: each channel is a series of its own -------------------
#
# Every builtin motif by channel and a time bucket. The motifs that walk time compute within each
# channel (a running total never takes another channel's periods, a comparison never reaches into
# another channel); contribution, rank and percent_of_total compare each row with the whole result.

CHANNEL_MONTH = ["orders.channel"]


def _channel_series(granularity: str, d: str, measure=REVENUE, rows=None) -> dict[str, list[tuple]]:
    """Per channel, (bucket, measure) per time bucket in time order."""
    rows = ORDERS if rows is None else rows
    out: dict[str, list[tuple]] = {}
    for channel, bucket, value in sorted(
        group(rows, lambda o: (o["channel"], ref.bucket(granularity, o["created_at"], d)), measure)
    ):
        out.setdefault(channel, []).append((bucket, value))
    return out


def _per_channel(granularity, d, compute, measure=REVENUE, rows=None) -> list[tuple]:
    """`compute(series)` per channel, each of its rows led by the channel, in channel and time order."""
    return [(channel,) + row for channel, series in sorted(_channel_series(granularity, d, measure, rows).items())
            for row in compute(series)]  # fmt: skip


def _running(series):
    out, running = [], 0.0
    for bucket, v in series:
        running += float(v)
        out.append((bucket, v, running))
    return out


def _fitted(d):
    def compute(series):
        n = len(series)
        if d not in REGRESSION_DIALECTS:
            return [(b, v, i + 1) for i, (b, v) in enumerate(series)]
        xs, ys = list(range(1, n + 1)), [float(v) for _, v in series]
        mx, my = sum(xs) / n, sum(ys) / n
        slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
        intercept = my - slope * mx
        return [(b, v, x, slope, intercept, intercept + slope * x) for (b, v), x in zip(series, xs)]

    return compute


def _z_scores(series):
    values = [float(v) for _, v in series]
    mean = sum(values) / len(values)
    sd = (sum((v - mean) ** 2 for v in values) / len(values)) ** 0.5
    return [(b, v, mean, sd, (v - mean) / sd if sd > 0 else 0, 1 if sd > 0 and abs((v - mean) / sd) > 2 else 0)
            for b, v in series]  # fmt: skip


def _whole_result(d, compute):
    """Channel and quarter rows with `compute(value, all values)` appended, in channel and quarter order."""
    rows = sorted(group(ORDERS, lambda o: (o["channel"], ref.bucket("quarter", o["created_at"], d)), REVENUE))
    values = [float(v) for _, _, v in rows]
    return [r + compute(float(r[-1]), values) for r in rows]


def _channel_case(name, motif, granularity, expect, *, date_range=None, measures=("orders.revenue",),
                  motif_params=None) -> Case:  # fmt: skip
    dimension = {"dimension": "orders.created_at", "granularity": granularity}
    if date_range:
        dimension["date_range"] = date_range
    return Case(
        f"motif_{name}_by_channel",
        {"dimensions": CHANNEL_MONTH, "time_dimensions": [dimension], "measures": list(measures), "motif": motif,
         "motif_params": motif_params or {}, "order": [{"id": "orders.channel"}, {"id": "orders.created_at"}]},
        expect, ordered=True, path="motif",
    )  # fmt: skip


def _in_days(first: str, last: str) -> list[dict]:
    return [o for o in ORDERS if at(first) <= o["created_at"] < day_after(last)]


MOTIFS_BY_CHANNEL: list[Case] = [
    _channel_case("yoy", "yoy", "year", lambda d: _per_channel("year", d, _lagged)),
    _channel_case("qoq", "qoq", "quarter", lambda d: _per_channel("quarter", d, _lagged)),
    _channel_case("mom", "mom", "month", lambda d: _per_channel("month", d, _lagged)),
    _channel_case("wow", "wow", "week", date_range=["2024-01-01", "2024-03-31"],
                  expect=lambda d: _per_channel("week", d, _lagged, rows=_in_days("2024-01-01", "2024-03-31"))),
    _channel_case("dod", "dod", "day", date_range=["2024-02-01", "2024-02-29"],
                  expect=lambda d: _per_channel("day", d, _lagged, rows=_in_days("2024-02-01", "2024-02-29"))),
    _channel_case("anomaly", "anomaly", "month", lambda d: _per_channel("month", d, _z_scores, measure=count),
                  measures=("orders.count",)),
    _channel_case("trend", "trend", "month", lambda d: _per_channel("month", d, _fitted(d))),
    _channel_case("moving_average", "moving_average", "month",
                  lambda d: _per_channel("month", d, lambda series: _windowed(series, 3)), motif_params={"window": 3}),
    _channel_case("cumulative", "cumulative", "quarter", lambda d: _per_channel("quarter", d, _running)),
    _channel_case("contribution", "contribution", "quarter",
                  lambda d: _whole_result(d, lambda v, values: (sum(values), v / sum(values)))),
    _channel_case("rank", "rank", "quarter",
                  lambda d: _whole_result(d, lambda v, values: (1 + sum(1 for w in values if w > v),))),
    _channel_case("percent_of_total", "percent_of_total", "quarter",
                  lambda d: _whole_result(d, lambda v, values: (100.0 * v / sum(values),))),
    # A motif file's window ordered by its time parameter runs within each channel as well.
    _channel_case("custom_running_peak", "running_peak", "quarter",
                  lambda d: _per_channel("quarter", d, lambda series: [
                      (b, v, max(float(w) for _, w in series[: i + 1])) for i, (b, v) in enumerate(series)])),
]  # fmt: skip

MOTIFS.extend(MOTIFS_BY_CHANNEL)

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
    """Per group of customers: the customers' rows and the orders placed by them. Orders without
    a customer (guests) are grouped by a customer whose every field is NULL, as their join gives:
    with customers that have such a key, or in a group of their own without members."""
    groups: dict[tuple, list[dict]] = {}
    for c in SHOP.customers:
        groups.setdefault(keys(c), []).append(c)
    out = [(k, members, [o for o in ORDERS if o["customer_id"] in {c["id"] for c in members}])
           for k, members in groups.items()]  # fmt: skip
    guests = [o for o in ORDERS if o["customer_id"] is None]
    guest_key = keys(collections.defaultdict(lambda: None))
    if guests and guest_key in groups:
        out = [(k, members, orders + guests if k == guest_key else orders) for k, members, orders in out]
    elif guests:
        out.append((guest_key, [], guests))
    return out


def _of_members(aggregate):
    """A measure of the customers: NULL for a group that has no customer (guests only)."""
    return lambda members: aggregate(members) if members else None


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
        lambda d: [(k + (_of_members(len)(members), ref.total(AMOUNT)(orders)))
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
        lambda d: [(k + (_of_members(ref.distinct(col("region")))(members),
                         ref.total(AMOUNT)([o for o in orders if o["created_at"].year == 2024])))
                   for k, members, orders in _customers_with_orders(lambda c: (c["segment"],))],
        path="fan_out",
    ),  # fmt: skip
    Case(
        "multi_fact_deduplicated_average",
        {"dimensions": ["products.category"], "measures": ["orders.average_amount"],
         "filters": [leaf("orders.channel", "equals", "web")]},
        lambda d: [(k, ref.average(AMOUNT)(v))
                   for k, v in _orders_by_category([o for o in ORDERS if o["channel"] == "web"]).items()],
        path="fan_out",
    ),  # fmt: skip
    Case(
        "multi_fact_cross_view_number_measure",
        {"dimensions": ["orders.channel"], "measures": ["orders.revenue_after_refunds"]},
        lambda d: [
            (channel, revenue - sum((r["amount"] for r in SHOP.refunds
                                     if ref.ORDERS[r["order_id"]]["channel"] == channel), money(0)))
            for channel, revenue in group(ORDERS, lambda o: (o["channel"],), ref.total(AMOUNT))
        ],
        path="fan_out",
    ),  # fmt: skip
    Case(
        "multi_fact_item_and_order_measures_by_category",
        {"dimensions": ["products.category"], "measures": ["order_items.units", "orders.revenue"],
         "filters": [leaf("products.category", "set")], "order": [{"id": "products.category"}]},
        lambda d: sorted(
            (k, sum(i["quantity"] for i in SHOP.order_items if PRODUCTS[i["product_id"]]["category"] == k),
             ref.total(AMOUNT)(v))
            for k, v in _orders_by_category(ORDERS).items() if k is not None
        ),
        ordered=True,
        path="fan_out",
    ),  # fmt: skip
    Case(
        "multi_fact_measure_filter_on_the_outer_query",
        {"dimensions": ["customers.region"], "measures": ["customers.regions", "orders.revenue"],
         "filters": [leaf("orders.revenue", "gt", "6000")]},
        lambda d: [r for r in (k + (_of_members(ref.distinct(col("region")))(members), ref.total(AMOUNT)(orders))
                               for k, members, orders in _customers_with_orders(lambda c: (c["region"],)))
                   if r[2] is not None and r[2] > 6000],
        path="fan_out",
    ),
    Case(
        "multi_fact_with_a_subquery_dimension",
        {"dimensions": ["customers.name", "customers.order_count"],
         "measures": ["customers.regions", "orders.revenue"], "segments": ["customers.business"]},
        lambda d: [(k[0], len(orders), ref.distinct(col("region"))(members), ref.total(AMOUNT)(orders))
                   for k, members, orders in _customers_with_orders(lambda c: (c["name"],))
                   if members and members[0]["segment"] == "business"],
        path="fan_out",
    ),
    Case(
        "fan_out_with_a_motif",
        {"dimensions": ["customers.segment"], "measures": ["customers.regions", "orders.revenue"],
         "motif": "percent_of_total", "motif_params": {"measure": "orders.revenue"}},
        lambda d: [
            (k + (_of_members(ref.distinct(col("region")))(members), ref.total(AMOUNT)(orders),
                  100.0 * float(ref.total(AMOUNT)(orders)) / float(ref.total(AMOUNT)(ORDERS))))
            for k, members, orders in _customers_with_orders(lambda c: (c["segment"],))
        ],
        path="fan_out",
    ),  # fmt: skip
]

# --- shift measures and cohort shifts -------------------------------------------------------

SHIFT_UNSUPPORTED: frozenset[str] = frozenset()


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


def _cohort_beside_every_row(every, cohort, **shift):
    """(key..., bucket, current, shifted): the current value over every row, the shifted one over
    the cohort's rows only, on the buckets either has, as two measures each alone give them."""
    current = {r[:-2]: r[-2] for r in _shifted_rows(every, **shift)}
    shifted = {r[:-2]: r[-1] for r in _shifted_rows(cohort, **shift)}
    return [k + (current.get(k), shifted.get(k)) for k in {*current, *shifted}]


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


def _with_refunds(rows: list[tuple], window: list[str], d: str) -> list[tuple]:
    """Each (channel, month, ...) row with the refunds of its orders; NULL where there are none."""
    start, end = (dt.date.fromisoformat(w) for w in window)
    orders = {o["id"]: o for o in ORDERS}
    refunded: dict[tuple, list] = {}
    for r in SHOP.refunds:
        o = orders[r["order_id"]]
        if start <= _as_date(o["created_at"]) <= end:
            key = (o["channel"], _as_date(ref.bucket("month", o["created_at"], d)))
            refunded.setdefault(key, []).append(r)
    return [row + (ref.total(AMOUNT)(refunded.get(row[:2], [])),) for row in rows]


def _several_windows(window: list[str], dims: tuple[str, ...], keep) -> Callable:
    """(key..., month, revenue, prior month, last year, next month) per month of the window with rows."""
    def expect(d):
        rows = [o for o in ORDERS if keep(o)]
        common = dict(time=CREATED, value=AMOUNT, keys=lambda o: tuple(o[x] for x in dims), granularity="month",
                      window=window, d=d)  # fmt: skip
        by = [{k[:-1]: k[-1] for k in (r[:-2] + (r[-1],) for r in _shifted_rows(rows, **common, **shift))}
              for shift in (dict(months=1), dict(months=12), dict(months=1, direction="next"))]  # fmt: skip
        current = _shifted_rows(rows, **common, months=1)
        return [r[:-1] + tuple(b[r[:-2]] for b in by) for r in current]

    return expect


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
        # A shift of one fact beside a plain measure of another, met on channel and month.
        "shift_beside_a_measure_of_another_fact",
        {"dimensions": ["orders.channel"],
         "time_dimensions": [{"dimension": "orders.created_at", "granularity": "month",
                              "date_range": ["2024-01-01", "2024-06-30"]}],
         "measures": ["orders.revenue", "orders.revenue_prior_month", "refunds.refunded"]},
        lambda d: _with_refunds(
            _shifted_rows(ORDERS, time=CREATED, value=AMOUNT, keys=lambda o: (o["channel"],), granularity="month",
                          window=["2024-01-01", "2024-06-30"], months=1, d=d),
            ["2024-01-01", "2024-06-30"], d),
        path="shift", unsupported=SHIFT_UNSUPPORTED,
    ),
    Case(
        # Orders repeated by their lines: each order counts once in every category it has a line of.
        "shift_across_a_one_to_many_join",
        {"dimensions": ["products.category"],
         "time_dimensions": [{"dimension": "orders.created_at", "granularity": "month",
                              "date_range": ["2024-01-01", "2024-06-30"]}],
         "measures": ["orders.revenue", "orders.revenue_prior_month"]},
        lambda d: _shifted_rows(
            [dict(o, category=c) for o in ORDERS for c in _categories_of(o) or {None}],
            time=CREATED, value=AMOUNT, keys=lambda r: (r["category"],), granularity="month",
            window=["2024-01-01", "2024-06-30"], months=1, d=d,
        ),
        path="shift", unsupported=SHIFT_UNSUPPORTED,
    ),
    Case(
        # Month over month, year over year and the month after, side by side, per channel, filtered.
        "shift_three_windows_by_channel_with_a_filter",
        {"dimensions": ["orders.channel"],
         "time_dimensions": [{"dimension": "orders.created_at", "granularity": "month",
                              "date_range": ["2024-01-01", "2024-06-30"]}],
         "measures": ["orders.revenue", "orders.revenue_prior_month", "orders.revenue_last_year",
                      "orders.revenue_next_month"],
         "filters": [leaf("orders.status", "notEquals", "returned")]},
        _several_windows(["2024-01-01", "2024-06-30"], ("channel",), lambda o: o["status"] != "returned"),
        path="shift", unsupported=SHIFT_UNSUPPORTED,
    ),
    Case(
        "cohort_shift_with_a_lifespan_from_another_view",
        {"time_dimensions": [{"dimension": "subscriptions.started_on", "granularity": "quarter",
                              "date_range": ["2024-01-01", "2024-09-30"]}],
         "measures": ["subscriptions.mrr", "subscriptions.mrr_prior_quarter_cohort"]},
        lambda d: _cohort_beside_every_row(
            SHOP.subscriptions,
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
        lambda d: _cohort_beside_every_row(
            SHOP.invoices,
            [i for i in SHOP.invoices if i["subscription_id"] in _subscription_cohort("2023-12-01", "2024-06-30")],
            time=col("issued_on"), value=AMOUNT, keys=lambda i: (), granularity="month",
            window=["2024-01-01", "2024-06-30"], months=1, d=d,
        ),
        path="shift", unsupported=SHIFT_UNSUPPORTED,
    ),
]  # fmt: skip


def _refunds_with_orders(keep) -> list[dict]:
    """Each refund with its order's channel and time, for the refunds of kept orders."""
    orders = {o["id"]: o for o in ORDERS}
    return [dict(r, channel=orders[r["order_id"]]["channel"], created_at=orders[r["order_id"]]["created_at"])
            for r in SHOP.refunds if keep(orders[r["order_id"]])]  # fmt: skip


def _two_facts_shifted(keep, window: list[str]) -> Callable:
    """(channel, month, orders' prior month, refunds' prior month) on the union of both facts' months."""
    def expect(d):
        common = dict(time=CREATED, value=AMOUNT, keys=lambda r: (r["channel"],), granularity="month",
                      window=window, months=1, d=d)  # fmt: skip
        orders = {r[:2]: r[3] for r in _shifted_rows([o for o in ORDERS if keep(o)], **common)}
        refunds = {r[:2]: r[3] for r in _shifted_rows(_refunds_with_orders(keep), **common)}
        return [k + (orders.get(k), refunds.get(k)) for k in {*orders, *refunds}]

    return expect


def _business_customer_in(regions):
    def keep(order):
        customer = ref.customer_of(order)
        return customer is not None and customer["segment"] == "business" and customer["region"] in regions

    return keep


SHIFT_WINDOW = ["2024-01-01", "2024-06-30"]
BY_CHANNEL_MONTHLY = {"dimensions": ["orders.channel"],
                      "time_dimensions": [{"dimension": "orders.created_at", "granularity": "month",
                                           "date_range": SHIFT_WINDOW}]}  # fmt: skip


def _month_and_year_before(d, keep) -> list[tuple]:
    """(channel, month, prior month, same month a year before) for the months whose
    (channel, month, current, prior month) `keep` accepts."""
    common = dict(time=CREATED, value=AMOUNT, keys=lambda o: (o["channel"],), granularity="month",
                  window=SHIFT_WINDOW, d=d)  # fmt: skip
    year_before = {r[:2]: r[3] for r in _shifted_rows(ORDERS, **common, months=12)}
    return [r[:2] + (r[3], year_before[r[:2]]) for r in _shifted_rows(ORDERS, **common, months=1) if keep(r)]


SHIFTS += [
    Case(
        # Months under 450 fail the filter, yet the month after each still finds it as its prior.
        "shift_with_a_filter_on_a_measure",
        dict(BY_CHANNEL_MONTHLY, measures=["orders.revenue_prior_month", "orders.revenue_last_year"],
             filters=[leaf("orders.revenue", "gt", "450")]),
        lambda d: _month_and_year_before(d, lambda r: r[2] > 450),
        path="shift", unsupported=SHIFT_UNSUPPORTED,
    ),
    Case(
        "shift_with_a_filter_on_the_shift_measure",
        dict(BY_CHANNEL_MONTHLY, measures=["orders.revenue_prior_month", "orders.revenue_last_year"],
             filters=[leaf("orders.revenue_prior_month", "gt", "450")]),
        lambda d: _month_and_year_before(d, lambda r: r[3] is not None and r[3] > 450),
        path="shift", unsupported=SHIFT_UNSUPPORTED,
    ),
    Case(
        # Each fact's base binds the status of its orders; the placeholders count on across both.
        "shift_measures_of_two_facts_with_a_dimension_filter",
        dict(BY_CHANNEL_MONTHLY, measures=["orders.revenue_prior_month", "refunds.refunded_prior_month"],
             filters=[leaf("orders.status", "notEquals", "cancelled")]),
        _two_facts_shifted(lambda o: o["status"] != "cancelled", SHIFT_WINDOW),
        path="shift", unsupported=SHIFT_UNSUPPORTED,
    ),
    Case(
        # Customers is named by the segment and the filter only: the base joins it.
        "shift_with_a_segment_and_a_filter_on_a_view_nothing_else_names",
        {"dimensions": ["orders.channel"],
         "time_dimensions": [{"dimension": "orders.created_at", "granularity": "quarter",
                              "date_range": ["2024-01-01", "2024-12-31"]}],
         "measures": ["orders.revenue", "orders.revenue_last_year"],
         "segments": ["customers.business"],
         "filters": [leaf("customers.region", "equals", "south", "west")]},
        lambda d: _shifted_rows([o for o in ORDERS if _business_customer_in({"south", "west"})(o)], time=CREATED,
                                value=AMOUNT, keys=lambda o: (o["channel"],), granularity="quarter",
                                window=["2024-01-01", "2024-12-31"], months=12, d=d),
        path="shift", unsupported=SHIFT_UNSUPPORTED,
    ),
]  # fmt: skip


def _running_prior_by_channel(d):
    """(channel, month, revenue, prior month, running sum of the prior months) per channel; the
    running sum is NULL until the channel's first prior month with orders."""
    rows = sorted(_shifted_rows(ORDERS, time=CREATED, value=AMOUNT, keys=lambda o: (o["channel"],),
                                granularity="month", window=["2024-01-01", "2024-06-30"], months=1, d=d))  # fmt: skip
    out, running = [], {}
    for channel, bucket, current, prior in rows:
        if prior is not None:
            running[channel] = running.get(channel, 0.0) + float(prior)
        out.append((channel, bucket, current, prior, running.get(channel)))
    return out


# A motif wraps a shift query as it wraps any other; the running total stays within each channel.
SHIFTS.append(
    Case(
        "shift_wrapped_by_a_motif_by_channel",
        {"dimensions": ["orders.channel"],
         "time_dimensions": [{"dimension": "orders.created_at", "granularity": "month",
                              "date_range": ["2024-01-01", "2024-06-30"]}],
         "measures": ["orders.revenue", "orders.revenue_prior_month"], "motif": "cumulative",
         "motif_params": {"measure": "orders.revenue_prior_month"},
         "order": [{"id": "orders.channel"}, {"id": "orders.created_at"}]},
        _running_prior_by_channel, ordered=True, path="shift", unsupported=SHIFT_UNSUPPORTED,
    )
)  # fmt: skip
