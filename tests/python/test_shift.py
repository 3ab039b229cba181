"""Shift (period comparison) and cohort-shift queries: statement layout, window and bucket rules, messages."""

import json

import pytest

import tessera

from conftest import compile_error, fixture_text

ORDERS = fixture_text("shift_orders.view.yml")
CUSTOMERS = fixture_text("shift_customers.view.yml")
SUBSCRIPTIONS = fixture_text("shift_subscriptions.view.yml")
SHOP = [ORDERS, CUSTOMERS]

MONTHS_2024 = {"dimension": "orders.created_at", "granularity": "month", "date_range": ["2024-01-01", "2024-12-31"]}


def compile_query(query, dialect="postgres", views=SHOP):
    return tessera.compile(views, json.dumps(query), dialect)


def query_error(query, dialect="postgres", views=SHOP):
    return compile_error(views, query, dialect)


def orders_with(*measures):
    """The orders view with extra measures (YAML entries) appended to its measure list."""
    return [ORDERS.rstrip("\n") + "\n" + "".join(measures), CUSTOMERS]


def shift_measure(name, by, direction="prior", base="revenue", extra=""):
    return (
        f"  - name: {name}\n    type: sum\n    shift:\n      measure: {base}\n"
        f'      by: "{by}"\n      direction: {direction}\n{extra}'
    )


def shift_query(measures, **time_dimension):
    return {"measures": measures, "time_dimensions": [dict(MONTHS_2024, **time_dimension)]}


def between(sql, start, end):
    return sql.split(start, 1)[1].split(end, 1)[0]


def test_year_over_year_layout():
    result = compile_query(
        {
            "dimensions": ["orders.status"],
            "time_dimensions": [MONTHS_2024],
            "measures": ["orders.revenue", "orders.revenue_last_year"],
        }
    )
    assert result["sql"] == (
        "WITH __shift_base AS (\n"
        "  SELECT\n"
        '    "orders"."status" AS "orders__status",\n'
        '    CAST(date_trunc(\'month\', "orders"."created_at") AS DATE) AS "orders__created_at__month",\n'
        '    SUM("orders"."amount") AS "orders__revenue"\n'
        "  FROM\n"
        '    analytics.orders AS "orders"\n'
        "  WHERE\n"
        '    CAST("orders"."created_at" AS DATE) >= CAST(\'2023-01-01\' AS DATE)'
        ' AND CAST("orders"."created_at" AS DATE) <= CAST(\'2024-12-31\' AS DATE)\n'
        "  GROUP BY\n"
        "    1, 2\n"
        "),\n"
        "__shift_aligned AS (\n"
        "  SELECT\n"
        '    cur."orders__status" AS "orders__status",\n'
        '    cur."orders__created_at__month" AS "orders__created_at__month",\n'
        '    cur."orders__revenue" AS "orders__revenue",\n'
        '    prior."orders__revenue" AS "orders__revenue__prior"\n'
        "  FROM __shift_base AS cur\n"
        '  LEFT JOIN __shift_base AS prior ON (cur."orders__status" = prior."orders__status"'
        ' OR (cur."orders__status" IS NULL AND prior."orders__status" IS NULL))'
        ' AND cur."orders__created_at__month"'
        ' = CAST((prior."orders__created_at__month" + INTERVAL \'12 month\') AS DATE)\n'
        "  WHERE cur.\"orders__created_at__month\" >= CAST('2024-01-01' AS DATE)"
        " AND cur.\"orders__created_at__month\" <= CAST('2024-12-31' AS DATE)\n"
        ")\n"
        "SELECT\n"
        '  "orders__status" AS "orders__status",\n'
        '  "orders__created_at__month" AS "orders__created_at__month",\n'
        '  "orders__revenue" AS "orders__revenue",\n'
        '  "orders__revenue__prior" AS "orders__revenue_last_year"\n'
        "FROM __shift_aligned\n"
        "LIMIT 10000"
    )
    assert result["params"] == []
    assert result["default_limit_applied"] is True
    assert result["columns"] == [
        {"alias": "orders__status", "kind": "Dimension", "member": "orders.status"},
        {"alias": "orders__created_at__month", "kind": "TimeDimension", "member": "orders.created_at.month"},
        {"alias": "orders__revenue", "kind": "Measure", "member": "orders.revenue"},
        {"alias": "orders__revenue_last_year", "kind": "Measure", "member": "orders.revenue_last_year"},
    ]


