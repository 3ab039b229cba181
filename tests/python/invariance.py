"""A measure means the same in every query: each measure of a query, asked alone, gives the same column.

`check_each_measure_alone(query, compile_query, run)` compiles and runs the whole query, then
each of its measures alone with the same dimensions, time dimensions, filters, segments,
`through`, timezone and `ungrouped`, and compares the two answers of every measure.
`compile_query` takes a query dict and returns the compile result; `run` takes (sql, params) and
returns (column names, rows).

Rows are keyed by their grouping columns: the result columns whose kind is neither Measure nor
MotifComputed, by alias. Numbers are compared as floats rounded to 6 places; NULL equals NULL.
In keys a time at midnight stands for its day (routes differ in returning a bucket as a date or
as a timestamp; the group is the same).

- Grouped queries: for every key the alone query returns, the whole query must have a row with
  that key and the same value of the measure. A row of the whole query whose key the alone query
  lacks belongs to another fact's group and must hold NULL for the measure. Values are compared
  per key as multisets, so a key repeated on one side and not on the other is a difference.
- Ungrouped queries (one row per source row): the rows of both, reduced to the grouping columns
  and the measure, must be the same multiset.
- `order`: entries naming another measure of the query are dropped from the alone query (it
  cannot order by a column it does not select); the others are kept.
- `limit` / `offset` given: the two results may keep different rows, so only the keys both
  results hold are compared (per key as multisets). Without them the default limit applies,
  which the small tables of the tests never reach, and every row is compared.
- Motifs: the motif (and its params) is kept when the alone query still compiles with it; if it
  does not (its `measure` param names another measure), the motif is dropped from both the
  alone and the whole query, together with the order entries naming its output columns, and
  those two are compared. Motif columns are never keys and never compared.
- Measure filters are kept: a filter on another measure makes that measure computed beside the
  alone one, and it still selects the same groups.
- Composite and shift measures are not special: a measure alone is just that one entry of
  `measures`, whatever it refers to.

A measure whose alone query does not compile, or whose statement fails on the engine, is a
difference too. Every difference of every measure is reported at once, with the query, the
measure, the differing rows and both statements.
"""

from __future__ import annotations

import collections
import copy
import dataclasses
import datetime as dt
import json
from collections.abc import Callable
from decimal import Decimal

import pytest

Compile = Callable[[dict], dict]
Run = Callable[[str, list], tuple[list[str], list[tuple]]]

NOT_KEYS = {"Measure", "MotifComputed"}


def normal(value):
    """Numbers as floats rounded to 6 places; NULL, texts, dates and the rest as they are."""
    if isinstance(value, (int, float, Decimal)) and not isinstance(value, bool):
        return round(float(value), 6)
    return value


def key_cell(value):
    """A grouping value as `normal` gives it; a time in UTC, and a time at midnight as its day.

    One route may return a bucket as DATE where another returns it as a TIMESTAMP at midnight
    (PostgreSQL's date_trunc of a date gives one with a time zone); both name the same group.
    """
    if isinstance(value, dt.datetime):
        if value.tzinfo is not None:
            value = value.astimezone(dt.UTC).replace(tzinfo=None)
        return value.date() if value.time() == dt.time() else value
    return normal(value)


def _sort_key(value):
    if isinstance(value, tuple):
        return tuple(_sort_key(v) for v in value)
    return (value is not None, str(value))


@dataclasses.dataclass
class Answer:
    sql: str
    params: list
    keys: list[str]  # aliases of the grouping columns, in result order
    measure_alias: dict[str, str]  # member -> alias of each measure column
    rows: list[dict]  # alias -> normal value


def answer(query: dict, compile_query: Compile, run: Run) -> Answer:
    result = compile_query(query)
    names, rows = run(result["sql"], result["params"])
    position = {}
    for i, name in enumerate(names):
        position.setdefault(name, i)
    columns = result["columns"]
    aliases = [c["alias"] for c in columns]
    keys = [c["alias"] for c in columns if c["kind"] not in NOT_KEYS]
    missing = [a for a in aliases if a not in position]
    if missing:
        raise AssertionError(f"the result lacks the columns {missing}; it has {names}\n{result['sql']}")
    return Answer(
        sql=result["sql"],
        params=list(result["params"]),
        keys=keys,
        measure_alias={c["member"]: c["alias"] for c in columns if c["kind"] == "Measure"},
        rows=[{a: (key_cell if a in keys else normal)(row[position[a]]) for a in aliases} for row in rows],
    )


def _order_id(entry) -> str:
    return entry[0] if isinstance(entry, list) else entry["id"]


def _members(query: dict) -> set[str]:
    """Every member the query selects; a time dimension by its name alone and with its granularity."""
    names = set(query.get("dimensions", [])) | set(query.get("measures", []))
    for t in query.get("time_dimensions", []):
        names.add(t["dimension"])
        if t.get("granularity"):
            names.add(f"{t['dimension']}.{t['granularity']}")
    return names


