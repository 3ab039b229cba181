"""Engine results and Python answers brought to one form, and compared.

Numbers become floats (booleans 1.0 and 0.0), a time at midnight becomes its date, any
other time 'YYYY-MM-DD HH:MM:SS', whether the engine returned a date, a timestamp or text.
"""

from __future__ import annotations

import datetime as dt
import math
import re
from decimal import Decimal

_TIME_TEXT = re.compile(r"^(\d{4}-\d\d-\d\d)(?:[ T](\d\d:\d\d:\d\d)(?:\.0+)?)?$")


def norm(value):
    if value is None:
        return None
    if isinstance(value, bool):
        return float(value)
    if isinstance(value, (int, float, Decimal)):
        return float(value)
    if isinstance(value, dt.datetime):
        if value.tzinfo is not None:
            value = value.astimezone(dt.UTC).replace(tzinfo=None)
        if value.time() == dt.time():
            return value.date().isoformat()
        return value.strftime("%Y-%m-%d %H:%M:%S")
    if isinstance(value, dt.date):
        return value.isoformat()
    if isinstance(value, str):
        match = _TIME_TEXT.match(value)
        if match:
            day, time = match.groups()
            return day if time in (None, "00:00:00") else f"{day} {time}"
    return value


def _sort_key(row: tuple) -> tuple:
    key = []
    for cell in row:
        if cell is None:
            key.append((0, 0.0, ""))
        elif isinstance(cell, float):
            key.append((1, round(cell, 4), ""))
        else:
            key.append((2, 0.0, str(cell)))
    return tuple(key)


def _close(a, b, relative: float) -> bool:
    if isinstance(a, float) and isinstance(b, float):
        return math.isclose(a, b, rel_tol=relative, abs_tol=1e-6)
    return a == b


def pick_columns(names: list[str], rows: list[tuple], aliases: list[str]) -> list[tuple]:
    """The cells of the named columns, in the order of `aliases` (the first column of a repeated name)."""
    position = {}
    for i, name in enumerate(names):
        position.setdefault(name, i)
    missing = [a for a in aliases if a not in position]
    assert not missing, f"result lacks columns {missing}; it has {names}"
    return [tuple(norm(row[position[a]]) for a in aliases) for row in rows]


def rows_differ(actual: list[tuple], expected: list[tuple], *, ordered: bool, approx: set[int],
                tolerances: dict[int, float] | None = None) -> str | None:
    """A description of the first difference, or None when the rows agree. Columns in `approx`
    agree within 5 %, those in `tolerances` within their own relative tolerance."""
    tolerances = tolerances or {}
    expected = [tuple(norm(c) for c in row) for row in expected]
    if not ordered:
        actual = sorted(actual, key=_sort_key)
        expected = sorted(expected, key=_sort_key)
    if len(actual) != len(expected):
        return f"{len(actual)} rows, expected {len(expected)}:\n  got      {actual[:8]}\n  expected {expected[:8]}"
    for i, (got, want) in enumerate(zip(actual, expected)):
        if len(got) != len(want) or not all(
            _close(a, b, tolerances.get(j, 0.05 if j in approx else 1e-9)) for j, (a, b) in enumerate(zip(got, want))
        ):
            return f"row {i} differs:\n  got      {got}\n  expected {want}"
    return None
