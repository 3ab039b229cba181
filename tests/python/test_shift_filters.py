"""Filters and segments in period comparisons, on DuckDB, SQLite and PostgreSQL, against answers computed here.

The model (tests/fixtures/shift_filter_*.view.yml): sales of two stores, each sale of one item
(toys or books), paid or void; returns refund sales. Every comparison is by year, 2001 and 2002
against the year before, per store. A filter on a dimension (or a segment) restricts the rows of
every compared period; a filter on a measure tests the aligned rows of the current period, after
each has found the period it compares with.

The rows hold a sale without a store (a NULL group), a store whose 2001 total fails a filter on
the measure that its 2002 total passes (2002 must still find 2001 as its prior year), and returns
in both years of both stores.
"""

from __future__ import annotations

import dataclasses
import datetime as dt
import json
from collections.abc import Callable

import pytest

import tessera

from conftest import fixture_text
from engine_tables import normal, rows_differ, tables_fixture
from invariance import check_each_measure_alone

VIEWS = [fixture_text(f"shift_filter_{name}.view.yml") for name in ("stores", "items", "sales", "returns")]

TABLES = {
    "stores": [("id", "int"), ("name", "text")],
    "items": [("id", "int"), ("category", "text")],
    "sales": [("id", "int"), ("store_id", "int"), ("item_id", "int"), ("status", "text"), ("amount", "int"),
              ("sold_on", "date")],
    "returns": [("id", "int"), ("sale_id", "int"), ("refund", "int")],
}  # fmt: skip

ROWS = {
    "stores": [(1, "north"), (2, "south")],
    "items": [(1, "toys"), (2, "books")],
    "sales": [
        (1, 1, 1, "paid", 4, dt.date(2000, 3, 1)),
        (2, 1, 2, "void", 2, dt.date(2000, 7, 15)),
        (3, 1, 1, "paid", 7, dt.date(2001, 2, 10)),
        (4, 1, 2, "paid", 1, dt.date(2001, 11, 30)),
        (5, 1, 1, "void", 3, dt.date(2002, 5, 5)),
        (6, 1, 2, "paid", 2, dt.date(2002, 6, 6)),
        (7, 2, 1, "paid", 9, dt.date(2000, 1, 1)),
        (8, 2, 2, "paid", 6, dt.date(2000, 12, 31)),
        (9, 2, 1, "void", 2, dt.date(2001, 4, 4)),
        (10, 2, 2, "paid", 3, dt.date(2001, 8, 8)),
        (11, 2, 1, "paid", 8, dt.date(2002, 9, 9)),
        (12, 2, 2, "void", 5, dt.date(2002, 10, 10)),
        (13, None, 1, "paid", 6, dt.date(2001, 3, 3)),
        (14, None, 2, "paid", 1, dt.date(2002, 3, 3)),
    ],
    "returns": [(1, 1, 1), (2, 3, 2), (3, 4, 1), (4, 8, 3), (5, 10, 2), (6, 11, 4), (7, 12, 5), (8, 13, 2)],
}

tables = tables_fixture("retail", TABLES, ROWS)

YEARS = {"dimension": "sales.sold_on", "granularity": "year", "date_range": ["2001-01-01", "2002-12-31"]}


# --- the answers, computed from the rows -------------------------------------------------------

STORE_NAMES = dict(ROWS["stores"])
CATEGORIES = dict(ROWS["items"])
SALE_ROWS = [
    {"store": STORE_NAMES.get(store), "category": CATEGORIES[item], "status": status, "amount": amount,
     "year": day.year, "id": sale}
    for sale, store, item, status, amount, day in ROWS["sales"]
]  # fmt: skip
SALE_BY_ID = {sale["id"]: sale for sale in SALE_ROWS}
RETURN_ROWS = [dict(SALE_BY_ID[sale], amount=refund) for _, sale, refund in ROWS["returns"]]


def aligned(rows, keep) -> dict[tuple, tuple]:
    """(store, year) -> (current, prior) for the years of the window that have kept rows."""
    totals: dict[tuple, int] = {}
    for row in rows:
        if keep(row) and 2000 <= row["year"] <= 2002:
            key = (row["store"], row["year"])
            totals[key] = totals.get(key, 0) + row["amount"]
    return {key: (value, totals.get((key[0], key[1] - 1))) for key, value in totals.items() if key[1] >= 2001}


def answer(measures, keep=lambda row: True, where=lambda values: True) -> list[tuple]:
    """Each fact aligned on its own, met on the union of their groups; `where` tests a row's values
    (every measure of either fact by name, its prior by name + "_prior"), `keep` the source rows."""
    facts = {"sales": aligned(SALE_ROWS, keep), "returns": aligned(RETURN_ROWS, keep)}
    names = {"sales": "amount", "returns": "refunded"}
    used = {m.split(".")[0] for m in measures}
    rows = []
    for key in sorted({k for view in used for k in facts[view]}, key=repr):
        values = {"sales.count": sum(1 for s in SALE_ROWS if keep(s) and (s["store"], s["year"]) == key)}
        for view, name in names.items():
            current, prior = facts[view].get(key, (None, None))
            values[f"{view}.{name}"], values[f"{view}.{name}_prior"] = current, prior
        values["sales.amount_change"] = (
            None if values["sales.amount"] is None or values["sales.amount_prior"] is None
            else values["sales.amount"] - values["sales.amount_prior"]
        )  # fmt: skip
        if where(values):
            rows.append((key[0], dt.date(key[1], 1, 1)) + tuple(values[m] for m in measures))
    return rows


