"""Mistakes a user makes in a query: each one fails with a message that names it and says what works,
instead of compiling to a statement that answers another question."""

import datetime
import json

import duckdb
import pytest

import tessera

from conftest import compile_error

ORDERS = """
name: orders
table: orders
dimensions:
  - name: status
    type: string
    expr: status
  - name: ordered_at
    type: date
    expr: ordered_at
measures:
  - name: count
    type: count
  - name: revenue
    type: sum
    expr: amount
segments:
  - name: paid
    expr: "{{TABLE}}.status = 'paid'"
"""

STORES = """
name: stores
table: stores
dimensions:
  - name: region
    type: string
    expr: region
measures:
  - name: count
    type: count
"""

VIEWS = [ORDERS, STORES]

PHRASES = (
    "today, yesterday, this week, this month, this quarter, this year, last week, last month, last quarter, "
    "last year, last N days, last N weeks, last N months, last N years"
)


def by_date(date_range):
    return {"measures": ["orders.count"], "time_dimensions": [{"dimension": "orders.ordered_at", "date_range": date_range}]}


@pytest.mark.parametrize(
    "date_range, message",
    [
        (
            ["past 12 months"],
            "Unknown date range 'past 12 months' on time dimension 'orders.ordered_at': expected two dates "
            f"(YYYY-MM-DD) or one of the phrases {PHRASES}",
        ),
        (
            ["this  week"],
            "Unknown date range 'this  week' on time dimension 'orders.ordered_at': expected two dates "
            f"(YYYY-MM-DD) or one of the phrases {PHRASES}",
        ),
        (
            ["2020-01-01"],
            "Unknown date range '2020-01-01' on time dimension 'orders.ordered_at': expected two dates "
            f"(YYYY-MM-DD) or one of the phrases {PHRASES}",
        ),
        (
            ["2020-01-01", "2020-13-01"],
            "Invalid date '2020-13-01' in the date_range of time dimension 'orders.ordered_at': expected "
            "YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS",
        ),
        (
            ["01/02/2020", "2020-02-01"],
            "Invalid date '01/02/2020' in the date_range of time dimension 'orders.ordered_at': expected "
            "YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS",
        ),
        (
            [],
            "The date_range of time dimension 'orders.ordered_at' holds 0 texts: expected two dates (YYYY-MM-DD) "
            "or one phrase",
        ),
        (
            ["2020-01-01", "2020-01-31", "2020-02-29"],
            "The date_range of time dimension 'orders.ordered_at' holds 3 texts: expected two dates (YYYY-MM-DD) "
            "or one phrase",
        ),
    ],
    ids=["unknown phrase", "phrase with two spaces", "one date", "month 13", "other date order", "empty", "three"],
)
def test_a_date_range_that_is_not_one_fails(date_range, message):
    assert compile_error(VIEWS, by_date(date_range)) == f"Query error: {message}"


@pytest.mark.parametrize(
    "date_range",
    [["Last 12 Months"], ["  today "], ["2020-01-01", "2020-01-31"], ["2020-01-01T00:00:00", "2020-01-31 23:59:59"]],
)
def test_ranges_that_work_still_compile(date_range):
    assert "WHERE" in tessera.compile(VIEWS, json.dumps(by_date(date_range)), "postgres")["sql"]


def test_an_unknown_phrase_no_longer_answers_for_all_time():
    """Two orders, one of them years old: 'past 12 months' used to count both."""
    db = duckdb.connect()
    db.execute("CREATE TABLE orders (status TEXT, ordered_at DATE, amount INTEGER)")
    recent = datetime.date.today() - datetime.timedelta(days=30)
    db.execute("INSERT INTO orders VALUES ('paid', ?, 10), ('paid', DATE '2001-01-01', 20)", [recent])

    def count(date_range):
        result = tessera.compile(VIEWS, json.dumps(by_date(date_range)), "duckdb")
        return db.execute(result["sql"], result["params"]).fetchall()

    assert count(["last 12 months"]) == [(1,)]
    with pytest.raises(ValueError, match="Unknown date range 'past 12 months'"):
        count(["past 12 months"])