def test_cohort_with_an_aggregated_lifespan_layout():
    result = compile_query(
        {
            "time_dimensions": [
                {
                    "dimension": "subscriptions.started_at",
                    "granularity": "month",
                    "date_range": ["2024-01-01", "2024-03-31"],
                }
            ],
            "measures": ["subscriptions.mrr_last_year"],
        },
        views=[SUBSCRIPTIONS, ORDERS],
    )
    assert result["sql"] == (
        'WITH "__lifespan_customer" AS (\n'
        "  SELECT\n"
        '    "orders"."customer_id" AS "customer_id",\n'
        '    MIN("orders"."created_at") AS "lifespan_start",\n'
        '    MAX("orders"."created_at") AS "lifespan_end"\n'
        "  FROM\n"
        '    analytics.orders AS "orders"\n'
        "  GROUP BY\n"
        "    1\n"
        "),\n"
        "__shift_base AS (\n"
        "  SELECT\n"
        '    CAST(date_trunc(\'month\', "subscriptions"."started_at") AS DATE) AS "subscriptions__started_at__month",\n'
        '    SUM("subscriptions"."mrr") AS "subscriptions__mrr"\n'
        "  FROM\n"
        '    analytics.subscriptions AS "subscriptions"\n'
        '  LEFT JOIN "__lifespan_customer" AS "__lifespan_customer"'
        ' ON "subscriptions"."customer_id" = "__lifespan_customer"."customer_id"\n'
        "  WHERE\n"
        '    CAST("subscriptions"."started_at" AS DATE) >= CAST(\'2023-01-01\' AS DATE)'
        ' AND CAST("subscriptions"."started_at" AS DATE) <= CAST(\'2024-03-31\' AS DATE)\n'
        '    AND CAST("__lifespan_customer"."lifespan_start" AS DATE) <= CAST(\'2023-01-01\' AS DATE)'
        ' AND CAST("__lifespan_customer"."lifespan_end" AS DATE) >= CAST(\'2024-03-31\' AS DATE)\n'
        "  GROUP BY\n"
        "    1\n"
        "),\n"
        "__shift_aligned AS (\n"
        "  SELECT\n"
        '    cur."subscriptions__started_at__month" AS "subscriptions__started_at__month",\n'
        '    cur."subscriptions__mrr" AS "subscriptions__mrr",\n'
        '    prior."subscriptions__mrr" AS "subscriptions__mrr__prior"\n'
        "  FROM __shift_base AS cur\n"
        '  LEFT JOIN __shift_base AS prior ON cur."subscriptions__started_at__month"'
        " = CAST((prior.\"subscriptions__started_at__month\" + INTERVAL '12 month') AS DATE)\n"
        "  WHERE cur.\"subscriptions__started_at__month\" >= CAST('2024-01-01' AS DATE)"
        " AND cur.\"subscriptions__started_at__month\" <= CAST('2024-03-31' AS DATE)\n"
        ")\n"
        "SELECT\n"
        '  "subscriptions__started_at__month" AS "subscriptions__started_at__month",\n'
        '  "subscriptions__mrr__prior" AS "subscriptions__mrr_last_year"\n'
        "FROM __shift_aligned\n"
        "LIMIT 10000"
    )


@pytest.mark.parametrize(
    "views, predicate",
    [
        # The lifespan is declared on the joined customers view: its own columns, open-ended end.
        (
            [ORDERS, CUSTOMERS],
            'CAST("customers"."signed_up_on" AS DATE) <= CAST(\'2023-01-01\' AS DATE)'
            ' AND (CAST("customers"."churned_on"'
            ' AS DATE) IS NULL OR CAST("customers"."churned_on" AS DATE) >= CAST(\'2024-12-31\' AS DATE))',
        ),
        # Several views declare a lifespan for the entity: the first in view order wins.
        (
            [SUBSCRIPTIONS, ORDERS, CUSTOMERS],
            'CAST("__lifespan_customer"."lifespan_start" AS DATE) <= CAST(\'2023-01-01\' AS DATE)'
            ' AND CAST("__lifespan_customer"."lifespan_end" AS DATE) >= CAST(\'2024-12-31\' AS DATE)',
        ),
        (
            [CUSTOMERS, SUBSCRIPTIONS, ORDERS],
            'CAST("customers"."signed_up_on" AS DATE) <= CAST(\'2023-01-01\' AS DATE)'
            ' AND (CAST("customers"."churned_on"'
            ' AS DATE) IS NULL OR CAST("customers"."churned_on" AS DATE) >= CAST(\'2024-12-31\' AS DATE))',
        ),
    ],
)
def test_cohort_predicate_follows_the_lifespan(views, predicate):
    sql = compile_query(shift_query(["orders.cohort_revenue_last_year"]), views=views)["sql"]
    base = between(sql, "__shift_base AS (\n", "\n),\n__shift_aligned")
    assert base.split("  WHERE\n")[1].split("\n")[1] == "    AND " + predicate
    if "__lifespan_customer" in predicate:
        assert sql.startswith('WITH "__lifespan_customer" AS (\n')
        assert '\n  LEFT JOIN "__lifespan_customer" AS "__lifespan_customer" ON ' in base
    else:
        assert sql.startswith("WITH __shift_base AS (\n")
        assert '\n  LEFT JOIN analytics.customers AS "customers" ON "orders"."customer_id" = "customers"."id"\n' in base


def test_lifespan_without_end_tests_only_the_start():
    views = [ORDERS, CUSTOMERS.replace("      end: churned_on\n", "")]
    sql = compile_query(shift_query(["orders.cohort_revenue_last_year"]), views=views)["sql"]
    assert '\n    AND CAST("customers"."signed_up_on" AS DATE) <= CAST(\'2023-01-01\' AS DATE)\n  GROUP BY' in sql


