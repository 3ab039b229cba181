"""Motif wrapping: the wrapped statement, the builtin stages per dialect, bindings and their messages."""

import json

import pytest
import sqlglot

import tessera

from conftest import fixture_text

VIEWS = [fixture_text("motif_orders.view.yml")]

MONTH = {"dimension": "orders.created_at", "granularity": "month"}

# The inner statement of a monthly revenue query on Postgres, as the plain path writes it.
MONTHLY_REVENUE_INNER = (
    "SELECT\n"
    "  date_trunc('month', \"orders\".\"created_at\") AS \"orders__created_at__month\",\n"
    '  SUM("orders"."amount") AS "orders__revenue"\n'
    "FROM\n"
    '  orders AS "orders"\n'
    "GROUP BY\n"
    "  1"
)


def compile_query(query, dialect="postgres", motifs=None):
    return tessera.compile(VIEWS, json.dumps(query), dialect, None, motifs)


def compile_error(query, dialect="postgres", motifs=None):
    with pytest.raises(ValueError) as raised:
        compile_query(query, dialect, motifs)
    return str(raised.value)


def monthly(motif, **extra):
    return {"time_dimensions": [MONTH], "measures": ["orders.revenue"], "motif": motif, **extra}


def after_base(sql, inner=MONTHLY_REVENUE_INNER):
    """The wrapped statement after its `__base` expression."""
    head = f"WITH __base AS (\n{inner}\n)"
    assert sql.startswith(head)
    return sql[len(head) :]


def motif_columns(result):
    return [(c["member"], c["alias"]) for c in result["columns"] if c["kind"] == "MotifComputed"]


def test_anomaly_layout_on_postgres():
    result = compile_query({"dimensions": ["orders.status"], "measures": ["orders.count"], "motif": "anomaly"})
    assert result["sql"] == (
        "WITH __base AS (\n"
        "SELECT\n"
        '  "orders"."status" AS "orders__status",\n'
        '  COUNT(*) AS "orders__count"\n'
        "FROM\n"
        '  orders AS "orders"\n'
        "GROUP BY\n"
        "  1\n"
        "),\n"
        "__stage1 AS (\n"
        "SELECT\n"
        "  b.*,\n"
        '  AVG(b."orders__count") OVER () AS "mean_value",\n'
        '  STDDEV_POP(b."orders__count") OVER () AS "stddev_value"\n'
        "FROM __base b\n"
        ")\n"
        "SELECT\n"
        "  s.*,\n"
        '  s.mean_value AS "mean_value",\n'
        '  s.stddev_value AS "stddev_value",\n'
        "  CASE WHEN s.stddev_value > 0 THEN (s.\"orders__count\" - s.mean_value) / s.stddev_value ELSE 0 END"
        ' AS "z_score",\n'
        "  CASE WHEN s.stddev_value > 0 AND ABS((s.\"orders__count\" - s.mean_value) / s.stddev_value) > 2"
        ' THEN 1 ELSE 0 END AS "is_anomaly"\n'
        "FROM __stage1 s\n"
        "LIMIT 10000"
    )
    assert result["params"] == []
    assert result["default_limit_applied"] is True
    assert result["columns"] == [
        {"alias": "orders__status", "kind": "Dimension", "member": "orders.status"},
        {"alias": "orders__count", "kind": "Measure", "member": "orders.count"},
        {"alias": "mean_value", "kind": "MotifComputed", "member": "__motif.mean_value"},
        {"alias": "stddev_value", "kind": "MotifComputed", "member": "__motif.stddev_value"},
        {"alias": "z_score", "kind": "MotifComputed", "member": "__motif.z_score"},
        {"alias": "is_anomaly", "kind": "MotifComputed", "member": "__motif.is_anomaly"},
    ]


