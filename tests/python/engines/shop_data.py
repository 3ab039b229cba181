"""The shop dataset that every engine loads: a few hundred rows, made deterministically.

Times are UTC wall-clock values without a zone. Money is held in whole cents here and
stored as two-decimal numbers, so sums are exact on every engine. A few rows sit on
purpose where dialects disagree or mistakes show: guest orders without a customer,
customers without a region, orders at midnight, at the last second of a year and around
the 2024 daylight-saving changes of New York, a leap day, and an open subscription.
"""

from __future__ import annotations

import dataclasses
import datetime as dt
import random
from decimal import Decimal

# Column kinds: int, text, money (two decimals), datetime, date, bool.
TABLES: dict[str, list[tuple[str, str]]] = {
    "products": [("id", "int"), ("name", "text"), ("category", "text")],
    "customers": [
        ("id", "int"),
        ("name", "text"),
        ("region", "text"),
        ("segment", "text"),
        ("email", "text"),
        ("signed_up_at", "datetime"),
    ],
    "orders": [
        ("id", "int"),
        ("customer_id", "int"),
        ("status", "text"),
        ("channel", "text"),
        ("amount", "money"),
        ("discount", "money"),
        ("is_gift", "bool"),
        ("created_at", "datetime"),
    ],
    "order_items": [
        ("id", "int"),
        ("order_id", "int"),
        ("product_id", "int"),
        ("quantity", "int"),
        ("unit_price", "money"),
    ],
    "refunds": [
        ("id", "int"),
        ("order_id", "int"),
        ("reason", "text"),
        ("amount", "money"),
        ("refunded_at", "datetime"),
    ],
    "subscriptions": [
        ("id", "int"),
        ("customer_id", "int"),
        ("plan", "text"),
        ("started_on", "date"),
        ("ended_on", "date"),
        ("mrr", "money"),
    ],
    "invoices": [("id", "int"), ("subscription_id", "int"), ("issued_on", "date"), ("amount", "money")],
}

SCHEMA = "shop"

REGIONS = ["north", "south", "east", "west"]
STATUSES = ["completed", "completed", "completed", "shipped", "placed", "cancelled", "returned"]
CHANNELS = ["web", "app", "store"]
CATEGORIES = ["books", "games", "garden", "kitchen"]
REASONS = ["damaged", "late", "unwanted"]

# Orders placed at these instants exercise bucket edges and time-zone changes.
EDGE_TIMES = [
    dt.datetime(2023, 1, 1, 0, 0, 0),
    dt.datetime(2023, 12, 31, 23, 59, 59),
    dt.datetime(2024, 1, 1, 3, 30, 0),  # still 2023 in New York
    dt.datetime(2024, 2, 29, 12, 0, 0),
    dt.datetime(2024, 3, 10, 6, 30, 0),  # 01:30 EST, the night New York moves to EDT
    dt.datetime(2024, 3, 10, 7, 30, 0),  # 03:30 EDT
    dt.datetime(2024, 3, 31, 23, 0, 0),
    dt.datetime(2024, 6, 30, 18, 45, 30),
    dt.datetime(2024, 11, 3, 5, 30, 0),  # 01:30 EDT, before New York moves back
    dt.datetime(2024, 11, 3, 6, 30, 0),  # 01:30 EST
    dt.datetime(2024, 12, 29, 10, 0, 0),  # a Sunday
    dt.datetime(2024, 12, 30, 10, 0, 0),  # a Monday
]


def money(cents: int | None) -> Decimal | None:
    return None if cents is None else Decimal(cents).scaleb(-2)


@dataclasses.dataclass(frozen=True)
class Shop:
    """The rows of every table, each row a dict keyed by column name."""

    tables: dict[str, list[dict]]

    def __getattr__(self, name: str) -> list[dict]:
        try:
            return self.tables[name]
        except KeyError as error:
            raise AttributeError(name) from error

    def by_id(self, table: str) -> dict[int, dict]:
        return {row["id"]: row for row in self.tables[table]}