@pytest.mark.parametrize(
    "direction, first, last",
    [("prior", "2022-10-01", "2024-03-31"), ("next", "2023-10-01", "2025-03-31")],
)
def test_cohort_dates_with_maturity(direction, first, last):
    views = orders_with(
        shift_measure(
            "cohort_shift", "1 year", direction, extra="      comparable_by: customer\n      maturity: 3 month\n"
        )
    )
    sql = compile_query(shift_query(["orders.cohort_shift"], date_range=["2024-01-01", "2024-03-31"]), views=views)[
        "sql"
    ]
    assert (
        f'CAST("customers"."signed_up_on" AS DATE) <= CAST(\'{first}\' AS DATE)'
        ' AND (CAST("customers"."churned_on" AS DATE)'
        f' IS NULL OR CAST("customers"."churned_on" AS DATE) >= CAST(\'{last}\' AS DATE))'
    ) in sql


def test_a_plain_shift_beside_a_cohort_shift_keeps_every_row():
    """The cohort restricts its own comparison only: the plain shift is what it is alone."""
    sql = compile_query(shift_query(["orders.revenue_last_year", "orders.cohort_revenue_last_year"]))["sql"]
    plain = sql.split("__shift_base_orders AS (")[1].split("\n),")[0]
    cohort = sql.split("__shift_base_orders_2 AS (")[1].split("\n),")[0]
    assert "signed_up_on" not in plain
    assert '\n    AND CAST("customers"."signed_up_on" AS DATE) <= CAST(\'2023-01-01\' AS DATE)' in cohort
    assert (
        '  __shift_final_orders."orders__revenue_last_year" AS "orders__revenue_last_year",\n'
        '  __shift_final_orders_2."orders__cohort_revenue_last_year" AS "orders__cohort_revenue_last_year"\n'
        "FROM __dim_spine\n"
    ) in sql


@pytest.mark.parametrize("by", ["1 year", "1 years", "  1   Year ", "1 YEARS", "+1 year"])
def test_interval_spellings_read_as_one_year(by):
    sql = compile_query(shift_query(["orders.spelled"]), views=orders_with(shift_measure("spelled", by)))["sql"]
    assert "CAST((prior.\"orders__created_at__month\" + INTERVAL '12 month') AS DATE)" in sql
    assert 'CAST("orders"."created_at" AS DATE) >= CAST(\'2023-01-01\' AS DATE)' in sql


@pytest.mark.parametrize(
    "by, granularity, bucket, step",
    [
        ("1 year", "quarter", "quarter", "12 month"),
        ("1 year", "year", "year", "12 month"),
        ("2 quarter", "quarter", "quarter", "6 month"),
        ("2 week", "week", "week", "14 day"),
        ("14 days", "week", "week", "14 day"),
        ("10 day", "day", "day", "10 day"),
        ("0 day", "day", "day", "0 day"),
        ("1 month", None, "month", "1 month"),
        ("1 week", None, "week", "7 day"),
        ("3 months", "Months", "Months", "3 month"),
    ],
)
def test_accepted_buckets(by, granularity, bucket, step):
    query = shift_query(["orders.shifted"], granularity=granularity)
    result = compile_query(query, views=orders_with(shift_measure("shifted", by)))
    alias = f"orders__created_at__{bucket}"
    assert f'CAST(date_trunc(\'{bucket}\', "orders"."created_at") AS DATE) AS "{alias}"' in result["sql"]
    assert f'cur."{alias}" = CAST((prior."{alias}" + INTERVAL \'{step}\') AS DATE)' in result["sql"]
    assert result["columns"][0] == {"alias": alias, "kind": "TimeDimension", "member": f"orders.created_at.{bucket}"}


@pytest.mark.parametrize(
    "by, granularity, message",
    [
        ("1 year", "week", "shift interval '1 year' is not a whole multiple of the 'week' bucket"),
        ("1 year", "day", "shift interval '1 year' is not a whole multiple of the 'day' bucket"),
        ("1 month", "quarter", "shift interval '1 month' is not a whole multiple of the 'quarter' bucket"),
        ("5 quarters", "year", "shift interval '5 quarter' is not a whole multiple of the 'year' bucket"),
        ("10 day", "week", "shift interval '10 day' is not a whole multiple of the 'week' bucket"),
        ("7 days", "month", "shift interval '7 day' is not a whole multiple of the 'month' bucket"),
        ("2 weeks", "month", "shift interval '2 week' is not a whole multiple of the 'month' bucket"),
    ],
)
def test_bucket_must_divide_the_shift(by, granularity, message):
    error = query_error(
        shift_query(["orders.shifted"], granularity=granularity), views=orders_with(shift_measure("shifted", by))
    )
    assert error == (
        f"Query error: {message}; the time dimension granularity must evenly divide the shift"
        " (e.g. a 1-year shift needs month/quarter/year buckets, not week/day)"
    )


