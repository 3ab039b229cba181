"""Fan-out protection: routing and the pre-aggregated form of the base view's measures."""

import datetime
import json

import pytest

import tessera

from conftest import compile_error, fixture_text

VIEWS = [fixture_text(f"fan_{name}.view.yml") for name in ("customers", "orders", "items", "refunds")]


def compile_query(query, dialect="postgres", views=VIEWS):
    return tessera.compile(views, json.dumps(query), dialect)


def error_of(query, views=VIEWS):
    return compile_error(views, query)


CUSTOMERS_BY_STATUS = {"measures": ["customers.count"], "dimensions": ["orders.status"]}


def test_layout_of_a_pre_aggregated_base_view():
    result = compile_query(CUSTOMERS_BY_STATUS)
    assert result["sql"] == (
        "WITH\n"
        "__measures_customers AS (\n"
        "  SELECT\n"
        '    "customers"."id" AS "id",\n'
        '    COUNT(*) AS "customers__count"\n'
        "  FROM\n"
        '    customers AS "customers"\n'
        "  GROUP BY\n"
        "    1\n"
        "),\n"
        "__dim_spine AS (\n"
        "  SELECT DISTINCT\n"
        '    "orders"."status" AS "orders__status",\n'
        '    "customers"."id" AS "id"\n'
        "  FROM\n"
        '    customers AS "customers"\n'
        '  LEFT JOIN orders AS "orders" ON "customers"."id" = "orders"."customer_id"\n'
        "),\n"
        "__unkeyed_customers AS (\n"
        "  SELECT\n"
        '    "orders"."status" AS "orders__status",\n'
        '    COUNT(*) AS "customers__count"\n'
        "  FROM\n"
        '    customers AS "customers"\n'
        '  LEFT JOIN (SELECT * FROM orders AS __none WHERE 1 = 0) AS "orders" ON "customers"."id" = "orders"."customer_id"\n'
        "  WHERE\n"
        '    "customers"."id" IS NULL\n'
        "  GROUP BY\n"
        "    1\n"
        ")\n"
        "SELECT\n"
        '  __rows."orders__status" AS "orders__status",\n'
        '  SUM(__rows."customers__count") AS "customers__count"\n'
        "FROM\n"
        "  (\n"
        "    SELECT\n"
        '      __dim_spine."orders__status" AS "orders__status",\n'
        '      __measures_customers."customers__count" AS "customers__count"\n'
        "    FROM\n"
        "      __dim_spine\n"
        '    LEFT JOIN __measures_customers ON __dim_spine."id" = __measures_customers."id"\n'
        "    UNION ALL\n"
        "    SELECT\n"
        '      "orders__status",\n'
        '      "customers__count"\n'
        "    FROM\n"
        "      __unkeyed_customers\n"
        "  ) AS __rows\n"
        "GROUP BY\n"
        "  1\n"
        "LIMIT 10000"
    )
    assert result["params"] == []
    assert result["columns"] == [
        {"alias": "orders__status", "kind": "Dimension", "member": "orders.status"},
        {"alias": "customers__count", "kind": "Measure", "member": "customers.count"},
    ]


@pytest.mark.parametrize(
    "dialect, measure_item, join",
    [
        (
            "mysql",
            "SUM(__rows.`customers__count`) AS `customers__count`",
            "    LEFT JOIN __measures_customers ON __dim_spine.`id` = __measures_customers.`id`",
        ),
        (
            "snowflake",
            'SUM(__rows."CUSTOMERS__COUNT") AS "CUSTOMERS__COUNT"',
            '    LEFT JOIN __measures_customers ON __dim_spine."ID" = __measures_customers."ID"',
        ),
    ],
)
def test_outer_query_quotes_for_the_dialect(dialect, measure_item, join):
    sql = compile_query(CUSTOMERS_BY_STATUS, dialect)["sql"]
    assert f"  {measure_item}\n" in sql
    assert f"\n{join}\n" in sql