LAG = "LAG(b.\"orders__revenue\", 1) OVER (ORDER BY b.\"orders__created_at__month\")"
PERIOD_ITEMS = (
    f'  {LAG} AS "previous_value",\n'
    f"  CASE WHEN {LAG} IS NOT NULL AND {LAG} != 0 THEN (b.\"orders__revenue\" - {LAG}) * 1.0 / ABS({LAG})"
    ' ELSE NULL END AS "growth_rate"'
)
TREND_STAGES = (
    ",\n__stage1 AS (\nSELECT\n  b.*,\n"
    '  ROW_NUMBER() OVER (ORDER BY b."orders__created_at__month") AS "row_n"\n'
    "FROM __base b\n)\nSELECT\n  s.*,\n"
    '  s.row_n AS "row_n",\n'
    '  REGR_SLOPE(s."orders__revenue", s.row_n) OVER () AS "slope",\n'
    '  REGR_INTERCEPT(s."orders__revenue", s.row_n) OVER () AS "intercept",\n'
    "  REGR_INTERCEPT(s.\"orders__revenue\", s.row_n) OVER () + REGR_SLOPE(s.\"orders__revenue\", s.row_n) OVER ()"
    ' * s.row_n AS "trend_value"\n'
    "FROM __stage1 s\nLIMIT 10000"
)


def single_stage(items):
    return f"\nSELECT\n  b.*,\n{items}\nFROM __base b\nLIMIT 10000"


@pytest.mark.parametrize(
    "motif, rest",
    [
        *[(name, single_stage(PERIOD_ITEMS)) for name in ("yoy", "qoq", "mom", "wow", "dod")],
        (
            "contribution",
            single_stage(
                '  SUM(b."orders__revenue") OVER () AS "total",\n'
                '  b."orders__revenue" * 1.0 / NULLIF(SUM(b."orders__revenue") OVER (), 0) AS "share"'
            ),
        ),
        ("trend", TREND_STAGES),
        (
            "moving_average",
            single_stage(
                "  AVG(b.\"orders__revenue\") OVER (ORDER BY b.\"orders__created_at__month\""
                ' ROWS BETWEEN 6 PRECEDING AND CURRENT ROW) AS "moving_avg"'
            ),
        ),
        ("rank", single_stage('  RANK() OVER (ORDER BY b.\"orders__revenue\" DESC) AS "rank"')),
        (
            "percent_of_total",
            single_stage(
                '  100.0 * b."orders__revenue" / NULLIF(SUM(b."orders__revenue") OVER (), 0) AS "percent_of_total"'
            ),
        ),
        (
            "cumulative",
            single_stage(
                "  SUM(b.\"orders__revenue\") OVER (ORDER BY b.\"orders__created_at__month\" ROWS UNBOUNDED PRECEDING)"
                ' AS "cumulative_value"'
            ),
        ),
    ],
)
def test_builtin_stages_on_postgres(motif, rest):
    result = compile_query(monthly(motif))
    assert after_base(result["sql"]) == rest


@pytest.mark.parametrize(
    "motif, columns",
    [
        ("yoy", ["previous_value", "growth_rate"]),
        ("anomaly", ["mean_value", "stddev_value", "z_score", "is_anomaly"]),
        ("contribution", ["total", "share"]),
        ("trend", ["row_n", "slope", "intercept", "trend_value"]),
        ("moving_average", ["moving_avg"]),
        ("rank", ["rank"]),
        ("percent_of_total", ["percent_of_total"]),
        ("cumulative", ["cumulative_value"]),
    ],
)
def test_motif_columns_follow_the_inner_columns(motif, columns):
    result = compile_query(monthly(motif))
    assert [c["member"] for c in result["columns"]] == ["orders.created_at.month", "orders.revenue"] + [
        f"__motif.{name}" for name in columns
    ]
    assert motif_columns(result) == [(f"__motif.{name}", name) for name in columns]


