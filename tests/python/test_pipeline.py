"""The compile pipeline: stage order, induced measures, the final reference check, renaming."""

import json

import pytest

import tessera

from conftest import compile_error, fixture_text

ORDERS = fixture_text("induced_orders.view.yml")
REFUNDS = fixture_text("induced_refunds.view.yml")
CUSTOMERS = fixture_text("induced_customers.view.yml")


def compile_query(views, query, dialect="postgres"):
    return tessera.compile(views, json.dumps(query), dialect)


error_of = compile_error


@pytest.mark.parametrize(
    "views, query, dialect, expected_start",
    [
        (["name: [", ORDERS], "{}", "nope", "Failed to parse view YAML from <view_0>: "),
        ([ORDERS], "not json", "nope", "Unknown dialect: nope"),
        (["name: a"], "not json", "postgres", "Schema error: [a] View must have either 'table' or 'sql'"),
        ([ORDERS], "not json", "postgres", "Invalid query JSON: "),
    ],
)
def test_stages_fail_in_order(views, query, dialect, expected_start):
    assert error_of(views, query, dialect).startswith(expected_start)


def test_empty_optional_lists_behave_like_none():
    query = {"measures": ["orders.total"]}
    with_none = compile_query([ORDERS], query)
    assert tessera.compile([ORDERS], json.dumps(query), "postgres", [], [], []) == with_none


def test_induced_measure_with_one_source_keeps_the_requested_name(capfd):
    result = compile_query([ORDERS, CUSTOMERS], {"measures": ["customers.total"], "dimensions": ["customers.name"]})
    assert result["columns"][1] == {"alias": "orders__total", "kind": "Measure", "member": "customers.total"}
    assert 'SUM("orders"."amount") AS "orders__total"' in result["sql"]


def test_same_resolved_measure_twice_gets_the_requested_names_in_order(capfd):
    result = compile_query([ORDERS, CUSTOMERS], {"measures": ["customers.total", "orders.total"]})
    assert [c["member"] for c in result["columns"]] == ["customers.total", "orders.total"]


def test_ambiguous_induced_measures(capfd):
    views = [ORDERS, REFUNDS, CUSTOMERS]
    assert error_of(views, {"measures": ["customers.total"]}) == (
        "Query error: Induced measure 'customers.total' is ambiguous: reachable from [\"orders\", \"refunds\"]. "
        "Disambiguate by qualifying the measure with its source view (e.g. 'orders.total') or by setting "
        "`through:` to a source view name or an entity in the desired path."
    )
    assert error_of(views, {"measures": ["customers.total"], "through": ["customer"]}) == (
        "Query error: Induced measure 'customers.total' is still ambiguous after applying `through: [\"customer\"]`: "
        "[\"orders\", \"refunds\"] all match. Tighten the hint or qualify the measure with a source view."
    )
    result = compile_query(views, {"measures": ["customers.total"], "through": ["refunds"]})
    assert result["columns"][0]["member"] == "customers.total"
    assert result["columns"][0]["alias"] == "refunds__total"


def test_order_by_the_requested_induced_name_is_not_projected(capfd):
    views = [ORDERS, CUSTOMERS]
    assert error_of(views, {"measures": ["customers.total"], "order": [{"id": "customers.total"}]}) == (
        "Query error: order field 'customers.total' is not projected by this query; 'customers.total' is induced "
        "from 'orders.total', whose name its column keeps: order by 'orders.total'"
    )
    assert compile_query(views, {"measures": ["customers.total"], "order": [{"id": "orders.total"}]})


@pytest.mark.parametrize("measure", ["a.b.c", "total"])
def test_measures_without_two_parts_pass_through_unchanged(measure):
    assert "Invalid member path" in error_of([ORDERS], {"measures": [measure]})


def test_variables_stay_and_unresolved_references_fail():
    sql = compile_query([ORDERS], {"measures": ["orders.note"]})["sql"]
    assert 'SUM({{variables.region}} + amount) AS "orders__note"' in sql
    assert error_of([ORDERS], {"dimensions": ["orders.broken"]}) == (
        "SQL generation error: unresolved reference `{{ nowhere.amount }}` left in compiled SQL: a measure or "
        "dimension `expr` used a reference tessera could not resolve. Reference raw columns directly, or use "
        "`{{ entity.field }}` with unquoted identifiers (`{{ variables.X }}` is the only placeholder preserved in "
        "output SQL)."
    )
