"""The multi-fact dimension spine: fact views aggregated over their own joins, met on a spine."""

import json

import pytest

import tessera

from conftest import compile_error, fixture_text

VIEWS = [fixture_text(f"fan_{name}.view.yml") for name in ("customers", "orders", "items", "refunds")]
SHIPPING = [fixture_text("fan_shipments.view.yml"), fixture_text("fan_parcels.view.yml")]


def compile_query(query, dialect="postgres", views=VIEWS):
    return tessera.compile(views, json.dumps(query), dialect)


def error_of(query, views=VIEWS):
    return compile_error(views, query)


# Orders with a measure that reads the items repeating its rows.
ITEM_UNITS = [
    VIEWS[0],
    VIEWS[1].replace("segments:\n", '  - name: item_units\n    type: sum\n    expr: "{{ items.quantity }}"\nsegments:\n'),
    *VIEWS[2:],
]

REVENUE_AND_REFUNDS = {"measures": ["orders.revenue", "refunds.total"], "dimensions": ["customers.region"]}


def test_layout_of_two_fact_views_on_one_parent():
    result = compile_query(REVENUE_AND_REFUNDS)
    assert result["sql"] == (
        "WITH\n"
        "__measures_orders AS (\n"
        "  SELECT\n"
        '    "customers"."region" AS "customers__region",\n'
        '    SUM("orders"."amount") AS "orders__revenue"\n'
        "  FROM\n"
        '    orders AS "orders"\n'
        '  LEFT JOIN customers AS "customers" ON "orders"."customer_id" = "customers"."id"\n'
        "  GROUP BY\n"
        "    1\n"
        "),\n"
        "__measures_refunds AS (\n"
        "  SELECT\n"
        '    "customers"."region" AS "customers__region",\n'
        '    SUM("refunds"."amount") AS "refunds__total"\n'
        "  FROM\n"
        '    refunds AS "refunds"\n'
        '  LEFT JOIN customers AS "customers" ON "refunds"."customer_id" = "customers"."id"\n'
        "  GROUP BY\n"
        "    1\n"
        "),\n"
        "__dim_spine AS (\n"
        "  SELECT\n"
        '    "customers__region"\n'
        "  FROM\n"
        "    __measures_orders\n"
        "  UNION\n"
        "  SELECT\n"
        '    "customers__region"\n'
        "  FROM\n"
        "    __measures_refunds\n"
        ")\n"
        "SELECT\n"
        '  __dim_spine."customers__region" AS "customers__region",\n'
        '  __measures_orders."orders__revenue" AS "orders__revenue",\n'
        '  __measures_refunds."refunds__total" AS "refunds__total"\n'
        "FROM\n"
        "  __dim_spine\n"
        'LEFT JOIN __measures_orders ON __dim_spine."customers__region" IS NOT DISTINCT FROM '
        '__measures_orders."customers__region"\n'
        'LEFT JOIN __measures_refunds ON __dim_spine."customers__region" IS NOT DISTINCT FROM '
        '__measures_refunds."customers__region"\n'
        "LIMIT 10000"
    )
    assert result["columns"] == [
        {"alias": "customers__region", "kind": "Dimension", "member": "customers.region"},
        {"alias": "orders__revenue", "kind": "Measure", "member": "orders.revenue"},
        {"alias": "refunds__total", "kind": "Measure", "member": "refunds.total"},
    ]


def test_without_grouping_columns_fact_expressions_meet_on_true():
    # Measures requested out of view order: expressions by view name, columns by request.
    result = compile_query({"measures": ["refunds.total", "orders.revenue"]})
    assert result["sql"] == (
        "WITH\n"
        "__measures_orders AS (\n"
        "  SELECT\n"
        '    SUM("orders"."amount") AS "orders__revenue"\n'
        "  FROM\n"
        '    orders AS "orders"\n'
        "),\n"
        "__measures_refunds AS (\n"
        "  SELECT\n"
        '    SUM("refunds"."amount") AS "refunds__total"\n'
        "  FROM\n"
        '    refunds AS "refunds"\n'
        ")\n"
        "SELECT\n"
        '  __measures_refunds."refunds__total" AS "refunds__total",\n'
        '  __measures_orders."orders__revenue" AS "orders__revenue"\n'
        "FROM\n"
        "  __measures_orders\n"
        "LEFT JOIN __measures_refunds ON TRUE\n"
        "LIMIT 10000"
    )
    assert [c["member"] for c in result["columns"]] == ["refunds.total", "orders.revenue"]