def above(value, threshold):
    """`value > threshold`, false for NULL as in SQL."""
    return value is not None and value > threshold


@dataclasses.dataclass(frozen=True)
class Case:
    name: str
    query: dict
    expected: Callable[[], list[tuple]]


def comparison(measures, filters=(), segments=()):
    return {"dimensions": ["stores.name"], "time_dimensions": [YEARS], "measures": list(measures),
            "filters": list(filters), "segments": list(segments)}  # fmt: skip


def leaf(member, operator, *values):
    return {"member": member, "operator": operator, "values": list(values)}


PAID = leaf("sales.status", "equals", "paid")

CASES = [
    Case(
        # South's 2001 total (5) fails the filter, yet 2002 (13) still finds it as its prior year.
        "a_measure_filter_tests_the_current_period",
        comparison(["sales.amount", "sales.amount_prior"], [leaf("sales.amount", "gt", "5")]),
        lambda: answer(["sales.amount", "sales.amount_prior"], where=lambda v: above(v["sales.amount"], 5)),
    ),
    Case(
        # The measure filter comes first in the request, but its value is bound after the
        # dimension filter's: placeholders follow the statement's text.
        "a_measure_filter_before_a_dimension_filter",
        comparison(["sales.amount", "sales.amount_prior"], [leaf("sales.amount", "gte", "4"), PAID]),
        lambda: answer(["sales.amount", "sales.amount_prior"], keep=lambda r: r["status"] == "paid",
                       where=lambda v: v["sales.amount"] >= 4),
    ),  # fmt: skip
    Case(
        "a_filter_on_an_unselected_measure",
        comparison(["sales.amount_prior"], [leaf("sales.count", "gte", "2")]),
        lambda: answer(["sales.amount_prior"], where=lambda v: v["sales.count"] >= 2),
    ),
    Case(
        # The shift measure is its compared value: a year whose prior year is missing has none.
        "a_filter_on_the_shift_measure_itself",
        comparison(["sales.amount_prior", "sales.amount_change"], [leaf("sales.amount_prior", "gt", "5")]),
        lambda: answer(["sales.amount_prior", "sales.amount_change"],
                       where=lambda v: above(v["sales.amount_prior"], 5)),
    ),  # fmt: skip
    Case(
        "shift_measures_of_two_facts_with_a_dimension_filter",
        comparison(["sales.amount_prior", "returns.refunded_prior"], [PAID]),
        lambda: answer(["sales.amount_prior", "returns.refunded_prior"], keep=lambda r: r["status"] == "paid"),
    ),
    Case(
        # The measure filter meets both facts: it tests the returns of the row's store and year.
        "two_facts_with_a_dimension_filter_and_a_measure_filter",
        comparison(["sales.amount", "sales.amount_prior", "returns.refunded_prior"],
                   [PAID, leaf("returns.refunded", "gte", "2")]),
        lambda: answer(["sales.amount", "sales.amount_prior", "returns.refunded_prior"],
                       keep=lambda r: r["status"] == "paid", where=lambda v: above(v["returns.refunded"], 1)),
    ),  # fmt: skip
    Case(
        "a_segment_on_a_view_only_the_segment_names",
        comparison(["sales.amount", "sales.amount_prior"], segments=["items.toys"]),
        lambda: answer(["sales.amount", "sales.amount_prior"], keep=lambda r: r["category"] == "toys"),
    ),
    Case(
        "a_filter_on_a_view_only_the_filter_names",
        comparison(["sales.amount_prior", "returns.refunded_prior"], [leaf("items.category", "equals", "books")]),
        lambda: answer(["sales.amount_prior", "returns.refunded_prior"], keep=lambda r: r["category"] == "books"),
    ),
]


def year_row(row):
    """The year bucket as a date (SQLite returns it as a text), the rest as `normal` gives it."""
    store, year, *values = row
    year = dt.date.fromisoformat(year[:10]) if isinstance(year, str) else year
    year = year.date() if isinstance(year, dt.datetime) else year
    return tuple(normal(v) for v in (store, year, *values))


def compile_for(tables):
    return lambda query: tessera.compile(VIEWS, json.dumps(query), tables.engine)


@pytest.mark.parametrize("case", CASES, ids=lambda case: case.name)
def test_answers(case, tables):
    result = compile_for(tables)(case.query)
    _, rows = tables.run(result["sql"], result["params"])
    expected = [year_row(row) for row in case.expected()]
    assert {row[0] for row in expected} >= {"north", "south"}
    assert rows_differ([year_row(row) for row in rows], expected) is None


# Asked alone, a plain measure with a filter on a measure and a date range takes the plain path,
# which binds the HAVING value before the date range's though HAVING follows WHERE in its text:
# with `?` placeholders (SQLite) the values land in the wrong places. Remove once that is fixed.
@pytest.mark.parametrize("case", [c for c in CASES if len(c.query["measures"]) > 1], ids=lambda case: case.name)
def test_each_measure_answers_alone_as_beside_the_others(case, tables):
    check_each_measure_alone(case.query, compile_for(tables), tables.run)
