"""One query of the broad set, the shop's view and motif texts, and helpers the answers share."""

from __future__ import annotations

import dataclasses
import datetime as dt
import pathlib
from collections.abc import Callable

from .reference import SHOP, col

FIXTURES = pathlib.Path(__file__).resolve().parents[2] / "fixtures"
VIEW_FILES = sorted(FIXTURES.glob("shop_engine_*.view.yml"))
MOTIF_FILES = sorted(FIXTURES.glob("shop_engine_*.motif.yml"))


def views_yaml() -> list[str]:
    return [p.read_text(encoding="utf-8") for p in VIEW_FILES]


def motifs_yaml() -> list[str]:
    return [p.read_text(encoding="utf-8") for p in MOTIF_FILES]


@dataclasses.dataclass(frozen=True)
class Case:
    """A query and its answer.

    `expect(dialect)` returns the expected rows, each a tuple in the order of the compiled result's
    columns. A case without `expect` is compiled and parsed on every dialect but not run: its answer
    depends on the engine's row order or on today's date.
    """

    name: str
    query: dict
    expect: Callable[[str], list[tuple]] | None = None
    ordered: bool = False  # the query orders by a unique key: rows must come in this order
    approx: tuple[str, ...] = ()  # column aliases compared within 5 % (approximate counts, decimal ratios)
    path: str = "plain"
    unsupported: frozenset[str] = frozenset()  # dialects that refuse the query with a QueryError by design


ORDERS = SHOP.orders
AMOUNT = col("amount")
CREATED = col("created_at")


def orders_where(pred) -> list[dict]:
    return [o for o in ORDERS if pred(o)]


def leaf(member: str, operator: str, *values: str) -> dict:
    return {"member": member, "operator": operator, "values": list(values)}


def at(text: str) -> dt.datetime:
    return dt.datetime.fromisoformat(text)


def day_after(day: str) -> dt.datetime:
    """A bare end date on a timestamp dimension takes in that whole day."""
    return at(day) + dt.timedelta(days=1)