@pytest.mark.parametrize(
    "dialect, stddev, quoted",
    [
        ("postgres", "STDDEV_POP(b.\"orders__revenue\") OVER ()", '"stddev_value"'),
        ("clickhouse", "stddevPop(b.\"orders__revenue\") OVER ()", '"stddev_value"'),
        ("mysql", "STDDEV(b.`orders__revenue`) OVER ()", "`stddev_value`"),
        # No standard-deviation aggregate: from the averages of the value and of its square.
        (
            "sqlite",
            "sqrt(MAX(AVG((b.\"orders__revenue\") * (b.\"orders__revenue\")) OVER () - AVG(b.\"orders__revenue\") OVER () * "
            "AVG(b.\"orders__revenue\") OVER (), 0))",
            '"stddev_value"',
        ),
    ],
)
def test_anomaly_standard_deviation_per_dialect(dialect, stddev, quoted):
    sql = compile_query(monthly("anomaly"), dialect)["sql"]
    assert f"  {stddev} AS {quoted}\nFROM __base b\n)" in sql


@pytest.mark.parametrize("dialect, q", [("clickhouse", '"'), ("mysql", "`"), ("sqlite", '"')])
def test_trend_without_regression_functions_adds_only_the_row_number(dialect, q):
    result = compile_query(monthly("trend"), dialect)
    assert "__stage1" not in result["sql"]
    assert "REGR_" not in result["sql"]
    # Column references are quoted as the dialect quotes them.
    assert result["sql"].endswith(
        f"\nSELECT\n  b.*,\n  ROW_NUMBER() OVER (ORDER BY b.{q}orders__created_at__month{q}) AS {q}row_n{q}\n"
        "FROM __base b\nLIMIT 10000"
    )
    assert motif_columns(result) == [("__motif.row_n", "row_n")]


@pytest.mark.parametrize("dialect", ["duckdb", "snowflake", "bigquery", "databricks", "redshift", "presto"])
def test_trend_with_regression_functions_uses_an_intermediate_stage(dialect):
    result = compile_query(monthly("trend"), dialect)
    assert "\nFROM __stage1 s\n" in result["sql"]
    assert [alias for _, alias in motif_columns(result)] == ["row_n", "slope", "intercept", "trend_value"]


SQLGLOT_DIALECTS = {
    "postgres": "postgres",
    "mysql": "mysql",
    "bigquery": "bigquery",
    "snowflake": "snowflake",
    "duckdb": "duckdb",
    "clickhouse": "clickhouse",
    "databricks": "databricks",
    "redshift": "redshift",
    "sqlite": "sqlite",
    "presto": "presto",
}


@pytest.mark.parametrize("dialect", sorted(SQLGLOT_DIALECTS))
@pytest.mark.parametrize(
    "motif", ["yoy", "anomaly", "contribution", "trend", "moving_average", "rank", "percent_of_total", "cumulative"]
)
def test_wrapped_statement_parses_under_its_dialect(motif, dialect):
    query = monthly(motif, dimensions=["orders.status"], order=[{"id": "growth_rate"}], offset=3)
    sql = compile_query(query, dialect)["sql"]
    sqlglot.parse_one(sql, read=SQLGLOT_DIALECTS[dialect], error_level=sqlglot.ErrorLevel.RAISE)


def test_wrapping_keeps_the_inner_params_and_order_and_moves_limit_and_offset_outside():
    query = monthly(
        "cumulative",
        filters=[{"member": "orders.status", "operator": "equals", "values": ["paid"]}],
        order=[{"id": "orders.revenue", "desc": True}],
        limit=5,
        offset=10,
    )
    result = compile_query(query)
    inner = MONTHLY_REVENUE_INNER.replace(
        "FROM\n  orders AS \"orders\"\n", 'FROM\n  orders AS "orders"\nWHERE\n  "orders"."status" = $1\n'
    ) + '\nORDER BY\n  "orders__revenue" DESC NULLS LAST'
    assert after_base(result["sql"], inner).endswith(
        '\nFROM __base b\nORDER BY\n  "orders__revenue" DESC NULLS LAST\nLIMIT 5\nOFFSET 10'
    )
    assert result["sql"].count("LIMIT") == 1
    assert result["sql"].count("OFFSET") == 1
    assert result["params"] == ["paid"]
    assert result["default_limit_applied"] is False