@pytest.mark.parametrize("granularity", ["hour", "minute", "fortnight"])
def test_unsupported_bucket(granularity):
    error = query_error(shift_query(["orders.revenue_last_year"], granularity=granularity))
    assert error == f"Query error: unsupported bucket granularity '{granularity}' for a shift"


@pytest.mark.parametrize(
    "by, direction, date_range, base_window, aligned_window",
    [
        ("1 month", "prior", ["2024-03-01", "2024-03-31"], ("2024-02-01", "2024-03-31"), ("2024-03-01", "2024-03-31")),
        ("1 month", "prior", ["2024-03-31", "2024-04-30"], ("2024-02-29", "2024-04-30"), ("2024-03-31", "2024-04-30")),
        ("1 month", "prior", ["2023-03-31", "2023-04-30"], ("2023-02-28", "2023-04-30"), ("2023-03-31", "2023-04-30")),
        ("1 month", "next", ["2024-01-01", "2024-01-31"], ("2024-01-01", "2024-02-29"), ("2024-01-01", "2024-01-31")),
        (
            "1 quarter",
            "prior",
            ["2024-05-31", "2024-06-30"],
            ("2024-02-29", "2024-06-30"),
            ("2024-05-31", "2024-06-30"),
        ),
        ("1 year", "prior", ["2024-02-29", "2024-03-31"], ("2023-02-28", "2024-03-31"), ("2024-02-29", "2024-03-31")),
        ("1 year", "next", ["2024-01-01", "2024-02-29"], ("2024-01-01", "2025-02-28"), ("2024-01-01", "2024-02-29")),
        ("3 week", "prior", ["2024-03-01", "2024-03-31"], ("2024-02-09", "2024-03-31"), ("2024-03-01", "2024-03-31")),
        ("0 day", "prior", ["2024-03-01", "2024-03-31"], ("2024-03-01", "2024-03-31"), ("2024-03-01", "2024-03-31")),
        # Only the date part of a value counts.
        (
            "1 month",
            "prior",
            ["2024-03-15T10:00:00", "2024-04-15 extra"],
            ("2024-02-15", "2024-04-15"),
            ("2024-03-15", "2024-04-15"),
        ),
    ],
)
def test_window_widened_by_the_shift(by, direction, date_range, base_window, aligned_window):
    granularity = "week" if "week" in by else "day" if "day" in by else "month"
    query = shift_query(["orders.shifted"], granularity=granularity, date_range=date_range)
    sql = compile_query(query, views=orders_with(shift_measure("shifted", by, direction)))["sql"]
    start, end = base_window
    assert (
        f'    CAST("orders"."created_at" AS DATE) >= CAST(\'{start}\' AS DATE)'
        f' AND CAST("orders"."created_at" AS DATE) <= CAST(\'{end}\' AS DATE)\n'
    ) in sql
    bucket = f'cur."orders__created_at__{granularity}"'
    start, end = aligned_window
    assert f"\n  WHERE {bucket} >= CAST('{start}' AS DATE) AND {bucket} <= CAST('{end}' AS DATE)\n)\n" in sql


def test_next_shift_steps_from_the_current_bucket():
    sql = compile_query(shift_query(["orders.revenue_next_year"]))["sql"]
    assert (
        'LEFT JOIN __shift_base AS prior ON prior."orders__created_at__month"'
        " = CAST((cur.\"orders__created_at__month\" + INTERVAL '12 month') AS DATE)\n"
    ) in sql
    assert 'CAST("orders"."created_at" AS DATE) <= CAST(\'2025-12-31\' AS DATE)' in sql


@pytest.mark.parametrize(
    "dialect, step",
    [
        ("postgres", 'cur."b" = CAST((prior."b" + INTERVAL \'12 month\') AS DATE)'),
        ("duckdb", 'cur."b" = CAST((prior."b" + INTERVAL \'12 month\') AS DATE)'),
        ("redshift", 'cur."b" = CAST((prior."b" + INTERVAL \'12 month\') AS DATE)'),
        ("mysql", "cur.`b` = DATE_ADD(prior.`b`, INTERVAL 12 MONTH)"),
        ("domo", "cur.`b` = DATE_ADD(prior.`b`, INTERVAL 12 MONTH)"),
        ("bigquery", "cur.`b` = DATE_ADD(prior.`b`, INTERVAL 12 MONTH)"),
        ("snowflake", 'cur."B" = DATEADD(month, 12, prior."B")'),
        ("clickhouse", 'cur."b" = addMonths(prior."b", 12)'),
        ("databricks", "cur.`b` = add_months(prior.`b`, 12)"),
        ("presto", 'cur."b" = date_add(\'month\', 12, prior."b")'),
    ],
)
def test_bucket_step_per_dialect(dialect, step):
    sql = compile_query(shift_query(["orders.revenue_last_year"]), dialect)["sql"]
    bucket = "ORDERS__CREATED_AT__MONTH" if dialect == "snowflake" else "orders__created_at__month"
    assert step.replace('"b"', f'"{bucket}"').replace('"B"', f'"{bucket}"').replace("`b`", f"`{bucket}`") in sql


