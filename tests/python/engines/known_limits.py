"""The one table of statements that are known not to parse or not to run on their target.

Each entry names the dialects, the cases of `cases.py`, the
stage ("parse": sqlglot under the dialect's grammar; "qualify": sqlglot's column qualification
against the shop's tables; "run": the real engine, or the engine standing in for the dialect) and
the reason. The tests expect exactly these to fail: an entry
that starts to pass fails the suite, so the table cannot go stale. docs/dialect-notes.md
explains each finding.
"""

from __future__ import annotations

import dataclasses
import importlib
import re
from collections.abc import Callable

import pytest

ALL_DIALECTS = frozenset(
    {"postgres", "mysql", "bigquery", "snowflake", "duckdb", "clickhouse", "databricks", "redshift", "sqlite",
     "domo", "presto"}
)  # fmt: skip

@dataclasses.dataclass(frozen=True)
class Limit:
    dialects: frozenset[str]
    cases: frozenset[str]
    stage: str
    reason: str
    # The failure itself: its exception type and a pattern its message matches. Anything else that
    # fails is a fault, even on a listed case.
    raises: type[BaseException]
    match: str

    def covers(self, stage: str, dialect: str, case: str) -> bool:
        return self.stage == stage and dialect in self.dialects and case in self.cases


def _limit(dialects, cases, stage, reason, raises, match) -> Limit:
    return Limit(frozenset(dialects), frozenset(cases), stage, reason, raises, match)


def _engine_error(name: str) -> type[BaseException]:
    """An engine client's error class, when its package is installed (the servers' suite needs it)."""
    module, _, attribute = name.rpartition(".")
    try:
        found: type[BaseException] = getattr(importlib.import_module(module), attribute)
        return found
    except ImportError:
        return Exception


LIMITS: list[Limit] = [
    # Differences of the engine that runs the SQL, not of the statement: no statement is known
    # that its target rejects or reads differently.
    _limit(
        {"redshift"}, {"approximate_distinct_count"}, "run",
        "APPROXIMATE COUNT(DISTINCT ...) is Redshift's own syntax; PostgreSQL, standing in, has no such form",
        _engine_error("psycopg.errors.SyntaxError"), r'syntax error at or near "\("',
    ),
    _limit(
        {"clickhouse"}, {"number_measure_over_a_left_join", "shift_inside_a_number_measure"}, "run",
        "the view divides Decimal(10, 2) sums: ClickHouse keeps the dividend's scale (113.52 for 113.5245); the "
        "statement is right, the model would need a float cast for ClickHouse",
        AssertionError, r"row \d+ differs",
    ),
]  # fmt: skip


@dataclasses.dataclass(frozen=True)
class Tolerance:
    """Columns that an engine computes to fewer digits: compared within `relative` there."""

    dialects: frozenset[str]
    cases: frozenset[str]
    aliases: tuple[str, ...]
    relative: float
    reason: str


TOLERANCES: list[Tolerance] = [
    Tolerance(
        frozenset({"mysql", "domo"}), frozenset({"motif_anomaly", "motif_anomaly_by_channel"}),
        ("mean_value", "stddev_value", "z_score"), 1e-3,
        "MariaDB, standing in, returns STDDEV and STDDEV_POP over integers as a window function with four decimals "
        "(2.6615 for 2.66145...), so means and z-scores differ in the fifth digit",
    ),
]  # fmt: skip


def tolerance_for(dialect: str, case: str) -> Tolerance | None:
    return next((t for t in TOLERANCES if dialect in t.dialects and case in t.cases), None)


def limit_for(stage: str, dialect: str, case: str) -> Limit | None:
    return next((lim for lim in LIMITS if lim.covers(stage, dialect, case)), None)


def check(stage: str, dialect: str, case: str, attempt: Callable[[], None]) -> None:
    """Runs `attempt`; a listed case must fail as listed (reported as xfail), any other must pass."""
    limit = limit_for(stage, dialect, case)
    if limit is None:
        attempt()
        return
    try:
        attempt()
    except limit.raises as error:
        if not re.search(limit.match, str(error)):
            raise
        pytest.xfail(limit.reason)
    pytest.fail(f"{case} on {dialect} is listed as a known {stage} failure but now passes; remove it from LIMITS")