@pytest.mark.parametrize(
    "order, clause",
    [
        ([{"id": "growth_rate", "desc": True}], '"growth_rate" DESC NULLS LAST'),
        ([{"id": "__motif.previous_value"}], '"previous_value" ASC'),
        ([{"id": "orders.revenue"}, {"id": "growth_rate"}], '"orders__revenue" ASC, "growth_rate" ASC'),
        ([{"id": "orders__revenue", "desc": True}], '"orders__revenue" DESC NULLS LAST'),
        # A time dimension named without its granularity finds its column, as it does without a motif.
        ([{"id": "orders.created_at"}], '"orders__created_at__month" ASC'),
        ([{"id": "nothing.known"}, {"id": "growth_rate"}], '"growth_rate" ASC'),
        ([{"id": "nothing.known"}], None),
    ],
)
def test_order_terms_resolve_to_inner_or_motif_columns(order, clause):
    sql = compile_query(monthly("yoy", order=order))["sql"]
    outer = sql[sql.index("\nFROM __base b") :]
    if clause is None:
        assert "ORDER BY" not in outer
    else:
        assert outer == f"\nFROM __base b\nORDER BY\n  {clause}\nLIMIT 10000"
    assert "growth_rate" not in sql[: sql.index("\n)")], "a motif column must not reach the inner statement"


def test_order_by_a_motif_column_without_a_motif_is_rejected():
    query = monthly("yoy", order=[{"id": "growth_rate"}])
    del query["motif"]
    assert compile_error(query) == "Query error: order field 'growth_rate' is not projected by this query"


FAN_VIEWS = [fixture_text("motif_fan_customers.view.yml"), fixture_text("motif_fan_orders.view.yml")]


def test_fan_out_statement_is_wrapped_without_its_own_limit_and_offset():
    query = {
        "measures": ["customers.credit"],
        "dimensions": ["orders.status"],
        "motif": "rank",
        "order": [{"id": "rank"}, {"id": "orders.status", "desc": True}],
        "limit": 2,
        "offset": 1,
    }
    result = tessera.compile(FAN_VIEWS, json.dumps(query), "postgres")
    sql = result["sql"]
    inner = sql[len("WITH __base AS (\n") : sql.index("\n)\nSELECT\n  b.*")]
    assert inner.startswith("WITH\n__measures_customers AS (")
    assert inner.endswith('\nORDER BY\n  "orders__status" DESC NULLS LAST')
    assert sql.endswith(
        '\nSELECT\n  b.*,\n  RANK() OVER (ORDER BY b."customers__credit" DESC) AS "rank"\nFROM __base b\n'
        'ORDER BY\n  "rank" ASC, "orders__status" DESC NULLS LAST\nLIMIT 2\nOFFSET 1'
    )
    assert sql.count("LIMIT") == 1 and sql.count("OFFSET") == 1
    assert motif_columns(result) == [("__motif.rank", "rank")]

    del query["motif"]
    with pytest.raises(ValueError, match="^Query error: order field 'rank' is not projected by this query$"):
        tessera.compile(FAN_VIEWS, json.dumps(query), "postgres")