@pytest.mark.parametrize(
    "dialect, step",
    [
        ("postgres", 'cur."b" = CAST((prior."b" + INTERVAL \'14 day\') AS DATE)'),
        ("mysql", "cur.`b` = DATE_ADD(prior.`b`, INTERVAL 14 DAY)"),
        ("snowflake", 'cur."B" = DATEADD(day, 14, prior."B")'),
        ("clickhouse", 'cur."b" = addDays(prior."b", 14)'),
        ("databricks", "cur.`b` = date_add(prior.`b`, 14)"),
        ("presto", 'cur."b" = date_add(\'day\', 14, prior."b")'),
    ],
)
def test_week_shift_steps_in_days(dialect, step):
    views = orders_with(shift_measure("fortnight_ago", "2 weeks"))
    sql = compile_query(shift_query(["orders.fortnight_ago"], granularity="week"), dialect, views)["sql"]
    bucket = "ORDERS__CREATED_AT__WEEK" if dialect == "snowflake" else "orders__created_at__week"
    assert step.replace('"b"', f'"{bucket}"').replace('"B"', f'"{bucket}"').replace("`b`", f"`{bucket}`") in sql


def test_composite_measure_is_computed_from_current_and_prior_columns():
    sql = compile_query(shift_query(["orders.revenue_growth"]))["sql"]
    assert '    SUM("orders"."amount") AS "orders__revenue"\n' in sql
    assert sql.endswith(
        '  (("orders__revenue") - ("orders__revenue__prior")) / NULLIF(("orders__revenue__prior"), 0)'
        ' AS "orders__revenue_growth"\nFROM __shift_aligned\nLIMIT 10000'
    )


def test_composite_keeps_variables_and_other_references_in_normal_form():
    views = orders_with(
        "  - name: scaled_growth\n    type: number\n"
        '    expr: "{{ orders.revenue_last_year }} * {{  variables.scale }}"\n'
    )
    sql = compile_query(shift_query(["orders.scaled_growth"]), views=views)["sql"]
    assert '  ("orders__revenue__prior") * {{variables.scale}} AS "orders__scaled_growth"\n' in sql


def test_base_measures_are_shift_bases_then_requested_plain_measures_once():
    sql = compile_query(
        shift_query(["orders.count", "orders.revenue_growth", "orders.revenue", "orders.revenue_last_year"])
    )["sql"]
    base = between(sql, "__shift_base AS (\n", "\n),\n__shift_aligned")
    assert between(base, 'AS "orders__created_at__month",\n', "\n  FROM") == (
        '    SUM("orders"."amount") AS "orders__revenue",\n    COUNT(*) AS "orders__count"'
    )
    aligned = between(sql, "__shift_aligned AS (\n", "\n  FROM __shift_base AS cur")
    assert aligned.endswith(
        '    cur."orders__revenue" AS "orders__revenue",\n'
        '    prior."orders__revenue" AS "orders__revenue__prior",\n'
        '    cur."orders__count" AS "orders__count",\n'
        '    prior."orders__count" AS "orders__count__prior"'
    )


def test_dimension_filters_and_segments_apply_in_the_base_query_measure_filters_to_the_aligned_rows():
    result = compile_query(
        dict(
            shift_query(["orders.revenue_last_year"]),
            filters=[
                {"member": "orders.revenue", "operator": "gt", "values": ["100"]},
                {"member": "orders.status", "operator": "equals", "values": ["paid"]},
            ],
            segments=["orders.settled"],
        )
    )
    base = between(result["sql"], "__shift_base AS (\n", "\n),\n__shift_aligned")
    assert between(base, "  WHERE\n", "\n  GROUP BY") == (
        '    "orders"."status" = $1\n'
        '    AND ("orders"."status" = \'paid\' OR "orders"."status" = \'shipped\')\n'
        '    AND CAST("orders"."created_at" AS DATE) >= CAST(\'2023-01-01\' AS DATE)'
        ' AND CAST("orders"."created_at" AS DATE) <= CAST(\'2024-12-31\' AS DATE)'
    )
    assert "HAVING" not in result["sql"]
    # The filtered measure is computed beside the base of the shift, and not selected.
    assert '    SUM("orders"."amount") AS "orders__revenue"\n' in base
    assert result["sql"].endswith(
        "SELECT\n"
        '  "orders__created_at__month" AS "orders__created_at__month",\n'
        '  "orders__revenue__prior" AS "orders__revenue_last_year"\n'
        "FROM __shift_aligned\n"
        "WHERE\n"
        '  "orders__revenue" > $2\n'
        "LIMIT 10000"
    )
    assert result["params"] == ["paid", "100"]


@pytest.mark.parametrize(
    "member, condition",
    [
        ("orders.revenue_last_year", '"orders__revenue__prior" > $1'),
        ("orders.revenue_last_month", '"orders__revenue__prior_2" > $1'),
        ("orders.revenue_growth",
         '(("orders__revenue") - ("orders__revenue__prior")) / NULLIF(("orders__revenue__prior"), 0) > $1'),
    ],
)  # fmt: skip
def test_a_filter_on_a_shift_measure_tests_its_compared_value(member, condition):
    query = dict(
        shift_query(["orders.revenue_last_year", "orders.revenue_last_month"]),
        filters=[{"member": member, "operator": "gt", "values": ["0"]}],
    )
    sql = compile_query(query)["sql"]
    assert sql.endswith(f"FROM __shift_aligned\nWHERE\n  {condition}\nLIMIT 10000")