def _add_months(day: dt.date, months: int) -> dt.date:
    total = day.year * 12 + day.month - 1 + months
    return dt.date(total // 12, total % 12 + 1, 1)


def make_shop(seed: int = 20240229) -> Shop:
    rng = random.Random(seed)

    products = [
        {"id": i, "name": f"product {i}", "category": CATEGORIES[(i - 1) % len(CATEGORIES)]} for i in range(1, 13)
    ]

    customers = []
    for i in range(1, 41):
        signed = dt.datetime(2022, 1, 1) + dt.timedelta(days=rng.randrange(0, 900), seconds=rng.randrange(86400))
        customers.append(
            {
                "id": i,
                "name": f"customer {i:02d}",
                "region": None if i in (7, 23) else REGIONS[rng.randrange(len(REGIONS))],
                "segment": "business" if i % 4 == 0 else "consumer",
                "email": None if i % 9 == 0 else f"c{i}@{'shop.example' if i % 3 else 'mail.example'}",
                "signed_up_at": signed,
            }
        )

    orders = []
    start = dt.datetime(2023, 1, 1)
    for i in range(1, 301):
        if i <= len(EDGE_TIMES):
            created = EDGE_TIMES[i - 1]
        else:
            created = start + dt.timedelta(seconds=rng.randrange(0, 731 * 86400))
            if i % 25 == 0:
                created = created.replace(hour=0, minute=0, second=0)
        orders.append(
            {
                "id": i,
                "customer_id": None if i % 37 == 0 else rng.randrange(1, 41),
                "status": STATUSES[rng.randrange(len(STATUSES))],
                "channel": CHANNELS[rng.randrange(len(CHANNELS))],
                "amount": money(rng.randrange(500, 25000)),
                "discount": None if rng.random() < 0.6 else money(rng.randrange(100, 2000)),
                "is_gift": rng.random() < 0.2,
                "created_at": created,
            }
        )

    order_items = []
    for order in orders:
        if order["id"] % 11 == 0:
            continue  # an order without lines
        for _ in range(rng.randrange(1, 5)):
            order_items.append(
                {
                    "id": len(order_items) + 1,
                    "order_id": order["id"],
                    "product_id": rng.randrange(1, 13),
                    "quantity": rng.randrange(1, 6),
                    "unit_price": money(rng.randrange(199, 5999)),
                }
            )

    refunds = []
    for order in orders:
        if order["status"] == "returned" or (order["status"] == "completed" and rng.random() < 0.08):
            refunds.append(
                {
                    "id": len(refunds) + 1,
                    "order_id": order["id"],
                    "reason": REASONS[rng.randrange(len(REASONS))],
                    "amount": money(int(order["amount"] * 100) // rng.choice([1, 2, 4])),
                    "refunded_at": order["created_at"] + dt.timedelta(days=rng.randrange(1, 30)),
                }
            )

    subscriptions = []
    invoices = []
    last_invoice_month = dt.date(2024, 12, 1)
    for i in range(1, 31):
        started = dt.date(2022, 6, 1) + dt.timedelta(days=rng.randrange(0, 900))
        ended = None if i % 3 == 0 else started + dt.timedelta(days=rng.randrange(60, 700))
        mrr_cents = rng.choice([900, 2900, 9900])
        subscriptions.append(
            {
                "id": i,
                "customer_id": rng.randrange(1, 41),
                "plan": {900: "basic", 2900: "plus", 9900: "pro"}[mrr_cents],
                "started_on": started,
                "ended_on": ended,
                "mrr": money(mrr_cents),
            }
        )
        month = 0
        while True:
            issued = _add_months(started, month)
            if issued > last_invoice_month or (ended is not None and issued > ended):
                break
            invoices.append(
                {"id": len(invoices) + 1, "subscription_id": i, "issued_on": issued, "amount": money(mrr_cents)}
            )
            month += 1

    return Shop(
        {
            "products": products,
            "customers": customers,
            "orders": orders,
            "order_items": order_items,
            "refunds": refunds,
            "subscriptions": subscriptions,
            "invoices": invoices,
        }
    )


SHOP = make_shop()