@pytest.mark.parametrize(
    "query, message",
    [
        (
            {"measures": ["orders.revenue"], "motif": "funnel"},
            "Unknown motif: 'funnel'. Motifs: yoy, qoq, mom, wow, dod, anomaly, contribution, trend, moving_average, "
            "rank, percent_of_total, cumulative",
        ),
        (
            # Measures are checked before any parameter is bound.
            {"dimensions": ["orders.status"], "motif": "anomaly", "motif_params": {"threshold": "a;b"}},
            "Motif 'anomaly' requires at least one measure in the query",
        ),
        (
            {"dimensions": ["orders.status"], "measures": ["orders.revenue"], "motif": "yoy"},
            "Motif 'yoy' requires a time_dimension in the query",
        ),
        (
            {"dimensions": ["orders.status"], "measures": ["orders.revenue"], "motif": "moving_average"},
            "Motif 'moving_average' requires a time_dimension in the query",
        ),
        (
            monthly("yoy", measures=["orders.revenue", "orders.count"]),
            "Motif 'yoy' requires param 'measure' (type: measure) but the query has 2 measures:"
            " [orders.revenue, orders.count]. Specify which measure via motif_params,"
            ' e.g. "motif_params": {"measure": "orders.revenue"}',
        ),
        (
            monthly(
                "cumulative",
                time_dimensions=[MONTH, {"dimension": "orders.shipped_at", "granularity": "day"}],
            ),
            "Motif 'cumulative' requires param 'time' (type: time dimension) but the query has 2 time dimensions:"
            " [orders.created_at.month, orders.shipped_at.day]. Specify which via motif_params,"
            ' e.g. "motif_params": {"time": "orders.created_at.month"}',
        ),
        (
            monthly("rank", motif_params={"measure": 5}),
            "Motif param 'measure' expects a member name (string), got: 5",
        ),
        (
            monthly("rank", motif_params={"measure": ["orders.revenue"]}),
            'Motif param \'measure\' expects a member name (string), got: ["orders.revenue"]',
        ),
        (
            monthly("rank", measures=["orders.revenue", "orders.count"], motif_params={"measure": "orders.amount"}),
            "Motif param 'measure' references 'orders.amount' which is not in the query."
            " Available: [orders.revenue, orders.count]",
        ),
        (
            monthly("yoy", dimensions=["orders.status"], motif_params={"time": "orders.created_at"}),
            "Motif param 'time' references 'orders.created_at' which is not in the query."
            " Available: [orders.status, orders.created_at.month]",
        ),
    ],
)
def test_motif_requirements_and_binding_messages(query, message):
    assert compile_error(query) == f"Query error: {message}"


def test_a_named_measure_chooses_among_several():
    result = compile_query(
        monthly("rank", measures=["orders.revenue", "orders.count"], motif_params={"measure": "orders.count"})
    )
    assert '  RANK() OVER (ORDER BY b."orders__count" DESC) AS "rank"' in result["sql"]


BY_STATUS = 'PARTITION BY b."orders__status"'
MONTHLY_LAG = f'LAG(b."orders__revenue", 1) OVER ({BY_STATUS} ORDER BY b."orders__created_at__month")'


@pytest.mark.parametrize(
    "motif, windows",
    [
        # Each status is a series of its own: the motifs that walk time compute within it.
        *[(name, [f'  {MONTHLY_LAG} AS "previous_value"', f"CASE WHEN {MONTHLY_LAG} IS NOT NULL AND {MONTHLY_LAG}"])
          for name in ("yoy", "qoq", "mom", "wow", "dod")],
        ("anomaly", [f'AVG(b."orders__revenue") OVER ({BY_STATUS}) AS "mean_value"',
                     f'STDDEV_POP(b."orders__revenue") OVER ({BY_STATUS}) AS "stddev_value"']),
        ("trend", [f'ROW_NUMBER() OVER ({BY_STATUS} ORDER BY b."orders__created_at__month") AS "row_n"',
                   'REGR_SLOPE(s."orders__revenue", s.row_n) OVER (PARTITION BY s."orders__status") AS "slope"',
                   "REGR_INTERCEPT(s.\"orders__revenue\", s.row_n) OVER (PARTITION BY s.\"orders__status\") + "
                   'REGR_SLOPE(s."orders__revenue", s.row_n) OVER (PARTITION BY s."orders__status") * s.row_n'
                   ' AS "trend_value"']),
        ("moving_average", [f'AVG(b."orders__revenue") OVER ({BY_STATUS} ORDER BY b."orders__created_at__month"'
                            ' ROWS BETWEEN 6 PRECEDING AND CURRENT ROW)']),
        ("cumulative", [f'SUM(b."orders__revenue") OVER ({BY_STATUS} ORDER BY b."orders__created_at__month"'
                        " ROWS UNBOUNDED PRECEDING)"]),
        # Shares and ranks compare each row with the whole result.
        ("contribution", ['SUM(b."orders__revenue") OVER () AS "total"']),
        ("rank", ['RANK() OVER (ORDER BY b."orders__revenue" DESC) AS "rank"']),
        ("percent_of_total", ['NULLIF(SUM(b."orders__revenue") OVER (), 0) AS "percent_of_total"']),
    ],
)  # fmt: skip
def test_a_second_dimension_makes_a_series_of_each_of_its_values(motif, windows):
    sql = compile_query(monthly(motif, dimensions=["orders.status"]))["sql"]
    for window in windows:
        assert window in sql
    walks_time = motif not in ("contribution", "rank", "percent_of_total")
    assert ("PARTITION BY" in sql) == walks_time
    assert "OVER ()" not in sql or not walks_time