def test_filters_and_segments_join_the_views_they_name():
    query = dict(
        shift_query(["orders.revenue_last_year"]),
        filters=[{"member": "customers.region", "operator": "equals", "values": ["north"]}],
    )
    sql = compile_query(query)["sql"]
    assert (
        '    analytics.orders AS "orders"\n'
        '  LEFT JOIN analytics.customers AS "customers" ON "orders"."customer_id" = "customers"."id"\n'
        "  WHERE\n"
        '    "customers"."region" = $1\n'
    ) in sql


# Two fact views, each filtered on the status of orders in its base: the placeholders count on
# across the statement as its params do.
@pytest.mark.parametrize(
    "dialect, first, second",
    [
        ("postgres", "$1", "$2"),
        ("duckdb", "$1", "$2"),
        ("bigquery", "@p0", "@p1"),
        ("clickhouse", "{p1:String}", "{p2:String}"),
        ("sqlite", "?", "?"),
    ],
)
def test_placeholders_count_on_across_the_bases_of_several_facts(dialect, first, second):
    query = dict(
        shift_query(["orders.revenue_last_year", "customers.headcount_last_year"]),
        filters=[{"member": "orders.status", "operator": "equals", "values": ["paid"]}],
    )
    result = compile_query(query, dialect, views=[ORDERS, SECOND_SHIFT_VIEW])
    sql = result["sql"]
    orders_base, customers_base = sql.split("__shift_base_customers", 1)
    assert f"status{quote(dialect)} = {first}\n" in orders_base
    assert f"status{quote(dialect)} = {second}\n" in customers_base
    assert result["params"] == ["paid", "paid"]


def quote(dialect):
    return "`" if dialect == "bigquery" else '"'


def test_dimension_of_a_joined_view_is_grouped_and_matched():
    sql = compile_query(dict(shift_query(["orders.revenue_last_year"]), dimensions=["customers.region"]))["sql"]
    assert '\n  LEFT JOIN analytics.customers AS "customers" ON "orders"."customer_id" = "customers"."id"\n' in sql
    assert '(cur."customers__region" = prior."customers__region" OR (cur."customers__region" IS NULL' in sql


def test_time_zone_converts_the_bucket_and_the_window():
    sql = compile_query(dict(shift_query(["orders.revenue_last_year"]), timezone="America/New_York"))["sql"]
    converted = '("orders"."created_at"::timestamptz AT TIME ZONE \'America/New_York\')'
    assert f"CAST(date_trunc('month', {converted}) AS DATE) AS \"orders__created_at__month\"" in sql
    assert f"CAST({converted} AS DATE) >= CAST('2023-01-01' AS DATE)" in sql


def test_relative_date_range_is_resolved():
    sql = compile_query(shift_query(["orders.revenue_last_year"], date_range=["last year"]))["sql"]
    assert 'WHERE cur."orders__created_at__month" >= CAST(\'' in sql


@pytest.mark.parametrize(
    "order, expected",
    [
        ([{"id": "orders.created_at"}], '"orders__created_at__month" ASC'),
        ([{"id": "orders.revenue_last_year", "desc": True}], '"orders__revenue_last_year" DESC NULLS LAST'),
        ([{"id": "orders.created_at.month", "desc": True}, {"id": "orders.revenue_last_year"}],
         '"orders__created_at__month" DESC NULLS LAST, "orders__revenue_last_year" ASC'),
    ],
)
def test_ordering_limit_and_offset(order, expected):
    sql = compile_query(dict(shift_query(["orders.revenue_last_year"]), order=order, limit=5, offset=10))["sql"]
    assert sql.endswith(f"FROM __shift_aligned\nORDER BY\n  {expected}\nLIMIT 5\nOFFSET 10")
    assert "ORDER BY" not in between(sql, "WITH ", "\nFROM __shift_aligned")


# A term that names no column of the result is a mistake, as on every other route: a member the
# query does not select, a part of a member's name, a view's name.
@pytest.mark.parametrize("missing", ["orders.count", "orders.created", "orders"])
def test_an_order_term_naming_no_column_is_refused(missing):
    order = [{"id": "orders.created_at"}, {"id": missing}]
    message = query_error(dict(shift_query(["orders.revenue_last_year"]), order=order))
    assert message == f"Query error: order field '{missing}' is not projected by this query"


def test_a_motif_wraps_a_shift_query_like_any_other():
    result = compile_query(dict(shift_query(["orders.revenue_last_year"]), motif="anomaly", limit=3))
    sql = result["sql"]
    assert sql.startswith("WITH __base AS (\nWITH __shift_base AS (\n")
    assert "\nFROM __shift_aligned\n),\n__stage1 AS (\n" in sql
    assert sql.endswith("\nFROM __stage1 s\nLIMIT 3")
    assert [c["alias"] for c in result["columns"]][-4:] == ["mean_value", "stddev_value", "z_score", "is_anomaly"]


