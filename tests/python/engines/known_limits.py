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

    def covers(self, stage: str, dialect: str, case: str) -> bool:
        return self.stage == stage and dialect in self.dialects and case in self.cases


def _limit(dialects, cases, stage, reason) -> Limit:
    return Limit(frozenset(dialects), frozenset(cases), stage, reason)


LIMITS: list[Limit] = [
    # Differences of the engine that runs the SQL, not of the statement: no statement is known
    # that its target rejects or reads differently.
    _limit(
        {"mysql", "domo"}, {"motif_anomaly", "motif_anomaly_by_channel"}, "run",
        "MariaDB, standing in, returns STDDEV and STDDEV_POP over integers as a window function with four decimals "
        "(2.6615 for 2.66145...), so z-scores differ in the fifth digit",
    ),
    _limit(
        {"redshift"}, {"filtered_custom_and_approximate_measures"}, "run",
        "APPROXIMATE COUNT(DISTINCT ...) is Redshift's own syntax; PostgreSQL, standing in, has no such form",
    ),
    _limit(
        {"clickhouse"}, {"number_measure_over_a_left_join", "shift_inside_a_number_measure"}, "run",
        "the view divides Decimal(10, 2) sums: ClickHouse keeps the dividend's scale (113.52 for 113.5245); the "
        "statement is right, the model would need a float cast for ClickHouse",
    ),
]  # fmt: skip


def limit_for(stage: str, dialect: str, case: str) -> Limit | None:
    return next((lim for lim in LIMITS if lim.covers(stage, dialect, case)), None)


def check(stage: str, dialect: str, case: str, attempt: Callable[[], None]) -> None:
    """Runs `attempt`; a listed case must fail (reported as xfail), any other must pass."""
    limit = limit_for(stage, dialect, case)
    if limit is None:
        attempt()
        return
    try:
        attempt()
    except Exception:  # noqa: BLE001 - whatever the engine or parser raises, or a wrong answer
        pytest.xfail(limit.reason)
    pytest.fail(f"{case} on {dialect} is listed as a known {stage} failure but now passes; remove it from LIMITS")