def test_without_a_time_dimension_anomaly_compares_every_row():
    sql = compile_query({"dimensions": ["orders.status", "orders.region"], "measures": ["orders.count"],
                         "motif": "anomaly"})["sql"]  # fmt: skip
    assert 'AVG(b."orders__count") OVER () AS "mean_value"' in sql
    assert "PARTITION BY" not in sql


RUNNING_MOTIFS = """
name: running
params:
  measure: {type: measure}
  day: {type: dimension, constraints: [temporal]}
  label: {type: dimension}
outputs:
  - name: running_total
    expr: "SUM({{ measure }}) over (order by {{ day }} ROWS UNBOUNDED PRECEDING)"
  - name: by_label
    expr: "SUM({{ measure }}) OVER (PARTITION BY {{ label }} ORDER BY {{ day }})"
  - name: largest
    expr: "MAX({{ measure }}) OVER (ORDER BY {{ measure }})"
"""


def test_a_motif_file_window_ordered_by_its_time_parameter_runs_within_each_series():
    # The request cannot replace the series' columns.
    query = monthly("running", dimensions=["orders.status"], motif_params={"__series": "x"})
    sql = compile_query(query, motifs=[RUNNING_MOTIFS])["sql"]
    assert sql.endswith(
        "SELECT\n  b.*,\n"
        '  SUM(b."orders__revenue") over (PARTITION BY b."orders__status" order by b."orders__created_at__month"'
        ' ROWS UNBOUNDED PRECEDING) AS "running_total",\n'
        # A window the file partitions itself, or orders by anything else, is written as the file has it.
        '  SUM(b."orders__revenue") OVER (PARTITION BY b."orders__status" ORDER BY b."orders__created_at__month")'
        ' AS "by_label",\n'
        '  MAX(b."orders__revenue") OVER (ORDER BY b."orders__revenue") AS "largest"\n'
        "FROM __base b\nLIMIT 10000"
    )
    # Alone, the series is the whole result.
    query = monthly("running", motif_params={"label": "orders.created_at.month"})
    sql = compile_query(query, motifs=[RUNNING_MOTIFS])["sql"]
    assert 'SUM(b."orders__revenue") over (order by b."orders__created_at__month" ROWS UNBOUNDED PRECEDING)' in sql


def test_a_named_time_dimension_chooses_among_several():
    query = monthly(
        "cumulative",
        time_dimensions=[MONTH, {"dimension": "orders.shipped_at", "granularity": "day"}],
        motif_params={"time": "orders.shipped_at.day"},
    )
    # The other time dimension tells the series apart.
    assert (
        'OVER (PARTITION BY b."orders__created_at__month" ORDER BY b."orders__shipped_at__day"'
        " ROWS UNBOUNDED PRECEDING)" in compile_query(query)["sql"]
    )


@pytest.mark.parametrize(
    "value, literal",
    [
        (3, "3"),
        (2.5, "2.5"),
        (True, "1"),
        (False, "0"),
        ("1.5", "1.5"),
        ("1e3", "1e3"),
        ("-4", "-4"),
        ("my_col", "my_col"),
        ("b.orders__count", "b.orders__count"),
        ("größe", "größe"),
        ("", ""),
    ],
)
def test_safe_literal_values_are_written_as_given(value, literal):
    sql = compile_query(monthly("anomaly", motif_params={"threshold": value}))["sql"]
    assert f"/ s.stddev_value) > {literal} THEN 1 ELSE 0 END" in sql