SECOND_SHIFT_VIEW = CUSTOMERS.rstrip("\n") + (
    "\n  - name: headcount_last_year\n    type: count_distinct\n"
    "    shift:\n      measure: headcount\n      by: 1 year\n"
)


@pytest.mark.parametrize(
    "query, views, message",
    [
        (
            shift_query(["orders.cohort_revenue_last_year", "orders.cohort_revenue_last_month"]),
            orders_with(shift_measure("cohort_revenue_last_month", "1 month", extra="      comparable_by: customer\n")),
            "a cohort shift compares one window: it cannot stand beside shifts of another interval or direction in "
            "the same query; ask for them in separate queries",
        ),
        (
            shift_query(
                ["orders.cohort_revenue_last_year", "orders.revenue_last_year", "orders.mature_revenue_last_year"]
            ),
            SHOP,
            "shift measure 'mature_revenue_last_year' declares a different `maturity` than another cohort shift in"
            " the same query; they must agree",
        ),
        (
            {"measures": ["orders.revenue_last_year"]},
            SHOP,
            "a shift measure needs a time window: add a time_dimension with a date_range (there is no current window"
            " to shift from)",
        ),
        (
            {
                "measures": ["orders.revenue_last_year"],
                "time_dimensions": [MONTHS_2024, dict(MONTHS_2024, dimension="customers.signed_up_on")],
            },
            SHOP,
            "a shift query uses one time dimension; 'customers.signed_up_on' cannot be added",
        ),
        (
            dict(shift_query(["orders.revenue_last_year"]), ungrouped=True),
            SHOP,
            "a shift query compares grouped periods, so `ungrouped: true` cannot be used with it",
        ),
        (
            shift_query(["orders.revenue_last_year"], date_range=None),
            SHOP,
            "shift measure requires a date_range on time dimension 'orders.created_at'",
        ),
        (
            shift_query(["orders.revenue_last_year"], date_range=["next week"]),
            SHOP,
            "Unknown date range 'next week' on time dimension 'orders.created_at': expected two dates (YYYY-MM-DD) or "
            "one of the phrases today, yesterday, this week, this month, this quarter, this year, last week, last month, last quarter, last year, last N days, last N weeks, last N months, last N years",
        ),
        (
            shift_query(["orders.revenue_last_year"], date_range=["2024-01-01", "2024-02-30"]),
            SHOP,
            "Invalid date '2024-02-30' in the date_range of time dimension 'orders.created_at': expected YYYY-MM-DD "
            "or YYYY-MM-DDTHH:MM:SS",
        ),
        (
            shift_query(["orders.revenue_last_year"], date_range=["01/02/2024", "2024-02-10"]),
            SHOP,
            "Invalid date '01/02/2024' in the date_range of time dimension 'orders.created_at': expected YYYY-MM-DD "
            "or YYYY-MM-DDTHH:MM:SS",
        ),
        (
            shift_query(["orders.revenue_last_year"], date_range=["0001-06-01", "0001-12-31"]),
            SHOP,
            "date arithmetic with the interval '1 year' leaves the supported calendar (0001-01-01 to 9999-12-31)",
        ),
        (
            shift_query(["orders.revenue_next_year"], date_range=["9999-01-01", "9999-12-31"]),
            SHOP,
            "date arithmetic with the interval '1 year' leaves the supported calendar (0001-01-01 to 9999-12-31)",
        ),
        (
            shift_query(["orders.mature_revenue_last_year"], date_range=["0002-02-01", "0002-03-31"]),
            SHOP,
            "date arithmetic with the interval '3 month' leaves the supported calendar (0001-01-01 to 9999-12-31)",
        ),
        (
            dict(
                shift_query(["orders.revenue_last_year"]),
                filters=[{"member": "stores.region", "operator": "equals", "values": ["north"]}],
            ),
            SHOP,
            "View 'stores' not in query",
        ),
        (
            dict(
                shift_query(["orders.revenue_last_year"]),
                filters=[
                    {
                        "or": [
                            {"member": "orders.status", "operator": "equals", "values": ["paid"]},
                            {"member": "orders.revenue", "operator": "gt", "values": ["100"]},
                        ]
                    }
                ],
            ),
            SHOP,
            "a filter group names the measure 'orders.revenue' beside dimensions; in a period comparison a dimension"
            " filter restricts the rows of every compared period and a measure filter tests the current period's"
            " values, so give each a filter of its own",
        ),
    ],
)
def test_messages(query, views, message):
    assert query_error(query, views=views) == f"Query error: {message}"


def test_sqlite_aligns_periods_with_its_date_functions():
    # Buckets and the shift are dates as SQLite writes them ('YYYY-MM-DD' texts, which order as dates).
    sql = tessera.compile(SHOP, json.dumps(shift_query(["orders.revenue_growth"])), "sqlite")["sql"]
    assert "    date(date(\"orders\".\"created_at\", 'start of month')) AS \"orders__created_at__month\",\n" in sql
    assert (
        'LEFT JOIN __shift_base AS prior ON cur."orders__created_at__month" = '
        "date(prior.\"orders__created_at__month\", '+12 months')\n"
    ) in sql