def test_deduplicated_form_with_conditions_inside_the_grain():
    result = compile_query(
        {
            "measures": ["orders.revenue", "items.quantity"],
            "dimensions": ["items.sku"],
            "filters": [{"member": "orders.status", "operator": "equals", "values": ["paid"]}],
            "time_dimensions": [
                {"dimension": "orders.created_at", "granularity": "month", "date_range": ["2024-01-01", "2024-03-31"]}
            ],
        }
    )
    assert (
        "__measures_orders AS (\n"
        "  SELECT\n"
        '    "orders"."items__sku" AS "items__sku",\n'
        '    "orders"."orders__created_at__month" AS "orders__created_at__month",\n'
        '    SUM("orders"."amount") AS "orders__revenue"\n'
        "  FROM\n"
        "    (\n"
        "      SELECT\n"
        '        "orders".*,\n'
        '        "__grain"."items__sku" AS "items__sku",\n'
        '        "__grain"."orders__created_at__month" AS "orders__created_at__month"\n'
        "      FROM\n"
        '        orders AS "orders"\n'
        "      INNER JOIN (\n"
        "          SELECT DISTINCT\n"
        '            "orders"."id" AS "__grain_k0",\n'
        '            "items"."sku" AS "items__sku",\n'
        "            date_trunc('month', \"orders\".\"created_at\") AS \"orders__created_at__month\"\n"
        "          FROM\n"
        '            orders AS "orders"\n'
        '          LEFT JOIN items AS "items" ON "orders"."id" = "items"."order_id"\n'
        "          WHERE\n"
        '            "orders"."status" = $4\n'
        '            AND "orders"."created_at" >= $5 AND "orders"."created_at" < $6\n'
        '        ) AS "__grain" ON "orders"."id" = "__grain"."__grain_k0"\n'
        "      UNION ALL\n"
        "      SELECT\n"
        '        "orders".*,\n'
        '        "items"."sku" AS "items__sku",\n'
        "        date_trunc('month', \"orders\".\"created_at\") AS \"orders__created_at__month\"\n"
        "      FROM\n"
        '        orders AS "orders"\n'
        '      LEFT JOIN (SELECT * FROM items AS __none WHERE 1 = 0) AS "items" ON "orders"."id" = "items"."order_id"\n'
        "      WHERE\n"
        '        "orders"."id" IS NULL\n'
        '        AND "orders"."status" = $7\n'
        '        AND "orders"."created_at" >= $8 AND "orders"."created_at" < $9\n'
        '    ) AS "orders"\n'
        "  GROUP BY\n"
        "    1, 2\n"
        "),\n"
    ) in result["sql"]
    # Each fact applies the filter and the range (the deduplicated one twice: to the rows with a
    # key and to those without); the spine reads the facts' rows.
    assert result["params"] == ["paid", "2024-01-01", "2024-04-01"] * 3


def test_two_primary_entities_deduplicate_on_both_keys():
    sql = compile_query({"measures": ["shipments.cost"], "dimensions": ["parcels.size"]}, views=SHIPPING)["sql"]
    assert (
        "          SELECT DISTINCT\n"
        '            "shipments"."id" AS "__grain_k0",\n'
        '            "shipments"."tracking_no" AS "__grain_k1",\n'
        '            "parcels"."size" AS "parcels__size"\n'
    ) in sql
    assert (
        '        ) AS "__grain" ON "shipments"."id" = "__grain"."__grain_k0" '
        'AND "shipments"."tracking_no" = "__grain"."__grain_k1"\n'
    ) in sql
    assert '      WHERE\n        ("shipments"."id" IS NULL OR "shipments"."tracking_no" IS NULL)\n' in sql


def test_repetition_insensitive_measures_keep_the_plain_form():
    sql = compile_query({"measures": ["orders.buyers", "orders.largest"], "dimensions": ["items.sku"]})["sql"]
    assert "__grain" not in sql
    assert (
        "__measures_orders AS (\n"
        "  SELECT\n"
        '    "items"."sku" AS "items__sku",\n'
        '    COUNT(DISTINCT "orders"."customer_id") AS "orders__buyers",\n'
        '    MAX("orders"."amount") AS "orders__largest"\n'
        "  FROM\n"
        '    orders AS "orders"\n'
        '  LEFT JOIN items AS "items" ON "orders"."id" = "items"."order_id"\n'
        "  GROUP BY\n"
        "    1\n"
        ")"
    ) in sql