# The window is a count of rows: given by the request or declared as a motif file's default,
# only a plain number is written. (value, SQL text when accepted, the value as the message shows it)
WINDOWS = [
    (3, "3", None),
    (0, "0", None),
    (2.5, "2.5", None),
    ("7", "7", None),
    ("2.5", "2.5", None),
    # A number is judged by the text it is written as.
    (1.5e-3, "0.0015", None),
    (-111, None, "-111"),
    ("-111", None, "-111"),
    (-2.5, None, "-2.5"),
    ("1.5e-3", None, "1.5e-3"),
    ("1e3", None, "1e3"),
    (1e20, None, "1e20"),
    ("inf", None, "inf"),
    ("NaN", None, "NaN"),
    ("rows", None, "rows"),
    ("b.orders__count", None, "b.orders__count"),
    ("", None, ""),
    (True, None, "true"),
    (False, None, "false"),
]
WINDOW_REASON = "must be a plain number of rows (digits, optionally with a decimal part), got '{}'"
WINDOW_IN_SQL = "ROWS BETWEEN {} PRECEDING AND CURRENT ROW)"


def window_motif(default=None):
    """A motif file averaging over `{{ window }}`, declaring it with that default (as JSON, which YAML reads)."""
    params = "  measure:\n    type: measure\n  time:\n    type: dimension\n    constraints: [temporal]\n"
    if default is not None:
        params += f"  window:\n    type: number\n    default: {json.dumps(default)}\n"
    return (
        f"name: smoothed\nparams:\n{params}outputs:\n  - name: smoothed\n"
        f"    expr: 'AVG({{{{ measure }}}}) OVER (ORDER BY {{{{ time }}}} {WINDOW_IN_SQL.format('{{ window }}')}'\n"
    )


@pytest.mark.parametrize("motif, motifs", [("moving_average", None), ("smoothed", [window_motif()])])
@pytest.mark.parametrize("value, written, shown", WINDOWS)
def test_window_given_by_the_request_is_a_plain_number(motif, motifs, value, written, shown):
    query = monthly(motif, motif_params={"window": value})
    if written is None:
        assert compile_error(query, motifs=motifs) == "Query error: Motif param 'window' " + WINDOW_REASON.format(shown)
    else:
        assert WINDOW_IN_SQL.format(written) in compile_query(query, motifs=motifs)["sql"]


@pytest.mark.parametrize("value, written, shown", WINDOWS)
def test_window_declared_as_a_default_is_a_plain_number(value, written, shown):
    motifs = [window_motif(default=value)]
    if written is None:
        assert compile_error(monthly("smoothed"), motifs=motifs) == (
            "Schema error: [motif:smoothed] Param 'window' default " + WINDOW_REASON.format(shown)
        )
    else:
        assert WINDOW_IN_SQL.format(written) in compile_query(monthly("smoothed"), motifs=motifs)["sql"]


@pytest.mark.parametrize(
    "param, value",
    [
        ("window", "6) ; DROP TABLE x --"),
        ("window", "6 PRECEDING AND CURRENT ROW) FROM pg_user --"),
        ("threshold", "2' OR '1'='1"),
        ("threshold", "1.5\n"),
        ("threshold", "a b"),
        ("threshold", "a;b"),
        ("threshold", "1 /* x */"),
        ("threshold", "nan(x)"),
        # An undeclared parameter is bound by the same rule.
        ("label", "x' --"),
    ],
)
def test_unsafe_literal_values_are_rejected(param, value):
    motif = "moving_average" if param == "window" else "anomaly"
    message = compile_error(monthly(motif, motif_params={param: value}))
    assert message == (
        f"Query error: Motif param '{param}' has unsafe value '{value}' — only numbers and identifiers are allowed"
    )