def test_cohort_entities_must_agree():
    views = orders_with(shift_measure("order_cohort", "1 year", extra="      comparable_by: order\n"))
    views[0] = views[0].replace(
        "    type: primary\n    key: id\n",
        "    type: primary\n    key: id\n    lifespan:\n      start: created_at\n",
        1,
    )
    error = query_error(shift_query(["orders.cohort_revenue_last_year", "orders.order_cohort"]), views=views)
    assert error == (
        "Query error: shift measure 'order_cohort' is `comparable_by` a different entity than another cohort shift"
        " in the same query; they must agree"
    )


def test_each_comparison_joins_the_base_once():
    # Last month, last year and next year in one query; "12 months" is the same comparison as "1 year".
    measures = ["orders.revenue_last_month", "orders.revenue_last_year", "orders.count_last_year",
                "orders.revenue_next_year"]  # fmt: skip
    sql = compile_query(shift_query(measures))["sql"]
    assert (
        '  LEFT JOIN __shift_base AS prior ON cur."orders__created_at__month" = '
        """CAST((prior."orders__created_at__month" + INTERVAL '1 month') AS DATE)\n"""
        '  LEFT JOIN __shift_base AS prior_2 ON cur."orders__created_at__month" = '
        """CAST((prior_2."orders__created_at__month" + INTERVAL '12 month') AS DATE)\n"""
        '  LEFT JOIN __shift_base AS prior_3 ON prior_3."orders__created_at__month" = '
        """CAST((cur."orders__created_at__month" + INTERVAL '12 month') AS DATE)\n"""
    ) in sql
    # The base covers the year before the window and the year after it.
    assert """>= CAST('2023-01-01' AS DATE) AND CAST("orders"."created_at" AS DATE) <= CAST('2025-12-31' AS DATE)""" in sql
    assert '  "orders__revenue__prior" AS "orders__revenue_last_month",\n' in sql
    assert '  "orders__revenue__prior_2" AS "orders__revenue_last_year",\n' in sql
    assert '  "orders__count__prior_2" AS "orders__count_last_year",\n' in sql
    assert '  "orders__revenue__prior_3" AS "orders__revenue_next_year"' in sql


def test_a_shift_over_a_one_to_many_join_counts_each_fact_row_once():
    # Customers repeated by their orders: the base takes each customer once per status.
    query = dict(shift_query(["customers.headcount_last_year"]), dimensions=["orders.status"])
    sql = compile_query(query, views=[ORDERS, SECOND_SHIFT_VIEW])["sql"]
    assert "  INNER JOIN (\n    SELECT DISTINCT\n" in sql
    assert '      "customers"."id" AS "__grain_k0",\n' in sql
    assert ') AS "__grain" ON "customers"."id" = "__grain"."__grain_k0"' in sql


def test_shift_measures_of_two_fact_views_meet_on_their_grouping_values():
    query = shift_query(["orders.revenue_last_year", "customers.headcount_last_year"])
    sql = compile_query(query, views=[ORDERS, SECOND_SHIFT_VIEW])["sql"]
    assert sql.startswith("WITH __shift_base_orders AS (\n")
    assert "__shift_aligned_customers AS (\n  SELECT\n" in sql
    assert "FROM __shift_base_customers AS cur\n  LEFT JOIN __shift_base_customers AS prior ON" in sql
    assert (
        '__dim_spine AS (\n  SELECT\n    "orders__created_at__month"\n  FROM __shift_aligned_orders\n  UNION\n'
        '  SELECT\n    "orders__created_at__month"\n  FROM __shift_aligned_customers\n)\n'
    ) in sql
    assert sql.endswith(
        '  "orders__revenue__prior" AS "orders__revenue_last_year",\n'
        '  "customers__headcount__prior" AS "customers__headcount_last_year"\n'
        "FROM __dim_spine\n"
        'LEFT JOIN __shift_aligned_orders ON __dim_spine."orders__created_at__month" IS NOT DISTINCT FROM '
        '__shift_aligned_orders."orders__created_at__month"\n'
        'LEFT JOIN __shift_aligned_customers ON __dim_spine."orders__created_at__month" IS NOT DISTINCT FROM '
        '__shift_aligned_customers."orders__created_at__month"\n'
        "LIMIT 10000"
    )


def test_a_shift_measure_named_only_by_a_filter_takes_the_shift_route():
    query = dict(shift_query(["orders.revenue"]),
                 filters=[{"member": "orders.revenue_last_year", "operator": "gt", "values": ["5"]}])  # fmt: skip
    result = compile_query(query)
    assert result["sql"].endswith('FROM __shift_aligned\nWHERE\n  "orders__revenue__prior" > $1\nLIMIT 10000')
    assert [c["member"] for c in result["columns"]] == ["orders.created_at.month", "orders.revenue"]