NO_PRIMARY_ENTITY = fixture_text("fan_refunds.view.yml").replace(
    "  - name: refund\n    type: primary\n    key: id\n", "", 1
)
PRIMARY_WITHOUT_KEY = fixture_text("fan_refunds.view.yml").replace(
    "  - name: refund\n    type: primary\n    key: id\n", "  - name: refund\n    type: primary\n", 1
)


@pytest.mark.parametrize("refunds", [NO_PRIMARY_ENTITY, PRIMARY_WITHOUT_KEY], ids=["no_primary", "primary_without_key"])
def test_a_repeated_fact_view_without_primary_keys_cannot_be_deduplicated(refunds):
    views = [VIEWS[0], VIEWS[1], VIEWS[2], refunds]
    # refunds -> customers -> orders: each refund repeats once per order of its customer.
    assert error_of({"measures": ["refunds.total"], "dimensions": ["orders.status"]}, views) == (
        "Query error: Measures from view 'refunds' cannot be aggregated correctly in this query: reaching a "
        "requested dimension, filter, segment or time bucket needs a one-to-many join into 'orders', which "
        "duplicates 'refunds''s rows, and 'refunds' declares no primary entity to deduplicate them by. Declare a "
        "`type: primary` entity on 'refunds' whose key identifies one of its rows, or drop the member that forces "
        "that join."
    )


@pytest.mark.parametrize(
    "measure, item",
    [
        ("orders.revenue_per_refund", '(__measures_orders."orders__revenue") / (__measures_refunds."refunds__total")'),
        ("orders.net", '(__measures_orders."orders__revenue") - (__measures_refunds."refunds__total")'),
        # A measure made of named measures is written out inside the one that names it.
        (
            "orders.net_share",
            '((__measures_orders."orders__revenue") - (__measures_refunds."refunds__total"))'
            ' / (__measures_orders."orders__revenue")',
        ),
    ],
)
def test_composite_measures_are_evaluated_from_their_components(measure, item):
    alias = measure.replace(".", "__")
    result = compile_query({"measures": [measure], "dimensions": ["customers.region"]})
    sql = result["sql"]
    assert f'  {item} AS "{alias}"\n' in sql
    # Each component is computed once, in its own view's expression.
    assert sql.count('SUM("orders"."amount") AS "orders__revenue"') == 1
    assert sql.count('SUM("refunds"."amount") AS "refunds__total"') == 1
    assert result["columns"][-1] == {"alias": alias, "kind": "Measure", "member": measure}


def test_a_component_that_is_also_requested_is_computed_once():
    sql = compile_query({"measures": ["orders.net", "orders.revenue"], "dimensions": ["customers.region"]})["sql"]
    assert sql.count('SUM("orders"."amount") AS "orders__revenue"') == 1
    assert '  __measures_orders."orders__revenue" AS "orders__revenue"\nFROM' in sql


def test_a_composite_with_other_cross_view_content_fails():
    assert error_of({"measures": ["orders.regional_net"], "dimensions": ["customers.region"]}) == (
        "Query error: Measure 'orders.regional_net' combines named measures from multiple views (orders, refunds) "
        "with additional cross-view content in the same expression — this cannot be safely isolated per view "
        "(each term would need its own join grain). Rewrite the expression so every cross-view reference is a "
        "plain {{view.measure}} reference to an existing measure."
    )


def test_measure_filters_apply_in_the_outer_where_after_the_other_params():
    result = compile_query(
        {
            "measures": ["orders.net", "refunds.total"],
            "dimensions": ["customers.region"],
            "filters": [
                {"member": "orders.net", "operator": "gt", "values": ["100"]},
                {"member": "customers.tier", "operator": "equals", "values": ["gold"]},
                {"member": "refunds.total", "operator": "lte", "values": ["50"]},
            ],
        }
    )
    assert result["sql"].endswith(
        "WHERE\n"
        '  (__measures_orders."orders__revenue") - (__measures_refunds."refunds__total") > $3\n'
        '  AND __measures_refunds."refunds__total" <= $4\n'
        "LIMIT 10000"
    )
    assert result["params"] == ["gold", "gold", "100", "50"]


