"""Ordered, limited queries over groups with NULL keys or NULL measures, on every route.

NULLs come last whether a term ascends or descends, on every engine: each case compares its rows
in order, so an engine that puts a NULL first returns other rows (or the same rows in another order).
"""

from __future__ import annotations

from . import reference as ref
from .case import AMOUNT, CREATED, ORDERS, Case
from .path_cases import _customers_with_orders, _of_members, _shifted_rows
from .reference import col, count, group, region_of


def _nulls_last(rows: list[tuple], position: int, desc: bool) -> list[tuple]:
    """Rows by the value at `position`, NULLs after every value in either direction; a stable sort."""
    present = sorted((r for r in rows if r[position] is not None), key=lambda r: r[position], reverse=desc)
    return present + [r for r in rows if r[position] is None]


def _page(rows: list[tuple], offset: int, limit: int) -> list[tuple]:
    return rows[offset : offset + limit]


def _orders_by_region():
    return group(ORDERS, lambda o: (region_of(o),), count)


def _by_region(customer_measure):
    """Per region, a measure of its customers and the revenue of their orders (the guests' orders
    stand under the NULL region)."""
    return [k + (_of_members(customer_measure)(members), ref.total(AMOUNT)(orders))
            for k, members, orders in _customers_with_orders(lambda c: (c["region"],))]  # fmt: skip


def _customers_by_order_status():
    """Each customer once per status of its orders; one without orders under NULL."""
    statuses = {c["id"]: set() for c in ref.SHOP.customers}
    for o in ORDERS:
        if o["customer_id"] in statuses:
            statuses[o["customer_id"]].add(o["status"])
    pairs = [{"status": s} for found in statuses.values() for s in (found or {None})]
    return group(pairs, lambda p: (p["status"],), count)


def _prior_months(d):
    return _shifted_rows(ORDERS, time=CREATED, value=AMOUNT, keys=lambda o: (), granularity="month",
                         window=["2023-01-01", "2023-06-30"], months=1, d=d)  # fmt: skip


def _quarters_with_previous(d):
    series = sorted(group(ORDERS, lambda o: (ref.bucket("quarter", o["created_at"], d),), ref.total(AMOUNT)))
    return [(b, v, series[i - 1][1] if i else None) for i, (b, v) in enumerate(series)]


ORDERING: list[Case] = [
    # Pre-aggregated customers, re-aggregated in an outer query: NULLs last there too.
    Case(
        "order_a_null_key_of_a_pre_aggregated_view_ascending_comes_last",
        {"dimensions": ["orders.status"], "measures": ["customers.headcount"],
         "order": [{"id": "orders.status"}], "limit": 4, "offset": 3},
        lambda d: _page(_nulls_last(_customers_by_order_status(), 0, False), 3, 4),
        ordered=True, path="order",
    ),
    Case(
        "order_a_null_key_descending_comes_last",
        {"dimensions": ["customers.region"], "measures": ["orders.count"],
         "order": [{"id": "customers.region", "desc": True}], "limit": 3},
        lambda d: _page(_nulls_last(_orders_by_region(), 0, True), 0, 3),
        ordered=True, path="order",
    ),
    Case(
        "order_a_null_key_ascending_comes_last",
        {"dimensions": ["customers.region"], "measures": ["orders.count"],
         "order": [{"id": "customers.region"}], "limit": 3, "offset": 2},
        lambda d: _page(_nulls_last(_orders_by_region(), 0, False), 2, 3),
        ordered=True, path="order",
    ),
    Case(
        # Two facts met on their regions; customers without a region and the guests' orders share the NULL one.
        "order_a_null_key_of_two_facts_ascending",
        {"dimensions": ["customers.region"], "measures": ["customers.headcount", "orders.revenue"],
         "order": [{"id": "customers.region"}], "limit": 3, "offset": 2},
        lambda d: _page(_nulls_last(_by_region(len), 0, False), 2, 3),
        ordered=True, path="order",
    ),
    Case(
        "order_a_null_key_of_two_facts_descending",
        {"dimensions": ["customers.region"], "measures": ["customers.regions", "orders.revenue"],
         "order": [{"id": "customers.region", "desc": True}], "limit": 3},
        lambda d: _page(_nulls_last(_by_region(ref.distinct(col("region"))), 0, True), 0, 3),
        ordered=True, path="order",
    ),
    Case(
        # The first month has no month before it in the data: its comparison is NULL.
        "order_a_null_shift_measure_descending",
        {"time_dimensions": [{"dimension": "orders.created_at", "granularity": "month",
                              "date_range": ["2023-01-01", "2023-06-30"]}],
         "measures": ["orders.revenue", "orders.revenue_prior_month"],
         "order": [{"id": "orders.revenue_prior_month", "desc": True}], "limit": 6},
        lambda d: _nulls_last(_prior_months(d), 2, True),
        ordered=True, path="order",
    ),
    Case(
        "order_a_null_motif_column_descending",
        {"time_dimensions": [{"dimension": "orders.created_at", "granularity": "quarter"}],
         "measures": ["orders.revenue"], "motif": "qoq",
         "order": [{"id": "previous_value", "desc": True}], "limit": 20},
        lambda d: [r + (None if r[2] in (None, 0) else (float(r[1]) - float(r[2])) / abs(float(r[2])),)
                   for r in _nulls_last(_quarters_with_previous(d), 2, True)],
        ordered=True, path="order",
    ),
    Case(
        "order_a_null_motif_column_ascending",
        {"time_dimensions": [{"dimension": "orders.created_at", "granularity": "quarter"}],
         "measures": ["orders.revenue"], "motif": "qoq",
         "order": [{"id": "previous_value"}], "limit": 20},
        lambda d: [r + (None if r[2] in (None, 0) else (float(r[1]) - float(r[2])) / abs(float(r[2])),)
                   for r in _nulls_last(_quarters_with_previous(d), 2, False)],
        ordered=True, path="order",
    ),
]  # fmt: skip