@pytest.mark.parametrize(
    "measure, function",
    [("customers.count", "SUM"), ("customers.credit", "SUM"), ("customers.min_credit", "MIN"), ("customers.max_credit", "MAX")],
)  # fmt: skip
def test_additive_measures_are_re_aggregated(measure, function):
    alias = measure.replace(".", "__")
    sql = compile_query({"measures": [measure], "dimensions": ["orders.status"]})["sql"]
    assert f'  {function}(__rows."{alias}") AS "{alias}"\n' in sql


def test_without_grouping_columns_the_spine_lists_only_keys_and_nothing_is_grouped():
    paid = {"member": "orders.status", "operator": "equals", "values": ["paid"]}
    sql = compile_query({"measures": ["customers.credit"], "filters": [paid]})["sql"]
    assert (
        "__dim_spine AS (\n"
        "  SELECT DISTINCT\n"
        '    "customers"."id" AS "id"\n'
        "  FROM\n"
        '    customers AS "customers"\n'
        '  LEFT JOIN orders AS "orders" ON "customers"."id" = "orders"."customer_id"\n'
        "  WHERE\n"
        '    "orders"."status" = $1\n'
        "),\n"
    ) in sql
    assert (
        "SELECT\n"
        '  SUM(__rows."customers__credit") AS "customers__credit"\n'
        "FROM\n"
        "  (\n"
        "    SELECT\n"
        '      __measures_customers."customers__credit" AS "customers__credit"\n'
        "    FROM\n"
        "      __dim_spine\n"
        '    LEFT JOIN __measures_customers ON __dim_spine."id" = __measures_customers."id"\n'
        "    UNION ALL\n"
        "    SELECT\n"
        '      "customers__credit"\n'
        "    FROM\n"
        "      __unkeyed_customers\n"
        "  ) AS __rows\n"
        "LIMIT 10000"
    ) in sql


def test_the_grain_is_the_base_views_primary_key():
    # Base orders joins customers (key customer_id) and items (key id). Keyed on its primary key,
    # an order without a customer (customer_id NULL) still meets its own revenue; an order
    # without a key comes in apart.
    result = compile_query({"measures": ["orders.revenue"], "dimensions": ["items.sku", "customers.region"]})
    sql = result["sql"]
    assert sql.startswith(
        "WITH\n"
        "__measures_orders AS (\n"
        "  SELECT\n"
        '    "orders"."id" AS "id",\n'
        '    SUM("orders"."amount") AS "orders__revenue"\n'
        "  FROM\n"
        '    orders AS "orders"\n'
        "  GROUP BY\n"
        "    1\n"
        "),\n"
    )
    assert (
        '    "items"."sku" AS "items__sku",\n'
        '    "customers"."region" AS "customers__region",\n'
        '    "orders"."id" AS "id"\n'
    ) in sql
    assert '    LEFT JOIN __measures_orders ON __dim_spine."id" = __measures_orders."id"\n    UNION ALL\n' in sql
    assert '  ) AS __rows\nGROUP BY\n  1, 2\n' in sql


def test_a_subquery_dimension_is_computed_once_per_key():
    # A grouped derived table instead of a correlated subquery per joined row; a customer
    # without orders gets the measure of no rows, as the correlated form gives.
    query = {"measures": ["customers.count"], "dimensions": ["orders.status", "customers.lifetime_revenue"]}
    sql = compile_query(query)["sql"]
    assert (
        '    CASE WHEN "__subquery_customers_lifetime_revenue"."__key0" IS NULL'
        ' THEN (SELECT SUM("orders"."amount") FROM orders AS "orders" WHERE 1 = 0)'
        ' ELSE "__subquery_customers_lifetime_revenue"."__value" END AS "customers__lifetime_revenue",\n'
    ) in sql
    assert (
        "  LEFT JOIN (\n"
        "    SELECT\n"
        '      "orders"."customer_id" AS "__key0",\n'
        '      SUM("orders"."amount") AS "__value"\n'
        "    FROM\n"
        '      orders AS "orders"\n'
        "    GROUP BY\n"
        "      1\n"
        '  ) AS "__subquery_customers_lifetime_revenue" ON "customers"."id" = "__subquery_customers_lifetime_revenue"."__key0"\n'
    ) in sql


