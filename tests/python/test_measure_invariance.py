"""Each measure of a query answers alone as it does beside the others (see invariance.py).

Applied to every query with two or more measures of the fact-answer cases (their warehouse and
rows) and of the TPC-H benchmark shapes (the bench/tpch model over the few rows of
tpch_tables.py), on DuckDB, SQLite and PostgreSQL.
"""

from __future__ import annotations

import json
import pathlib
import sys

import pytest

import tessera

from invariance import Answer, check_each_measure_alone, rows_differ
from test_fact_answers import CASES, VIEWS, tables  # noqa: F401
from tpch_tables import tpch_tables  # noqa: F401

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
from sql_bench import MODEL_DIR, SHAPES  # noqa: E402

TPCH_VIEWS = [path.read_text(encoding="utf-8") for path in sorted(MODEL_DIR.glob("*.view.yml"))]


def _answer(*rows):
    return Answer("", [], ["k"], {"m.x": "m__x"}, [{"k": k, "m__x": v} for k, v in rows])


# (whole rows, alone rows, limited, ungrouped, differing keys)
COMPARISONS = [
    ([("a", 1.0), ("b", None)], [("a", 1.0), ("b", None)], False, False, []),
    ([("a", 1.0), ("b", 2.0)], [("a", 1.0), ("b", 3.0)], False, False, ["b"]),
    ([("a", 1.0)], [("a", 1.0), ("b", None)], False, False, ["b"]),
    ([("a", 1.0), ("b", None)], [("a", 1.0)], False, False, []),
    ([("a", 1.0), ("b", 0.0)], [("a", 1.0)], False, False, ["b"]),
    ([("a", 1.0), ("a", 1.0)], [("a", 1.0)], False, False, ["a"]),
    ([("a", 1.0), ("b", 5.0)], [("a", 1.0), ("c", 2.0)], True, False, []),
    ([("a", 1.0), ("b", 5.0)], [("b", 4.0), ("c", 2.0)], True, False, ["b"]),
    ([("a", 1.0), ("a", 2.0)], [("a", 2.0), ("a", 1.0)], False, True, []),
    ([("a", 1.0), ("a", 1.0)], [("a", 1.0)], False, True, ["a"]),
    ([("a", 1.0), ("b", None)], [("a", 1.0)], False, True, ["b"]),
]


@pytest.mark.parametrize("whole, single, limited, ungrouped, differing", COMPARISONS)
def test_the_comparison_finds_each_kind_of_difference(whole, single, limited, ungrouped, differing):
    lines = rows_differ(_answer(*whole), _answer(*single), "m.x", limited=limited, ungrouped=ungrouped)
    assert [line.split(":")[0] for line in lines] == [str((k,)) for k in differing]


def compiler(views, dialect):
    return lambda query: tessera.compile(views, json.dumps(query), dialect)


@pytest.mark.parametrize("case", [c for c in CASES if len(c.query.get("measures", [])) > 1], ids=lambda c: c.name)
def test_fact_answers_each_measure_alone(case, tables):  # noqa: F811
    check_each_measure_alone(case.query, compiler(VIEWS, tables.engine), tables.run)


@pytest.mark.parametrize("shape", [s for s in SHAPES if len(s.query.get("measures", [])) > 1], ids=lambda s: s.name)
def test_tpch_shapes_each_measure_alone(shape, tpch_tables):  # noqa: F811
    check_each_measure_alone(shape.query, compiler(TPCH_VIEWS, tpch_tables.engine), tpch_tables.run)
