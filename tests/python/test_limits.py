"""Hostile texts: runs long enough to make a backtracking search give up must still get their answer."""

import json

import pytest

import tessera

from conftest import compile_error, fixture_text

UNRESOLVED_NOPE = (
    "SQL generation error: unresolved reference `{{ nope }}` left in compiled SQL: a measure or dimension `expr` "
    "used a reference tessera could not resolve. Reference raw columns directly, or use `{{ entity.field }}` with "
    "unquoted identifiers (`{{ variables.X }}` is the only placeholder preserved in output SQL)."
)


def view_with(dimension_expr="status", measure_expr="amount"):
    # YAML reads JSON strings, so json.dumps quotes any text safely.
    return f"""
name: orders
table: analytics.orders
dimensions:
  - {{name: status, type: string, expr: {json.dumps(dimension_expr)}}}
measures:
  - {{name: revenue, type: sum, expr: {json.dumps(measure_expr)}}}
"""


def stray_open(blank, reference):
    """An unclosed "{{" and ten thousand blanks before a real placeholder."""
    return "{{" + blank * 10_000 + "{{ " + reference + " }}"


@pytest.mark.parametrize("blank", [" ", "\n", "\t \u3000"])
@pytest.mark.parametrize(
    "member, view",
    [
        ("orders.status", lambda expr: view_with(dimension_expr=expr)),
        ("orders.revenue", lambda expr: view_with(measure_expr=expr)),
    ],
)
def test_unresolved_reference_after_a_long_stray_open_fails(blank, member, view):
    kind = "dimensions" if member == "orders.status" else "measures"
    assert compile_error([view(stray_open(blank, "nope"))], {kind: [member]}) == UNRESOLVED_NOPE


def test_variable_after_a_long_stray_open_stays_in_the_sql():
    expr = stray_open(" ", "variables.region")
    query = json.dumps({"dimensions": ["orders.status"]})
    sql = tessera.compile([view_with(dimension_expr=expr)], query, "postgres")["sql"]
    assert '{{variables.region}} AS "orders__status"' in sql


MOTIF_VIEWS = [fixture_text("motif_orders.view.yml")]


def windowed(value):
    query = {
        "time_dimensions": [{"dimension": "orders.created_at", "granularity": "month"}],
        "measures": ["orders.revenue"],
        "motif": "moving_average",
        "motif_params": {"window": value},
    }
    return tessera.compile(MOTIF_VIEWS, json.dumps(query), "postgres")


@pytest.mark.parametrize("value", ["-" + "1" * 100_000 + ".5e-3", "+" + "9" * 100_000])
def test_long_numbers_are_safe_literals(value):
    assert f"ROWS BETWEEN {value} PRECEDING" in windowed(value)["sql"]


@pytest.mark.parametrize("value", ["-" + "1" * 100_000 + "-", "-" + "1" * 100_000 + "e", "-." + "1" * 100_000 + "."])
def test_long_almost_numbers_are_unsafe_literals(value):
    with pytest.raises(ValueError) as info:
        windowed(value)
    assert str(info.value) == (
        f"Query error: Motif param 'window' has unsafe value '{value}' — only numbers and identifiers are allowed"
    )