def test_conditions_of_the_spine_in_order_with_the_segment_in_parentheses():
    result = compile_query(
        {
            "measures": ["customers.count"],
            "dimensions": ["orders.status"],
            "filters": [{"member": "customers.region", "operator": "equals", "values": ["north"]}],
            "segments": ["orders.open"],
            "time_dimensions": [{"dimension": "orders.created_at", "date_range": ["2024-01-01", "2024-01-31"]}],
        }
    )
    assert (
        "  WHERE\n"
        '    "customers"."region" = $1\n'
        "    AND (\"orders\".\"status\" = 'open' OR \"orders\".\"status\" = 'pending')\n"
        '    AND "orders"."created_at" >= $2 AND "orders"."created_at" < $3\n'
        "),\n"
    ) in result["sql"]
    # The last day of the range is whole: it ends before the next day. The rows without a key
    # apply the conditions again.
    assert result["params"] == ["north", "2024-01-01", "2024-02-01"] * 2


def test_a_relative_date_range_resolves_as_on_the_plain_path():
    time = [{"dimension": "orders.created_at", "date_range": ["last 7 days"]}]
    fan_out = compile_query({"measures": ["customers.count"], "dimensions": ["orders.status"], "time_dimensions": time})
    plain = compile_query({"measures": ["orders.revenue"], "time_dimensions": time})
    today = datetime.date.today()
    assert plain["params"] == [str(today - datetime.timedelta(days=7)), str(today)]
    assert fan_out["params"] == plain["params"] * 2
    assert '"orders"."created_at" >= $1 AND "orders"."created_at" < $2' in fan_out["sql"]


def test_a_time_dimension_without_granularity_only_filters():
    # As on every other path: the same question has the same rows whichever path it takes.
    result = compile_query(
        {
            "measures": ["customers.count"],
            "time_dimensions": [{"dimension": "orders.created_at", "date_range": ["2024-01-01", "2024-01-31"]}],
        }
    )
    sql = result["sql"]
    assert '  SELECT DISTINCT\n    "customers"."id" AS "id"\n  FROM\n' in sql
    assert '    "orders"."created_at" >= $1 AND "orders"."created_at" < $2\n' in sql
    assert "GROUP BY\n  1" not in sql.split("__dim_spine AS")[1]
    assert [c["member"] for c in result["columns"]] == ["customers.count"]


def test_a_time_dimension_with_granularity_is_truncated_in_the_time_zone():
    result = compile_query(
        {
            "measures": ["customers.count"],
            "time_dimensions": [{"dimension": "orders.created_at", "granularity": "month"}],
            "timezone": "America/New_York",
            "order": [{"id": "orders.created_at"}],
        }
    )
    assert (
        "    date_trunc('month', (\"orders\".\"created_at\"::timestamptz AT TIME ZONE 'America/New_York'))"
        ' AS "orders__created_at__month",\n'
    ) in result["sql"]
    assert result["sql"].endswith('GROUP BY\n  1\nORDER BY\n  "orders__created_at__month" ASC\nLIMIT 10000')


def test_filters_on_measures_are_a_having_on_the_re_aggregated_values():
    result = compile_query(
        {
            "measures": ["customers.count", "customers.credit"],
            "dimensions": ["orders.status"],
            "filters": [
                {"member": "customers.credit", "operator": "gt", "values": ["90"]},
                {"member": "orders.status", "operator": "notEquals", "values": ["void"]},
                {"or": [{"member": "customers.count", "operator": "lt", "values": ["5"]}, {"member": "customers.credit", "operator": "set"}]},
            ],
        }
    )  # fmt: skip
    assert result["sql"].endswith(
        "GROUP BY\n"
        "  1\n"
        "HAVING\n"
        '  SUM(__rows."customers__credit") > $3\n'
        '  AND (SUM(__rows."customers__count") < $4'
        ' OR SUM(__rows."customers__credit") IS NOT NULL)\n'
        "LIMIT 10000"
    )
    assert '  WHERE\n    "orders"."status" <> $1\n)' in result["sql"]
    assert result["params"] == ["void", "void", "90", "5"]