@pytest.mark.parametrize(
    "query, message",
    [
        (dict(REVENUE_AND_REFUNDS, filters=[{"operator": "set"}]), "Query error: Filter must have a member"),
        (
            dict(REVENUE_AND_REFUNDS, filters=[{"member": "orders.revenue", "values": ["1"]}]),
            "Query error: Filter must have an operator",
        ),
        (
            dict(REVENUE_AND_REFUNDS, time_dimensions=[{"dimension": "orders.created_at"}]),
            "Query error: Time dimension 'orders.created_at' has neither a granularity nor a date_range, so it would "
            "not affect the query at all. Set a granularity to group by it, set a date_range to filter by it, or "
            "drop it -- otherwise the result is an unscoped aggregate that reads like a scoped one.",
        ),
        (
            dict(REVENUE_AND_REFUNDS, order=[{"id": "orders.status"}]),
            "Query error: order field 'orders.status' is not projected by this query",
        ),
    ],
)
def test_messages(query, message):
    assert error_of(query, ITEM_UNITS) == message


def test_a_filter_on_a_measure_that_is_not_selected_is_computed_for_it():
    result = compile_query(dict(REVENUE_AND_REFUNDS, filters=[{"member": "orders.order_count", "operator": "gt", "values": ["1"]}]))
    assert '    COUNT(*) AS "orders__order_count"\n' in result["sql"]
    assert result["sql"].endswith('WHERE\n  __measures_orders."orders__order_count" > $1\nLIMIT 10000')
    assert [c["member"] for c in result["columns"]] == ["customers.region", "orders.revenue", "refunds.total"]


def test_a_time_dimension_without_granularity_only_filters():
    result = compile_query(
        dict(REVENUE_AND_REFUNDS, time_dimensions=[{"dimension": "orders.created_at", "date_range": ["2024-01-01", "2024-01-31"]}])
    )  # fmt: skip
    sql = result["sql"]
    assert "orders__created_at" not in sql
    # refunds reach orders through their customer for the range, which only filters them: each
    # refund is kept once when its customer has an order in the range (and a refund without a
    # key as the plain route keeps it).
    assert sql.count('"orders"."created_at" >= ') == 3
    assert (
        '      WHERE\n        "refunds"."id" IN (\n          SELECT\n            "refunds"."id"\n          FROM\n'
        '            refunds AS "refunds"\n'
        '          LEFT JOIN customers AS "customers" ON "refunds"."customer_id" = "customers"."id"\n'
        '          LEFT JOIN orders AS "orders" ON "customers"."id" = "orders"."customer_id"\n          WHERE\n'
    ) in sql
    assert result["params"] == ["2024-01-01", "2024-02-01"] * 3


def test_segments_are_parenthesised_in_every_expression():
    sql = compile_query(dict(REVENUE_AND_REFUNDS, segments=["orders.open"]))["sql"]
    assert sql.count("(\"orders\".\"status\" = 'open' OR \"orders\".\"status\" = 'pending')") == 3


def test_order_limit_and_offset():
    sql = compile_query(
        dict(REVENUE_AND_REFUNDS, order=[{"id": "refunds.total", "desc": True}, {"id": "customers.region"}], limit=2, offset=4)
    )["sql"]  # fmt: skip
    assert sql.endswith('ORDER BY\n  "refunds__total" DESC NULLS LAST, "customers__region" ASC\nLIMIT 2\nOFFSET 4')


@pytest.mark.parametrize(
    "dialect, match",
    [
        ("mysql", "__dim_spine.`customers__region` <=> __measures_orders.`customers__region`"),
        ("sqlite", '__dim_spine."customers__region" IS __measures_orders."customers__region"'),
        (
            "clickhouse",
            '(__dim_spine."customers__region" = __measures_orders."customers__region" OR '
            '(__dim_spine."customers__region" IS NULL AND __measures_orders."customers__region" IS NULL))',
        ),
    ],
)
def test_spine_joins_use_the_dialects_null_safe_equality(dialect, match):
    assert f"\nLEFT JOIN __measures_orders ON {match}\n" in compile_query(REVENUE_AND_REFUNDS, dialect)["sql"]


def test_same_request_same_text():
    query = {
        "measures": ["refunds.total", "orders.net", "orders.average_amount"],
        "dimensions": ["customers.region", "items.sku"],
    }
    assert len({compile_query(query)["sql"] for _ in range(5)}) == 1


