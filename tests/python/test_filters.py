"""Filters: every operator's SQL and bound values, groups, placement and the boolean rule."""

import json

import pytest

import tessera

from conftest import fixture_text

EVENTS = [fixture_text("events.view.yml")]
K = '"events"."kind"'
AT = '"events"."happened_at"'
ON = '"events"."happened_on"'


def where_of(filters, dialect="postgres"):
    result = tessera.compile(EVENTS, json.dumps({"measures": ["events.count"], "filters": filters}), dialect)
    sql = result["sql"]
    assert "\nWHERE\n  " in sql, sql
    return sql.split("\nWHERE\n  ")[1].split("\nLIMIT")[0], result["params"]


def leaf(member, operator, *values):
    return {"member": member, "operator": operator, "values": list(values)}


@pytest.mark.parametrize(
    "filt, sql, params",
    [
        (leaf("events.kind", "equals", "a"), f"{K} = $1", ["a"]),
        (leaf("events.kind", "equals", "a", "b"), f"{K} IN ($1, $2)", ["a", "b"]),
        # No engine but a few accepts "IN ()": membership in nothing is a constant.
        (leaf("events.kind", "equals"), "1 = 0", []),
        (leaf("events.kind", "notEquals"), "1 = 1", []),
        (leaf("events.kind", "notEquals", "a"), f"{K} <> $1", ["a"]),
        (leaf("events.kind", "notEquals", "a", "b"), f"{K} NOT IN ($1, $2)", ["a", "b"]),
        (leaf("events.kind", "contains", "a", "b"), f"({K} LIKE $1 OR {K} LIKE $2)", ["%a%", "%b%"]),
        (leaf("events.kind", "notContains", "a", "b"), f"({K} NOT LIKE $1 AND {K} NOT LIKE $2)", ["%a%", "%b%"]),
        (leaf("events.kind", "startsWith", "a"), f"({K} LIKE $1)", ["a%"]),
        (leaf("events.kind", "notStartsWith", "a"), f"({K} NOT LIKE $1)", ["a%"]),
        (leaf("events.kind", "endsWith", "a"), f"({K} LIKE $1)", ["%a"]),
        (leaf("events.kind", "notEndsWith", "a"), f"({K} NOT LIKE $1)", ["%a"]),
        (leaf("events.kind", "contains"), "()", []),
        (leaf("events.size", "gt", "1", "2"), '"events"."size" > $1', ["1"]),
        (leaf("events.size", "gte", "1"), '"events"."size" >= $1', ["1"]),
        (leaf("events.size", "lt", "1"), '"events"."size" < $1', ["1"]),
        (leaf("events.size", "lte", "1"), '"events"."size" <= $1', ["1"]),
        (leaf("events.kind", "set"), f"{K} IS NOT NULL", []),
        (leaf("events.kind", "notSet", "ignored"), f"{K} IS NULL", []),
        (leaf("events.happened_on", "inDateRange", "2024-01-01", "2024-01-31"), f"{ON} >= $1 AND {ON} <= $2", ["2024-01-01", "2024-01-31"]),
        (leaf("events.happened_on", "notInDateRange", "2024-01-01", "2024-01-31"), f"({ON} < $1 OR {ON} > $2)", ["2024-01-01", "2024-01-31"]),
        (leaf("events.happened_on", "beforeDate", "2024-01-01"), f"{ON} < $1", ["2024-01-01"]),
        (leaf("events.happened_on", "beforeOrOnDate", "2024-01-01"), f"{ON} <= $1", ["2024-01-01"]),
        (leaf("events.happened_on", "afterDate", "2024-01-01"), f"{ON} > $1", ["2024-01-01"]),
        (leaf("events.happened_on", "afterOrOnDate", "2024-01-01"), f"{ON} >= $1", ["2024-01-01"]),
        (leaf("events.happened_on", "onTheDate", "2024-02-28"), f"{ON} >= $1 AND {ON} < $2", ["2024-02-28", "2024-02-29"]),
        (leaf("events.happened_on", "onTheDate", "2024-12-31"), f"{ON} >= $1 AND {ON} < $2", ["2024-12-31", "2025-01-01"]),
        (leaf("events.happened_on", "onTheDate", "2024-02-30"), f"{ON} >= $1 AND {ON} < $2", ["2024-02-30", "2024-02-30"]),
        # A calendar date against timestamps stands for the whole day.
        (leaf("events.happened_at", "inDateRange", "2024-01-01", "2024-01-31"), f"{AT} >= $1 AND {AT} < $2", ["2024-01-01", "2024-02-01"]),
        (leaf("events.happened_at", "notInDateRange", "2024-01-01", "2024-01-31"), f"({AT} < $1 OR {AT} >= $2)", ["2024-01-01", "2024-02-01"]),
        (leaf("events.happened_at", "beforeOrOnDate", "2024-01-31"), f"{AT} < $1", ["2024-02-01"]),
        (leaf("events.happened_at", "afterDate", "2024-01-31"), f"{AT} >= $1", ["2024-02-01"]),
        (leaf("events.happened_at", "beforeDate", "2024-01-31"), f"{AT} < $1", ["2024-01-31"]),
        (leaf("events.happened_at", "afterOrOnDate", "2024-01-31"), f"{AT} >= $1", ["2024-01-31"]),
        # Values that carry a time keep their own meaning.
        (leaf("events.happened_at", "beforeOrOnDate", "2024-01-31 12:00:00"), f"{AT} <= $1", ["2024-01-31 12:00:00"]),
        (leaf("events.happened_at", "inDateRange", "2024-01-01", "2024-01-31T10:00"), f"{AT} >= $1 AND {AT} <= $2", ["2024-01-01", "2024-01-31T10:00"]),
        # An expression that is not a plain column is parenthesised.
        (leaf("events.label", "equals", "x"), '(lower("events"."kind")) = $1', ["x"]),
    ],
)
def test_operator_sql_and_bound_values(filt, sql, params):
    assert where_of([filt]) == (sql, params)