def test_a_filter_on_a_measure_that_is_not_selected_is_computed_for_it():
    query = dict(CUSTOMERS_BY_STATUS, filters=[{"member": "customers.credit", "operator": "gt", "values": ["1"]}])
    result = compile_query(query)
    assert '    SUM("customers"."credit") AS "customers__credit"\n' in result["sql"]
    assert result["sql"].endswith('WHERE\n  __measures_customers."customers__credit" > $1\nLIMIT 10000')
    assert [c["member"] for c in result["columns"]] == ["orders.status", "customers.count"]


def test_order_limit_and_offset():
    sql = compile_query(
        dict(
            CUSTOMERS_BY_STATUS,
            order=[{"id": "customers.count", "desc": True}, {"id": "orders.status"}],
            limit=5,
            offset=10,
        )
    )["sql"]
    assert sql.endswith('ORDER BY\n  "customers__count" DESC NULLS LAST, "orders__status" ASC\nLIMIT 5\nOFFSET 10')


def test_an_order_field_that_is_not_projected_fails():
    query = dict(CUSTOMERS_BY_STATUS, order=[{"id": "orders.amount"}])
    assert error_of(query) == "Query error: order field 'orders.amount' is not projected by this query"


def test_with_a_motif_an_unprojected_order_term_is_left_to_the_motif():
    result = compile_query(
        {
            "measures": ["customers.count"],
            "time_dimensions": [{"dimension": "orders.created_at", "granularity": "month"}],
            "order": [{"id": "orders.amount"}],
            "motif": "rank",
        }
    )
    # The inner statement has neither the order term nor a limit; the motif wraps it.
    assert result["sql"].startswith("WITH __base AS (\nWITH\n__measures_customers AS (\n")
    assert '  ) AS __rows\nGROUP BY\n  1\n)\n' in result["sql"]


def is_pre_aggregated(sql, view):
    return f"__unkeyed_{view} AS (" in sql


@pytest.mark.parametrize(
    "query, pre_aggregated",
    [
        # All measures of the base view, additive, its primary key among its join keys.
        (CUSTOMERS_BY_STATUS, True),
        ({"measures": ["orders.revenue", "orders.largest"], "dimensions": ["items.sku"]}, True),
        # A local or variables reference keeps a measure within its view.
        ({"measures": ["orders.scaled_revenue"], "dimensions": ["items.sku"]}, True),
        # A non-additive measure of a repeated view.
        ({"measures": ["customers.average_credit"], "dimensions": ["orders.status"]}, False),
        ({"measures": ["orders.buyers"], "dimensions": ["items.sku"]}, False),
        # A measure that reaches into another view.
        ({"measures": ["orders.gold_revenue"], "dimensions": ["items.sku"]}, False),
        # Measures of a view other than the base.
        ({"measures": ["orders.revenue", "items.quantity"], "dimensions": ["items.sku"]}, False),
        ({"measures": ["customers.count", "orders.revenue"], "dimensions": ["orders.status"]}, False),
        # The base view's key list (customer_id) does not hold its primary key (id): orders
        # repeat through customers -> refunds, and would lose their own status at that grain.
        ({"measures": ["orders.revenue"], "dimensions": ["orders.status", "refunds.reason"]}, False),
    ],
)  # fmt: skip
def test_routing_between_pre_aggregation_and_the_spine(query, pre_aggregated):
    sql = compile_query(query)["sql"]
    assert is_pre_aggregated(sql, query["measures"][0].split(".")[0]) == pre_aggregated
    assert ("__dim_spine" in sql) or not pre_aggregated