def chained_views(depth, terms):
    """View a: m0 names m1 `terms` times and b.t once; each m(k) names m(k+1) `terms` times."""
    measures = ['  - name: m0\n    type: number\n    expr: "{{ a.m1 }} + {{ b.t }}"\n']
    for k in range(1, depth):
        expr = " + ".join([f"{{{{ a.m{k + 1} }}}}"] * terms)
        measures.append(f'  - name: m{k}\n    type: number\n    expr: "{expr}"\n')
    measures.append(f"  - name: m{depth}\n    type: sum\n    expr: x\n")
    a = (
        "name: a\ntable: a\nentities:\n  - name: e\n    type: foreign\n    key: e_id\n"
        "dimensions:\n  - name: e_id\n    type: number\n    expr: e_id\nmeasures:\n" + "".join(measures)
    )
    b = (
        "name: b\ntable: b\nentities:\n  - name: e\n    type: primary\n    key: id\n"
        "dimensions:\n  - name: id\n    type: number\n    expr: id\nmeasures:\n  - name: t\n    type: sum\n    expr: t\n"
    )
    return [a, b]


@pytest.mark.parametrize("depth, terms", [(60, 2), (3000, 1)], ids=["doubling", "long_chain"])
def test_composites_that_grow_without_bound_are_cut_and_rejected(depth, terms):
    query = {"measures": ["a.m0", "b.t"], "dimensions": ["b.id"]}
    message = error_of(query, views=chained_views(depth, terms))
    assert message.startswith("SQL generation error: unresolved reference `{{ a.m")


def test_a_short_chain_of_composites_is_written_out():
    query = {"measures": ["a.m0", "b.t"], "dimensions": ["b.id"]}
    sql = compile_query(query, views=chained_views(3, 2))["sql"]
    m3 = '(__measures_a."a__m3")'
    assert f"  (({m3} + {m3}) + ({m3} + {m3})) + (__measures_b.\"b__t\") AS \"a__m0\",\n" in sql


def linked_view(name, primary, foreign=(), measure=None):
    """A view keyed by `id` with a foreign key column `<entity>_id` per foreign entity."""
    entities = [f"  - {{name: {primary}, type: primary, key: id}}"]
    entities += [f"  - {{name: {entity}, type: foreign, key: {entity}_id}}" for entity in foreign]
    dimensions = ["  - {name: id, type: number, expr: id}", "  - {name: label, type: string, expr: label}"]
    dimensions += [f"  - {{name: {entity}_id, type: number, expr: {entity}_id}}" for entity in foreign]
    measures = [f"measures:\n  - {{name: {measure}, type: sum, expr: amount}}"] if measure else []
    return "\n".join([f"name: {name}", f"table: {name}", "entities:", *entities, "dimensions:", *dimensions, *measures])


# Lines belong to an order and to a stock entry; an order reaches the nation through its
# customer, a stock entry through its supplier, and a line only through either of them.
DIAMOND = [
    linked_view("b_lines", "line", ["order", "stock"], "quantity"),
    linked_view("f_orders", "order", ["customer"], "revenue"),
    linked_view("c_customers", "customer", ["nation"]),
    linked_view("g_stock", "stock", ["supplier"], "available"),
    linked_view("e_suppliers", "supplier", ["nation"]),
    linked_view("d_nations", "nation"),
]


ROLES_WARNING = (
    "Warning: the facts of this query reach 'd_nations' by different routes ({}); each fact is answered by its own "
    "route, so their columns stand for different roles of 'd_nations'. To align them, name the entities of one route "
    "in `through`, or give each role a view of its own (`extends`).\n"
)


@pytest.mark.parametrize(
    "measures, through, routes, warning",
    [
        # Each fact by the route it takes alone; orders and stock reach nations in two roles.
        (
            ["b_lines.quantity", "f_orders.revenue", "g_stock.available"],
            [],
            {"b_lines": "g_stock", "f_orders": "c_customers", "g_stock": "e_suppliers"},
            "b_lines -> g_stock -> e_suppliers -> d_nations; f_orders -> c_customers -> d_nations; "
            "g_stock -> e_suppliers -> d_nations",
        ),
        # Lines through their stock agree with the stock: the route passes a fact of the query.
        (["b_lines.quantity", "g_stock.available"], [], {"b_lines": "g_stock", "g_stock": "e_suppliers"}, None),
        # `through` chooses the lines' other route for every fact that can take it.
        (
            ["b_lines.quantity", "f_orders.revenue"],
            ["customer"],
            {"b_lines": "f_orders", "f_orders": "c_customers"},
            None,
        ),
    ],
)
def test_each_fact_takes_its_own_route_and_roles_are_named(measures, through, routes, warning, capfd):
    query = {"measures": measures, "dimensions": ["d_nations.label"], "through": through}
    sql = compile_query(query, views=DIAMOND)["sql"]
    for fact, first in routes.items():
        expression = sql.split(f"__measures_{fact} AS (")[1].split("\n),")[0]
        assert f'LEFT JOIN {first} AS "{first}" ON "{fact}".' in expression
    assert capfd.readouterr().err == (ROLES_WARNING.format(warning) if warning else "")