@pytest.mark.parametrize(
    "query, message",
    [
        (
            {"measures": ["orders.revenu"]},
            "Measure 'revenu' not found in view 'orders'; did you mean 'revenue'?",
        ),
        (
            {"measures": ["orders.profit"]},
            "Measure 'profit' not found in view 'orders'",
        ),
        (
            {"measures": ["order.revenue"]},
            "Measure 'revenue' not found in view 'order': there is no view 'order'; did you mean 'orders'?",
        ),
        (
            {"measures": ["warehouse.revenue"]},
            "Measure 'revenue' not found in view 'warehouse': there is no view 'warehouse'",
        ),
        (
            {"dimensions": ["orders.statsu"]},
            "Dimension 'statsu' not found in view 'orders'; did you mean 'status'?",
        ),
        (
            {"measures": ["orders.count"], "time_dimensions": [{"dimension": "orders.ordered", "granularity": "day"}]},
            "Time dimension 'ordered' not found in view 'orders'",
        ),
        (
            {"measures": ["orders.count"], "time_dimensions": [{"dimension": "orders.orderd_at", "granularity": "day"}]},
            "Time dimension 'orderd_at' not found in view 'orders'; did you mean 'ordered_at'?",
        ),
        (
            {"measures": ["orders.count"], "segments": ["orders.piad"]},
            "Segment 'piad' not found in view 'orders'; did you mean 'paid'?",
        ),
        (
            {"measures": ["orders.count"], "segments": ["store.paid"]},
            "Segment 'paid' not found in view 'store': there is no view 'store'; did you mean 'stores'?",
        ),
    ],
    ids=["measure", "measure far off", "view", "view far off", "dimension", "time dimension far off",
         "time dimension", "segment", "segment's view"],
)
def test_a_name_not_found_suggests_the_nearest(query, message):
    assert compile_error(VIEWS, query) == f"Query error: {message}"


DIALECTS = (
    "postgres, postgresql, pg, mysql, bigquery, bq, snowflake, sf, duckdb, duck, motherduck, gsheets, kestrel, "
    "kestrel_managed, clickhouse, ch, databricks, redshift, rs, sqlite, domo, presto, trino"
)


@pytest.mark.parametrize(
    "dialect, message",
    [
        ("postgre", f"Unknown dialect: postgre; did you mean 'postgres'? Dialects: {DIALECTS}"),
        ("DuckBD", f"Unknown dialect: DuckBD; did you mean 'duckdb'? Dialects: {DIALECTS}"),
        ("oracle", f"Unknown dialect: oracle. Dialects: {DIALECTS}"),
    ],
)
def test_an_unknown_dialect_lists_the_names(dialect, message):
    assert compile_error(VIEWS, {"measures": ["orders.count"]}, dialect) == message


def test_an_unknown_motif_suggests_the_nearest():
    assert compile_error(VIEWS, {"measures": ["orders.count"], "motif": "rnak"}) == (
        "Query error: Unknown motif: 'rnak'; did you mean 'rank'? Motifs: yoy, qoq, mom, wow, dod, anomaly, "
        "contribution, trend, moving_average, rank, percent_of_total, cumulative"
    )


def test_views_that_cannot_be_joined_say_why():
    orders = ORDERS.replace("dimensions:\n", "dimensions:\n  - {name: store_id, type: number, expr: store_id}\n") + (
        "entities:\n  - {name: store, type: foreign, keys: [store_id]}\n"
    )
    stores = STORES.replace("dimensions:\n", "dimensions:\n  - {name: id, type: number, expr: id}\n") + (
        "entities:\n  - {name: shop, type: foreign, keys: [id]}\n"
    )
    assert compile_error([orders, stores], {"measures": ["orders.count"], "dimensions": ["stores.region"]}) == (
        "Query error: No valid join tree found; using 'orders' as base view: no path of entities joins 'orders' to "
        "'stores'; no view declares the entity 'store' (in 'orders'), 'shop' (in 'stores') as `type: primary`"
    )


# ---------------------------------------------------------------------------
# Keys that nothing reads: a misspelt key used to pass unseen.


