"""The plain path: one SELECT over a base view with LEFT JOINs, written byte for byte."""

import json

import pytest

import tessera

from conftest import fixture_text

SHOP = [fixture_text("shop_orders.view.yml"), fixture_text("shop_customers.view.yml")]


def compile_query(query, dialect="postgres", views=SHOP):
    return tessera.compile(views, json.dumps(query), dialect)


def test_select_with_join_filter_time_bucket_and_order():
    result = compile_query(
        {
            "dimensions": ["orders.status", "customers.region"],
            "time_dimensions": [{"dimension": "orders.created_at", "granularity": "month"}],
            "measures": ["orders.revenue"],
            "filters": [{"member": "orders.status", "operator": "equals", "values": ["paid"]}],
            "order": [{"id": "orders.revenue", "desc": True}],
        }
    )
    assert result["sql"] == (
        "SELECT\n"
        '  "orders"."status" AS "orders__status",\n'
        '  "customers"."region" AS "customers__region",\n'
        "  date_trunc('month', \"orders\".\"created_at\") AS \"orders__created_at__month\",\n"
        '  SUM("orders"."amount") AS "orders__revenue"\n'
        "FROM\n"
        '  analytics.orders AS "orders"\n'
        'LEFT JOIN analytics.customers AS "customers" ON "orders"."customer_id" = "customers"."id"\n'
        "WHERE\n"
        '  "orders"."status" = $1\n'
        "GROUP BY\n"
        "  1, 2, 3\n"
        "ORDER BY\n"
        '  "orders__revenue" DESC NULLS LAST\n'
        "LIMIT 10000"
    )
    assert result["params"] == ["paid"]
    assert result["default_limit_applied"] is True
    assert list(result) == ["columns", "default_limit_applied", "params", "sql"]
    assert result["columns"] == [
        {"alias": "orders__status", "kind": "Dimension", "member": "orders.status"},
        {"alias": "customers__region", "kind": "Dimension", "member": "customers.region"},
        {"alias": "orders__created_at__month", "kind": "TimeDimension", "member": "orders.created_at.month"},
        {"alias": "orders__revenue", "kind": "Measure", "member": "orders.revenue"},
    ]
    assert [list(c) for c in result["columns"]] == [["alias", "kind", "member"]] * 4


@pytest.mark.parametrize(
    "dialect, select, source, join",
    [
        (
            "mysql",
            "  `orders`.`status` AS `orders__status`,\n  SUM(`orders`.`amount`) AS `orders__revenue`",
            "analytics.orders AS `orders`",
            "LEFT JOIN analytics.customers AS `customers` ON `orders`.`customer_id` = `customers`.`id`",
        ),
        (
            "bigquery",
            "  `orders`.`status` AS `orders__status`,\n  SUM(`orders`.`amount`) AS `orders__revenue`",
            "analytics.orders AS `orders`",
            "LEFT JOIN analytics.customers AS `customers` ON `orders`.`customer_id` = `customers`.`id`",
        ),
        (
            "snowflake",
            '  "ORDERS"."STATUS" AS "ORDERS__STATUS",\n  SUM("ORDERS"."AMOUNT") AS "ORDERS__REVENUE"',
            'analytics.orders AS "ORDERS"',
            'LEFT JOIN analytics.customers AS "CUSTOMERS" ON "ORDERS"."CUSTOMER_ID" = "CUSTOMERS"."ID"',
        ),
    ],
)
def test_quoting_follows_the_dialect(dialect, select, source, join):
    result = compile_query(
        {"dimensions": ["orders.status", "customers.region"], "measures": ["orders.revenue"], "limit": 5}, dialect
    )
    sql = result["sql"]
    assert sql.startswith("SELECT\n" + select.split(",\n")[0])
    assert select.split(",\n")[1] in sql
    assert f"FROM\n  {source}\n{join}\n" in sql
    assert sql.endswith("LIMIT 5")
    assert result["default_limit_applied"] is False


@pytest.mark.parametrize(
    "query, expected_tail",
    [
        ({"dimensions": ["orders.status"]}, 'FROM\n  analytics.orders AS "orders"\nLIMIT 10000'),
        (
            {"dimensions": ["orders.status"], "measures": ["orders.count"], "ungrouped": True, "limit": 3, "offset": 6},
            'FROM\n  analytics.orders AS "orders"\nLIMIT 3\nOFFSET 6',
        ),
        (
            {"filters": [{"member": "orders.status", "operator": "set"}]},
            'FROM\n  analytics.orders AS "orders"\nWHERE\n  "orders"."status" IS NOT NULL\nLIMIT 10000',
        ),
    ],
)
def test_grouping_only_with_an_aggregate(query, expected_tail):
    sql = compile_query(query)["sql"]
    assert "GROUP BY" not in sql
    assert sql.endswith(expected_tail)


def test_filters_only_gives_an_empty_select_list():
    sql = compile_query({"filters": [{"member": "orders.status", "operator": "set"}]})["sql"]
    assert sql.startswith("SELECT\n\nFROM\n")