def test_a_measure_beside_one_over_repeating_rows_is_computed_apart():
    """line_count counts the items that repeat an order's rows, as its expression says; the
    average amount is over each order once, in an expression of its own."""
    views = [VIEWS[0], VIEWS[1].replace(
        "segments:\n", '  - name: line_count\n    type: count_distinct\n    expr: "{{ items.id }}"\nsegments:\n'), *VIEWS[2:]]
    sql = compile_query({"measures": ["orders.line_count", "orders.average_amount"], "dimensions": ["items.sku"]},
                        views=views)["sql"]  # fmt: skip
    own, joined = (sql.split(f"{name} AS (")[1].split("\n),")[0] for name in ("__measures_orders", "__measures_orders_2"))
    assert '"orders__average_amount"' in own and "__grain" in own
    assert '"orders__line_count"' in joined and "__grain" not in joined


# Customers reach dates through either of two sales facts: a bridge each.
BRIDGED = [
    linked_view("c_customers", "customer") + "\nmeasures:\n  - {name: count, type: count}",
    linked_view("w_sales", "wsale", ["customer", "date"], "amount"),
    linked_view("s_sales", "ssale", ["customer", "date"], "amount"),
    linked_view("d_dates", "date"),
    linked_view("z_visits", "visit", ["customer"]),
]

BRIDGE_WARNING = (
    "Warning: 'c_customers' reaches 'd_dates' through '{0}' (c_customers -> {0} -> d_dates), a view that no member "
    "of the query names: its rows decide which 'd_dates' rows belong to each 'c_customers' row. Of the shortest "
    "routes, the one with the most `through` entities is taken, then the fewest such bridges, then the first by view "
    "names; name the entity of another route in `through` to bridge through another view.\n"
)


@pytest.mark.parametrize(
    "query, bridge, warned",
    [
        # The first bridge by name, whatever the order of the files, once per query.
        ({"measures": ["c_customers.count"], "dimensions": ["d_dates.label"]}, "s_sales", True),
        ({"measures": ["c_customers.count"], "filters": [{"member": "d_dates.label", "operator": "equals",
                                                          "values": ["x"]}]}, "s_sales", True),
        # Named by `through`, another bridge, and no choice left to warn of.
        ({"measures": ["c_customers.count"], "dimensions": ["d_dates.label"], "through": ["w_sales"]}, "w_sales", False),
        # Beside a measure of the other bridge, the customers keep theirs; only the bridge no member names is named.
        ({"measures": ["c_customers.count", "w_sales.amount"], "dimensions": ["d_dates.label"]}, "s_sales", True),
        ({"measures": ["c_customers.count", "s_sales.amount"], "dimensions": ["d_dates.label"]}, "s_sales", False),
    ],
)
def test_a_bridge_is_chosen_by_rule_and_named(query, bridge, warned, capfd):
    for views in (BRIDGED, BRIDGED[::-1]):
        sql = compile_query(query, views=views)["sql"]
        assert f'LEFT JOIN {bridge} AS "{bridge}" ON "c_customers"."id" = "{bridge}"."customer_id"' in sql
        err = capfd.readouterr().err
        assert err.count("reaches 'd_dates'") == (1 if warned else 0)
        assert (BRIDGE_WARNING.format(bridge) in err) == warned


def test_the_only_bridge_is_not_named(capfd):
    views = [v for v in BRIDGED if not v.startswith("name: s_sales")]
    sql = compile_query({"measures": ["c_customers.count"], "dimensions": ["d_dates.label"]}, views=views)["sql"]
    assert 'LEFT JOIN w_sales AS "w_sales"' in sql
    assert capfd.readouterr().err == ""