@pytest.mark.parametrize(
    "kind, text, warning",
    [
        (
            "view",
            "name: stores\ntable: stores\nmeasure:\n  - {name: count, type: count}\n",
            "Warning: [<view_1>] unknown key `measure` is ignored; did you mean 'measures'?\n",
        ),
        (
            "view",
            "name: stores\ntable: stores\ndimensions:\n  - {name: region, type: string, expr: region, descripton: x}\n",
            "Warning: [<view_1>] unknown key `dimensions[0].descripton` is ignored; did you mean 'description'?\n",
        ),
        (
            # A flow mapping splits at commas: `dollars` became a key of its own.
            "view",
            "name: stores\ntable: stores\nmeasures:\n  - {name: total, type: sum, expr: cost, description: cost, dollars}\n",
            "Warning: [<view_1>] unknown key `measures[0].dollars` is ignored\n",
        ),
        (
            "view",
            "name: stores\ntable: stores\nsegments:\n  - {name: big, sql: size > 10, expr: size > 10}\n",
            "Warning: [<view_1>] unknown key `segments[0].sql` is ignored\n",
        ),
        (
            "topic",
            "name: sales\nviews: [orders]\nbase_veiw: orders\n",
            "Warning: [<topic_0>] unknown key `base_veiw` is ignored; did you mean 'base_view'?\n",
        ),
        (
            "query",
            "name: q\nmeasures: [orders.count]\ndimension: [orders.status]\n",
            "Warning: [<query_0>] unknown key `dimension` is ignored; did you mean 'dimensions'?\n",
        ),
        (
            "query",
            "name: q\nsteps:\n  - name: s\n    query: {measures: [orders.count], limt: 5}\n",
            "Warning: [<query_0>] unknown key `steps[0].query.limt` is ignored; did you mean 'limit'?\n",
        ),
        (
            "query",
            "name: q\nmeasures: [orders.count]\nfilters:\n  - {membr: orders.status, operator: set}\n",
            "Warning: [<query_0>] unknown key `filters[0].membr` is ignored; did you mean 'member'?\n",
        ),
    ],
    ids=["view key", "dimension key", "flow mapping comma", "segment key", "topic key", "saved query key",
         "step query key", "saved query filter key"],
)
def test_an_unknown_model_key_is_a_warning(capfd, kind, text, warning):
    extra = {"view": {}, "topic": {"topics_yaml": [text]}, "query": {"queries_yaml": [text]}}[kind]
    views = [ORDERS, text] if kind == "view" else [ORDERS]
    capfd.readouterr()
    tessera.compile(views, json.dumps({"measures": ["orders.count"]}), "duckdb", **extra)
    assert capfd.readouterr().err == warning


@pytest.mark.parametrize(
    "query, warnings",
    [
        ({"measure": ["orders.count"], "measures": ["orders.revenue"]},
         "Warning: [query] unknown key `measure` is ignored; did you mean 'measures'?\n"),
        ({"measures": ["orders.count"], "dimension": ["orders.status"]},
         "Warning: [query] unknown key `dimension` is ignored; did you mean 'dimensions'?\n"),
        ({"measures": ["orders.count"],
          "time_dimensions": [{"dimension": "orders.ordered_at", "granularty": "day", "granularity": "day"}]},
         "Warning: [query] unknown key `time_dimensions[0].granularty` is ignored; did you mean 'granularity'?\n"),
        ({"measures": ["orders.count"], "order": [{"id": "orders.count", "descending": True}]},
         "Warning: [query] unknown key `order[0].descending` is ignored\n"),
        ({"measures": ["orders.count"], "filters": [{"or": [{"member": "orders.status", "operator": "set", "value": ["x"]}]}]},
         "Warning: [query] unknown key `filters[0].or[0].value` is ignored; did you mean 'values'?\n"),
        ({"measures": ["orders.count"], "limit": 5}, ""),
    ],
    ids=["measure", "dimension", "granularity", "order desc", "nested filter values", "none"],
)
def test_an_unknown_query_key_is_a_warning(capfd, query, warnings):
    capfd.readouterr()
    tessera.compile(VIEWS, json.dumps(query), "duckdb")
    assert capfd.readouterr().err == warnings