def test_measure_filter_goes_to_having_and_params_follow_the_text():
    result = compile_query(
        {
            "dimensions": ["orders.status"],
            "measures": ["orders.revenue"],
            "time_dimensions": [{"dimension": "orders.created_at", "date_range": ["2024-01-01", "2024-01-31"]}],
            "filters": [
                {"member": "orders.revenue", "operator": "gt", "values": ["100"]},
                {"member": "orders.status", "operator": "notEquals", "values": ["void"]},
            ],
        }
    )
    assert result["sql"] == (
        "SELECT\n"
        '  "orders"."status" AS "orders__status",\n'
        '  SUM("orders"."amount") AS "orders__revenue"\n'
        "FROM\n"
        '  analytics.orders AS "orders"\n'
        "WHERE\n"
        '  "orders"."status" <> $1\n'
        '  AND "orders"."created_at" >= $2 AND "orders"."created_at" < $3\n'
        "GROUP BY\n"
        "  1\n"
        "HAVING\n"
        '  SUM("orders"."amount") > $4\n'
        "LIMIT 10000"
    )
    # A datetime range's last day is whole: the end bound is the next day. The values come in the
    # order of their placeholders in the text, as engines that bind `?` need them.
    assert result["params"] == ["void", "2024-01-01", "2024-02-01", "100"]


def test_segments_keep_their_own_logic():
    sql = compile_query(
        {
            "measures": ["orders.count"],
            "segments": ["orders.open"],
            "filters": [{"member": "orders.amount", "operator": "gt", "values": ["5"]}],
        }
    )["sql"]
    assert "WHERE\n  \"orders\".\"amount\" > $1\n  AND (\"orders\".\"status\" = 'open' OR \"orders\".\"status\" = 'pending')\n" in sql


def test_filtered_and_number_measures():
    result = compile_query({"measures": ["orders.paid_revenue", "orders.average_amount"]})
    assert result["sql"].startswith(
        "SELECT\n"
        "  COALESCE(SUM(CASE WHEN \"orders\".\"status\" = 'paid' THEN \"orders\".\"amount\" END), 0) AS \"orders__paid_revenue\",\n"
        '  (SUM("orders"."amount")) / NULLIF((COUNT(*)), 0) AS "orders__average_amount"\n'
    )


def test_subquery_dimension_is_a_correlated_subquery():
    result = compile_query({"dimensions": ["customers.region", "customers.lifetime_revenue"], "measures": ["customers.count"]})
    assert (
        '  (SELECT SUM("orders"."amount") FROM analytics.orders AS "orders" '
        'WHERE "orders"."customer_id" = "customers"."id") AS "customers__lifetime_revenue",\n'
    ) in result["sql"]
    assert "LEFT JOIN" not in result["sql"]
    assert "GROUP BY\n  1, 2\n" in result["sql"]


def test_order_by_time_dimension_and_unprojected_member():
    q = {
        "time_dimensions": [{"dimension": "orders.created_at", "granularity": "month"}],
        "measures": ["orders.count"],
        "order": [{"id": "orders.created_at"}],
    }
    assert 'ORDER BY\n  "orders__created_at__month" ASC\n' in compile_query(q)["sql"]
    q["order"] = [{"id": "orders.x"}]
    with pytest.raises(ValueError) as info:
        compile_query(q)
    assert str(info.value) == "Query error: order field 'orders.x' is not projected by this query"


@pytest.mark.parametrize(
    "query, message",
    [
        ({}, "Query error: Query must reference at least one view"),
        ({"measures": ["orders.nope"]}, "Query error: Measure 'nope' not found in view 'orders'"),
        ({"dimensions": ["orders.nope"]}, "Query error: Dimension 'nope' not found in view 'orders'"),
        (
            {"time_dimensions": [{"dimension": "orders.nope", "granularity": "day"}]},
            "Query error: Time dimension 'nope' not found in view 'orders'",
        ),
        ({"segments": ["orders.nope"]}, "Query error: Segment 'nope' not found in view 'orders'"),
        ({"measures": ["orders.count.x"]}, "Query error: Invalid member path: 'orders.count.x'. Expected format: 'view.member'"),
        ({"measures": ["count"]}, "Query error: Invalid member path: 'count'. Expected format: 'view.member'"),
    ],
)
def test_reference_errors(query, message):
    with pytest.raises(ValueError) as info:
        compile_query(query)
    assert str(info.value) == message


def test_limit_defaults_and_clamps():
    assert compile_query({"measures": ["orders.count"], "limit": 10000})["default_limit_applied"] is False
    huge = compile_query({"measures": ["orders.count"], "limit": 18446744073709551615})
    assert huge["sql"].endswith("LIMIT 9223372036854775807")
    assert huge["default_limit_applied"] is False
    assert compile_query({"measures": ["orders.count"], "limit": 0})["sql"].endswith("LIMIT 0")


