"""Hostile texts: every size an input can grow stops at a limit with a clear error (README, Safety),
and runs long enough to make a backtracking search give up must still get their answer."""

import json

import pytest

import tessera

from conftest import compile_error, fixture_text
from test_multi_fact import linked_view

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


def with_motif_param(motif, param, value):
    query = {
        "time_dimensions": [{"dimension": "orders.created_at", "granularity": "month"}],
        "measures": ["orders.revenue"],
        "motif": motif,
        "motif_params": {param: value},
    }
    return tessera.compile(MOTIF_VIEWS, json.dumps(query), "postgres")


def windowed(value):
    return with_motif_param("moving_average", "window", value)


@pytest.mark.parametrize("value", ["-" + "1" * 100_000 + ".5e-3", "+" + "9" * 100_000])
def test_long_numbers_are_safe_literals(value):
    assert f"/ s.stddev_value) > {value} THEN" in with_motif_param("anomaly", "threshold", value)["sql"]


def test_long_windows_get_an_answer():
    plain = "1" * 100_000 + ".5"
    assert f"ROWS BETWEEN {plain} PRECEDING" in windowed(plain)["sql"]
    signed = "+" + "9" * 100_000
    with pytest.raises(ValueError) as info:
        windowed(signed)
    assert str(info.value) == (
        "Query error: Motif param 'window' must be a plain number of rows (digits, optionally with a decimal part), "
        f"got '{signed}'"
    )


@pytest.mark.parametrize("value", ["-" + "1" * 100_000 + "-", "-" + "1" * 100_000 + "e", "-." + "1" * 100_000 + "."])
def test_long_almost_numbers_are_unsafe_literals(value):
    with pytest.raises(ValueError) as info:
        windowed(value)
    assert str(info.value) == (
        f"Query error: Motif param 'window' has unsafe value '{value}' — only numbers and identifiers are allowed"
    )


# The nesting limit counts every sequence and mapping from the document's root down, aliases
# included. Keys that no record reads are still read as YAML, so `x` can hold anything.
YAML_DEPTH = 128


def nested(lists):
    return "name: v\ntable: t\nx: " + "[" * lists + "]" * lists + "\n"


def anchored_nesting(lists):
    """Nesting reached through an alias: an anchored half nested inside the other half, in a mapping."""
    half = lists // 2
    inner = "[" * half + "]" * half
    return f"name: v\ntable: t\nx: {{a: &a {inner}, deep: {'[' * (lists - half)}*a{']' * (lists - half)}}}\n"


def test_yaml_nesting_up_to_the_limit_is_read():
    assert tessera.validate([nested(YAML_DEPTH - 1)]) is True
    assert tessera.validate([anchored_nesting(YAML_DEPTH - 2)]) is True


# A call that reads one text of each YAML kind, and the kind its messages name.
EVERY_YAML_TEXT = [
    (lambda text: tessera.validate([text]), "view"),
    (lambda text: tessera.validate([view_with()], [text]), "topic"),
    (lambda text: tessera.catalog_list([view_with()], motifs_yaml=[text]), "motif"),
    (lambda text: tessera.catalog_list([view_with()], queries_yaml=[text]), "query"),
]


@pytest.mark.parametrize("call, kind", EVERY_YAML_TEXT)
@pytest.mark.parametrize(
    "text, error",
    [
        (nested(YAML_DEPTH), "recursion limit exceeded at line 3 column 131"),
        (anchored_nesting(YAML_DEPTH - 1), "recursion limit exceeded at line 3 column 209"),
        ("name: v\nx: " + "{a: " * 100_000, "recursion limit exceeded at line 2 column 512"),
    ],
    ids=["one level too deep", "too deep through an alias", "unclosed"],
)
def test_every_yaml_text_refuses_nesting_past_the_limit(call, kind, text, error):
    with pytest.raises(ValueError) as info:
        call(text)
    assert str(info.value) == f"Failed to parse {kind} YAML from <{kind}_0>: {error}"


def alias_bomb(levels):
    """Ten aliases of the level below on every level: 10**levels scalars from a few hundred bytes."""
    lines = ["a0: &a0 [x, x, x, x, x, x, x, x, x, x]"]
    lines += [f"a{i}: &a{i} [" + ", ".join([f"*a{i - 1}"] * 10) + "]" for i in range(1, levels + 1)]
    return "name: v\ntable: t\nx:\n" + "".join(f"  {line}\n" for line in lines)


def test_aliases_that_repeat_a_little_are_read():
    assert tessera.validate([alias_bomb(2)]) is True


@pytest.mark.parametrize("call, kind", EVERY_YAML_TEXT)
def test_every_yaml_text_refuses_an_alias_bomb(call, kind):
    with pytest.raises(ValueError) as info:
        call(alias_bomb(9))
    assert str(info.value).startswith(f"Failed to parse {kind} YAML from <{kind}_0>: repetition limit exceeded at line ")


def unresolved(reference):
    return (
        f"SQL generation error: unresolved reference `{{{{ {reference} }}}}` left in compiled SQL: a measure or "
        "dimension `expr` used a reference tessera could not resolve. Reference raw columns directly, or use "
        "`{{ entity.field }}` with unquoted identifiers (`{{ variables.X }}` is the only placeholder preserved in "
        "output SQL)."
    )