def test_a_misspelt_measures_key_is_named_and_its_mend_gives_the_store_count(capfd):
    """`measure:` in the stores view left `stores.count` to promotion, which answered with the
    order count; the warning names the key, and with the key mended the count is the stores'."""
    db = duckdb.connect()
    db.execute("CREATE TABLE stores (id INTEGER, region TEXT)")
    db.execute("INSERT INTO stores VALUES (1, 'north'), (2, 'south')")
    db.execute("CREATE TABLE orders (id INTEGER, store_id INTEGER, status TEXT, ordered_at DATE, amount INTEGER)")
    db.execute("INSERT INTO orders SELECT i, 1 + i % 2, 'paid', DATE '2024-01-01', 1 FROM range(10) t(i)")
    orders = ORDERS.replace("dimensions:\n", "dimensions:\n  - {name: store_id, type: number, expr: store_id}\n") + (
        "entities:\n  - {name: store, type: foreign, keys: [store_id]}\n"
    )
    stores = ("name: stores\ntable: stores\nentities:\n  - {name: store, type: primary, keys: [id]}\n"
              "dimensions:\n  - {name: id, type: number, expr: id}\n{key}:\n  - {name: count, type: count}\n")  # fmt: skip
    question = json.dumps({"measures": ["stores.count"]})

    def count(key):
        result = tessera.compile([orders, stores.replace("{key}", key)], question, "duckdb")
        return db.execute(result["sql"], result["params"]).fetchall()

    capfd.readouterr()
    count("measure")
    assert "Warning: [<view_1>] unknown key `measure` is ignored; did you mean 'measures'?\n" in capfd.readouterr().err
    assert count("measures") == [(2,)]


def test_an_order_term_that_names_an_induced_measure_says_which_name_works():
    orders = ORDERS.replace("dimensions:\n", "dimensions:\n  - {name: store_id, type: number, expr: store_id}\n") + (
        "entities:\n  - {name: store, type: foreign, keys: [store_id]}\n"
    )
    stores = ("name: stores\ntable: stores\nentities:\n  - {name: store, type: primary, keys: [id]}\n"
              "dimensions:\n  - {name: id, type: number, expr: id}\n  - {name: region, type: string, expr: region}\n")  # fmt: skip
    query = {"measures": ["stores.revenue"], "dimensions": ["stores.region"], "order": [{"id": "stores.revenue"}]}
    assert compile_error([orders, stores], query) == (
        "Query error: order field 'stores.revenue' is not projected by this query; 'stores.revenue' is induced from "
        "'orders.revenue', whose name its column keeps: order by 'orders.revenue'"
    )
    query["order"] = [{"id": "orders.revenue", "desc": True}]
    assert tessera.compile([orders, stores], json.dumps(query), "duckdb")["sql"].count("ORDER BY") == 1


GRANULARITIES = "second, minute, hour, day, week, month, quarter, year"


@pytest.mark.parametrize("dialect, warehouse", [("mysql", "MySQL"), ("domo", "Domo"), ("clickhouse", "ClickHouse"),
                                                ("sqlite", "SQLite")])  # fmt: skip
@pytest.mark.parametrize(
    "granularity, tail",
    [("months", "; did you mean 'month'?"), ("Month", "; did you mean 'month'?"), ("fortnight", ".")],
)
def test_a_granularity_the_dialect_has_no_bucket_for_fails(dialect, warehouse, granularity, tail):
    """These dialects write each bucket themselves: an unknown unit used to become a day."""
    query = {"measures": ["orders.count"], "time_dimensions": [{"dimension": "orders.ordered_at", "granularity": granularity}]}
    assert compile_error(VIEWS, query, dialect) == (
        f"Query error: Unknown granularity '{granularity}' on time dimension 'orders.ordered_at' for {warehouse}{tail} "
        f"Granularities: {GRANULARITIES}"
    )


def test_a_granularity_on_a_dialect_that_hands_it_to_the_engine_is_the_engines_to_judge():
    query = {"measures": ["orders.count"], "time_dimensions": [{"dimension": "orders.ordered_at", "granularity": "decade"}]}
    assert "date_trunc('decade'" in tessera.compile(VIEWS, json.dumps(query), "postgres")["sql"]