@pytest.mark.parametrize(
    "dialect, expected",
    [
        (
            "mysql",
            "SELECT\n"
            "  `orders`.`status` AS `orders__status`,\n"
            "  `customers`.`region` AS `customers__region`,\n"
            "  DATE_FORMAT(`orders`.`created_at`, '%Y-%m-01') AS `orders__created_at__month`,\n"
            "  SUM(`orders`.`amount`) AS `orders__revenue`\n"
            "FROM\n"
            "  analytics.orders AS `orders`\n"
            "LEFT JOIN analytics.customers AS `customers` ON `orders`.`customer_id` = `customers`.`id`\n"
            "WHERE\n"
            "  `orders`.`status` = ?\n"
            "GROUP BY\n"
            "  1, 2, 3\n"
            "ORDER BY\n"
            "  `orders__revenue` DESC\n"
            "LIMIT 10000",
        ),
        (
            "bigquery",
            "SELECT\n"
            "  `orders`.`status` AS `orders__status`,\n"
            "  `customers`.`region` AS `customers__region`,\n"
            "  TIMESTAMP_TRUNC(`orders`.`created_at`, MONTH) AS `orders__created_at__month`,\n"
            "  SUM(`orders`.`amount`) AS `orders__revenue`\n"
            "FROM\n"
            "  analytics.orders AS `orders`\n"
            "LEFT JOIN analytics.customers AS `customers` ON `orders`.`customer_id` = `customers`.`id`\n"
            "WHERE\n"
            "  `orders`.`status` = @p0\n"
            "GROUP BY\n"
            "  1, 2, 3\n"
            "ORDER BY\n"
            "  `orders__revenue` DESC\n"
            "LIMIT 10000",
        ),
        (
            "snowflake",
            "SELECT\n"
            '  "ORDERS"."STATUS" AS "ORDERS__STATUS",\n'
            '  "CUSTOMERS"."REGION" AS "CUSTOMERS__REGION",\n'
            "  DATE_TRUNC('month', \"ORDERS\".\"CREATED_AT\") AS \"ORDERS__CREATED_AT__MONTH\",\n"
            '  SUM("ORDERS"."AMOUNT") AS "ORDERS__REVENUE"\n'
            "FROM\n"
            '  analytics.orders AS "ORDERS"\n'
            'LEFT JOIN analytics.customers AS "CUSTOMERS" ON "ORDERS"."CUSTOMER_ID" = "CUSTOMERS"."ID"\n'
            "WHERE\n"
            '  "ORDERS"."STATUS" = ?\n'
            "GROUP BY\n"
            "  1, 2, 3\n"
            "ORDER BY\n"
            '  "ORDERS__REVENUE" DESC NULLS LAST\n'
            "LIMIT 10000",
        ),
    ],
)
def test_the_same_select_in_other_quoting_styles(dialect, expected):
    result = compile_query(
        {
            "dimensions": ["orders.status", "customers.region"],
            "time_dimensions": [{"dimension": "orders.created_at", "granularity": "month"}],
            "measures": ["orders.revenue"],
            "filters": [{"member": "orders.status", "operator": "equals", "values": ["paid"]}],
            "order": [{"id": "orders.revenue", "desc": True}],
        },
        dialect,
    )
    assert result["sql"] == expected


@pytest.mark.parametrize(
    "dialect, subquery",
    [
        ("mysql", "(SELECT SUM(`orders`.`amount`) FROM analytics.orders AS `orders` WHERE `orders`.`customer_id` = `customers`.`id`)"),
        ("bigquery", "(SELECT SUM(`orders`.`amount`) FROM analytics.orders AS `orders` WHERE `orders`.`customer_id` = `customers`.`id`)"),
        ("snowflake", '(SELECT SUM("ORDERS"."AMOUNT") FROM analytics.orders AS "ORDERS" WHERE "ORDERS"."CUSTOMER_ID" = "CUSTOMERS"."ID")'),
    ],
)
def test_subquery_dimension_in_other_quoting_styles(dialect, subquery):
    sql = compile_query({"dimensions": ["customers.lifetime_revenue"], "measures": ["customers.count"]}, dialect)["sql"]
    assert sql.split("\n")[1].startswith("  " + subquery + " AS ")


def test_ungrouped_measures_are_row_values_filtered_in_where():
    result = compile_query(
        {
            "dimensions": ["orders.status"],
            "measures": ["orders.count", "orders.revenue"],
            "filters": [{"member": "orders.revenue", "operator": "gt", "values": ["100"]}],
            "ungrouped": True,
        }
    )
    assert result["sql"] == (
        "SELECT\n"
        '  "orders"."status" AS "orders__status",\n'
        '  1 AS "orders__count",\n'
        '  "orders"."amount" AS "orders__revenue"\n'
        "FROM\n"
        '  analytics.orders AS "orders"\n'
        "WHERE\n"
        '  "orders"."amount" > $1\n'
        "LIMIT 10000"
    )