@pytest.mark.parametrize(
    "values, sql, params",
    [
        ([" TRUE "], '"events"."flagged" = true', []),
        (["0"], '"events"."flagged" = false', []),
        (["yes"], '"events"."flagged" = $1', ["yes"]),
        (["true", "false"], '"events"."flagged" IN ($1, $2)', ["true", "false"]),
    ],
)
def test_boolean_rule(values, sql, params):
    assert where_of([leaf("events.flagged", "equals", *values)]) == (sql, params)
    if len(values) == 1 and not params:
        assert where_of([leaf("events.flagged", "notEquals", *values)])[0] == sql.replace(" = ", " <> ")


def test_groups_nest_and_drop_empty_parts():
    a, b, c = leaf("events.kind", "equals", "a"), leaf("events.kind", "equals", "b"), leaf("events.size", "gt", "3")
    assert where_of([{"and": [{"or": [a, b]}, c]}]) == (f'(({K} = $1 OR {K} = $2) AND "events"."size" > $3)', ["a", "b", "3"])
    assert where_of([{"or": [{"and": []}, a]}]) == (f"{K} = $1", ["a"])
    # Only `and` is compiled when a record has both groups.
    assert where_of([{"and": [a], "or": [b]}]) == (f"{K} = $1", ["a"])


def test_empty_group_adds_no_condition():
    result = tessera.compile(EVENTS, json.dumps({"measures": ["events.count"], "filters": [{"and": []}]}), "postgres")
    assert "WHERE" not in result["sql"]


@pytest.mark.parametrize(
    "dialect, placeholders",
    [("bigquery", ["@p0", "@p1", "@p2"]), ("mysql", ["?", "?", "?"]), ("duckdb", ["$1", "$2", "$3"])],
)
def test_placeholder_styles(dialect, placeholders):
    sql, params = where_of([leaf("events.kind", "equals", "a", "b", "c")], dialect)
    assert sql.endswith("IN ({})".format(", ".join(placeholders)))
    assert params == ["a", "b", "c"]


def test_measure_filters_go_to_having():
    result = tessera.compile(
        EVENTS,
        json.dumps({"dimensions": ["events.kind"], "measures": ["events.count"],
                    "filters": [{"and": [leaf("events.total_size", "gt", "100"), leaf("events.count", "lt", "5")]}]}),
        "postgres",
    )
    assert result["sql"].endswith('HAVING\n  (SUM("events"."size") > $1 AND COUNT(*) < $2)\nLIMIT 10000')


@pytest.mark.parametrize(
    "filt, message",
    [
        ({"operator": "equals", "values": ["a"]}, "Query error: Filter must have a member"),
        ({"member": "events.kind"}, "Query error: Filter must have an operator"),
        (leaf("events.nope", "equals", "a"), "Query error: Filter member 'events.nope' not found"),
        (
            leaf("other.kind", "equals", "a"),
            "Query error: No valid join tree found; using 'events' as base view: no path of entities joins 'events' to "
            "'other'",
        ),
        (leaf("events.happened_on", "inDateRange", "2024-01-01"), "Query error: inDateRange requires exactly 2 values"),
        (leaf("events.happened_on", "notInDateRange"), "Query error: notInDateRange requires exactly 2 values"),
    ]
    + [
        (leaf("events.size", op), f"Query error: {op} requires 1 value, but the filter has none")
        for op in ["gt", "gte", "lt", "lte", "beforeDate", "beforeOrOnDate", "afterDate", "afterOrOnDate", "onTheDate"]
    ],
)
def test_filter_errors(filt, message):
    with pytest.raises(ValueError) as info:
        tessera.compile(EVENTS, json.dumps({"measures": ["events.count"], "filters": [filt]}), "postgres")
    assert str(info.value) == message