@pytest.mark.parametrize("value, text", [(None, "null"), ([1, "a"], '[1,"a"]'), ({"k": [True]}, '{"k":[true]}')])
def test_literal_values_of_other_types_are_rejected(value, text):
    message = compile_error(monthly("anomaly", motif_params={"threshold": value}))
    assert message == f"Query error: Motif param 'threshold' has unsupported type: {text}"


def test_threshold_given_by_the_request_replaces_the_default():
    sql = compile_query(monthly("anomaly", motif_params={"threshold": 3.5}))["sql"]
    assert "/ s.stddev_value) > 3.5 THEN 1 ELSE 0 END" in sql


def test_a_motif_file_replaces_the_builtin_of_the_same_name():
    result = compile_query(monthly("rank"), motifs=[fixture_text("motif_rank_override.motif.yml")])
    assert after_base(result["sql"]) == single_stage(
        '  DENSE_RANK() OVER (ORDER BY b."orders__revenue" DESC) AS "dense_rank"'
    )
    assert motif_columns(result) == [("__motif.dense_rank", "dense_rank")]


def test_custom_parameters_bind_by_type_and_default():
    motifs = [fixture_text("motif_typed_params.motif.yml")]
    query = monthly("banded", dimensions=["orders.status", "orders.region"])
    result = compile_query(query, motifs=motifs)
    assert result["sql"].endswith(
        "SELECT\n  b.*,\n"
        '  b."orders__revenue" * 0.5 AS "banded_value",\n'
        "  RANK() OVER (PARTITION BY b.\"orders__status\", b.\"orders__region\" ORDER BY b.\"orders__created_at__month\")"
        ' AS "group_rank",\n'
        "  'band one' AS \"label_text\",\n"
        '  1 AS "flagged"\n'
        "FROM __base b\nLIMIT 10000"
    )
    given = dict(query, motif_params={"group": "orders.region", "factor": "2", "flag": "low"})
    sql = compile_query(given, motifs=motifs)["sql"]
    assert "b.\"orders__revenue\" * 2 AS" in sql
    assert "PARTITION BY b.\"orders__region\" ORDER BY" in sql
    assert '  low AS "flagged"' in sql


def test_custom_motif_requires_the_time_dimension_its_temporal_parameter_names():
    query = {"dimensions": ["orders.status"], "measures": ["orders.revenue"], "motif": "banded"}
    message = compile_error(query, motifs=[fixture_text("motif_typed_params.motif.yml")])
    assert message == "Query error: Motif 'banded' requires a time_dimension in the query"


def test_undeclared_placeholder_is_unresolved_unless_the_request_gives_a_literal():
    motifs = [fixture_text("motif_undeclared.motif.yml")]
    query = monthly("scaled")
    assert (
        compile_error(query, motifs=motifs)
        == "Query error: Motif 'scaled' output column 'scaled_value': unresolved param(s): measure"
    )
    # An undeclared name is a literal, not a column of the inner statement.
    sql = compile_query(dict(query, motif_params={"measure": "orders.revenue"}), motifs=motifs)["sql"]
    assert '  orders.revenue * 2 AS "scaled_value"' in sql
    assert (
        compile_error(dict(query, motif_params={"measure": "1); DELETE FROM orders; --"}), motifs=motifs)
        == "Query error: Motif param 'measure' has unsafe value '1); DELETE FROM orders; --'"
        " — only numbers and identifiers are allowed"
    )


@pytest.mark.parametrize(
    "motif_file, motif, message",
    [
        (
            "motif_builtin_unbound.motif.yml",
            "anomaly",
            "Motif 'anomaly' intermediate column 'mean_value': unresolved param(s): measure",
        ),
        ("motif_unbound_twice.motif.yml", "twice", "Motif 'twice' output column 'doubled': unresolved param(s): x, x"),
    ],
)
def test_unbound_parameters_name_the_stage_column_and_each_occurrence(motif_file, motif, message):
    assert compile_error(monthly(motif), motifs=[fixture_text(motif_file)]) == f"Query error: {message}"