def without_motif(query: dict) -> dict:
    """The query without its motif, and without the order entries that name the motif's columns."""
    plain = {k: v for k, v in query.items() if k not in ("motif", "motif_params")}
    if "order" in plain:
        members = _members(query)
        plain["order"] = [e for e in plain["order"] if _order_id(e) in members]
    return plain


def alone(query: dict, measure: str) -> dict:
    """The query with `measure` as its only measure; order entries naming the others are dropped."""
    single = copy.deepcopy(query)
    single["measures"] = [measure]
    others = set(query.get("measures", [])) - {measure}
    if "order" in single:
        single["order"] = [e for e in single["order"] if _order_id(e) not in others]
    return single


def _limited(query: dict) -> bool:
    return query.get("limit") is not None or query.get("offset") is not None


def _values_by_key(ans: Answer, alias: str) -> dict[tuple, collections.Counter]:
    by_key: dict[tuple, collections.Counter] = collections.defaultdict(collections.Counter)
    for row in ans.rows:
        by_key[tuple(row[k] for k in ans.keys)][row[alias]] += 1
    return by_key


def _values(counter: collections.Counter | None) -> list:
    return sorted(counter.elements(), key=_sort_key) if counter else []


def rows_differ(whole: Answer, single: Answer, measure: str, *, limited: bool, ungrouped: bool) -> list[str]:
    """Lines describing each key whose values of `measure` differ; empty when the answers agree."""
    if whole.keys != single.keys:
        return [f"grouping columns differ: whole {whole.keys}, alone {single.keys}"]
    if measure not in whole.measure_alias or measure not in single.measure_alias:
        return [f"no measure column for {measure}: whole {whole.measure_alias}, alone {single.measure_alias}"]
    whole_values = _values_by_key(whole, whole.measure_alias[measure])
    single_values = _values_by_key(single, single.measure_alias[measure])
    if limited:
        keys = whole_values.keys() & single_values.keys()
    elif ungrouped:
        keys = whole_values.keys() | single_values.keys()
    else:
        keys = set(single_values)
    lines = []
    for key in sorted(keys, key=_sort_key):
        if whole_values.get(key) != single_values.get(key):
            lines.append(f"{key}: whole {_values(whole_values.get(key))}, alone {_values(single_values.get(key))}")
    if not limited and not ungrouped:
        for key in sorted(whole_values.keys() - single_values.keys(), key=_sort_key):
            if any(v is not None for v in whole_values[key]):
                lines.append(f"{key}: whole {_values(whole_values[key])}, alone has no such row (NULL expected)")
    return lines


def _statement(label: str, ans: Answer) -> str:
    return f"--- {label} SQL params={ans.params}\n{ans.sql}"


def measure_differences(
    query: dict, measure: str, whole: Answer | None, compile_query: Compile, run: Run
) -> str | None:
    """The report of one measure, or None when its alone answer agrees with the whole query's."""
    single_query = alone(query, measure)
    whole_query = query
    note = ""
    if "motif" in query:
        try:
            compile_query(single_query)
        except ValueError as error:
            note = f" (motif dropped from both: alone it does not compile: {error})"
            single_query = without_motif(single_query)
            whole_query = without_motif(query)
            whole = None
    if whole is None:
        try:
            whole = answer(whole_query, compile_query, run)
        except Exception as error:  # noqa: BLE001 - a compile or engine failure is the difference
            return f"measure {measure}{note}: the whole query without it fails: {type(error).__name__}: {error}"
    try:
        single = answer(single_query, compile_query, run)
    except Exception as error:  # noqa: BLE001
        return (f"measure {measure}{note}: alone it fails: {type(error).__name__}: {error}\n"
                f"  alone query: {json.dumps(single_query)}\n{_statement('whole', whole)}")  # fmt: skip
    lines = rows_differ(whole, single, measure, limited=_limited(query), ungrouped=bool(query.get("ungrouped")))
    if not lines:
        return None
    shown = "\n".join(f"  key {line}" for line in lines)
    keys = f"keys ({', '.join(whole.keys)})"
    return (f"measure {measure}{note}: {len(lines)} differing rows, {keys}\n{shown}\n"
            f"{_statement('whole', whole)}\n{_statement('alone', single)}")  # fmt: skip


def differences(query: dict, compile_query: Compile, run: Run) -> list[str]:
    """One report per measure of `query` whose alone answer differs from the whole query's."""
    whole = answer(query, compile_query, run)
    reports = []
    for measure in dict.fromkeys(query.get("measures", [])):
        report = measure_differences(query, measure, whole, compile_query, run)
        if report:
            reports.append(report)
    return reports


def check_each_measure_alone(query: dict, compile_query: Compile, run: Run) -> None:
    """Fails with every measure's differences when a measure alone answers otherwise than in `query`."""
    reports = differences(query, compile_query, run)
    if reports:
        pytest.fail(f"query {json.dumps(query)}\n" + "\n\n".join(reports), pytrace=False)