# Members whose templates never end: expansion stops at 64 levels or 4 MiB of substituted SQL, and
# the reference left over is reported.
ENDLESS_VIEW = """
name: orders
table: analytics.orders
dimensions:
  - {name: loop, type: string, expr: "{{ orders.loop }}"}
  - {name: twice, type: string, expr: "{{ orders.twice }} || {{ orders.twice }}"}
  - {name: ping, type: string, expr: "{{ orders.pong }}"}
  - {name: pong, type: string, expr: "{{ orders.ping }}"}
measures:
  - {name: grows, type: number, expr: "{{ orders.grows }} + {{ orders.grows }}"}
  - {name: over_loop, type: sum, expr: "{{ orders.loop }}"}
"""


@pytest.mark.parametrize(
    "query, reference",
    [
        ({"dimensions": ["orders.loop"]}, "orders.loop"),
        ({"dimensions": ["orders.twice"]}, "orders.twice"),
        ({"dimensions": ["orders.ping"]}, "orders.pong"),
        ({"measures": ["orders.grows"]}, "orders.grows"),
        ({"measures": ["orders.over_loop"]}, "orders.loop"),
    ],
    ids=["itself", "itself twice", "two in a ring", "measure twice", "measure over a loop"],
)
def test_templates_that_never_end_are_unresolved_references(query, reference):
    assert compile_error([ENDLESS_VIEW], query) == unresolved(reference)


def test_sixty_four_levels_of_templates_are_written_out():
    dims = [f"  - {{name: d{i}, type: string, expr: \"{{{{ orders.d{i + 1} }}}}\"}}" for i in range(63)]
    dims.append("  - {name: d63, type: string, expr: status}")
    view = "name: orders\ntable: analytics.orders\ndimensions:\n" + "\n".join(dims) + "\n"
    sql = tessera.compile([view], json.dumps({"dimensions": ["orders.d0"]}), "postgres")["sql"]
    assert "(" * 63 + '"orders"."status"' + ")" * 63 + ' AS "orders__d0"' in sql


def test_sixty_five_levels_of_templates_are_unresolved():
    dims = [f"  - {{name: d{i}, type: string, expr: \"{{{{ orders.d{i + 1} }}}}\"}}" for i in range(65)]
    dims.append("  - {name: d65, type: string, expr: status}")
    view = "name: orders\ntable: analytics.orders\ndimensions:\n" + "\n".join(dims) + "\n"
    assert compile_error([view], {"dimensions": ["orders.d0"]}) == unresolved("orders.d65")


# Texts and models have no fixed size cap: what grows with them is linear (bench/ measures it), and
# these sizes pin that nothing breaks on the way.
def test_a_thousand_views_in_one_call():
    views = [
        f"name: v{i}\ntable: t{i}\ndimensions:\n  - {{name: d, type: string, expr: d}}\n"
        "measures:\n  - {name: n, type: count}\n"
        for i in range(1000)
    ]
    assert tessera.validate(views) is True
    assert sum(entry["kind"] == "view" for entry in tessera.catalog_list(views)) == 1000
    query = json.dumps({"dimensions": ["v999.d"], "measures": ["v999.n"]})
    assert 'FROM\n  t999 AS "v999"' in tessera.compile(views, query, "postgres")["sql"]


@pytest.mark.parametrize(
    "query, message",
    [
        (
            {"dimensions": ["orders." + "x" * 1_000_000]},
            "Query error: Dimension '" + "x" * 1_000_000 + "' not found in view 'orders'",
        ),
        (
            {"dimensions": ["orders.status"], "filters": [{"member": "orders.status", "operator": "equals", "values": ["v" * 1_000_000]}]},
            None,
        ),
    ],
    ids=["long name", "long value"],
)
def test_megabyte_request_texts(query, message):
    if message is None:
        assert tessera.compile([view_with()], json.dumps(query), "postgres")["params"] == ["v" * 1_000_000]
    else:
        assert compile_error([view_with()], query) == message


def ladder_of_views(width, depth):
    """Customers reach nations through `depth` layers of `width` views, each joined to every view of
    the next layer: the first layer refers to customers, so every one of the width**depth equally
    short routes passes a bridge."""
    layers = [[f"l{i}x{j}" for j in range(width)] for i in range(depth)]
    views = [
        linked_view("c_customers", "customer") + "\nmeasures:\n  - {name: count, type: count}",
        linked_view("d_nations", "nation"),
    ]
    for i, layer in enumerate(layers):
        foreign = layers[i + 1] if i + 1 < depth else ["nation"]
        views += [linked_view(f"v_{entity}", entity, (["customer"] if i == 0 else []) + foreign) for entity in layer]
    return views


def test_a_bridge_chosen_among_sixty_five_thousand_routes_ends_with_the_first_by_name():
    query = {"measures": ["c_customers.count"], "dimensions": ["d_nations.label"]}
    sql = tessera.compile(ladder_of_views(4, 8), json.dumps(query), "postgres")["sql"]
    assert all(f'"v_l{i}x0"' in sql and f'"v_l{i}x1"' not in sql for i in range(8))
