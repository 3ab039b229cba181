"""Time buckets, time zones and date ranges of time dimensions."""

import datetime
import json

import duckdb
import pytest

import tessera

from conftest import compile_error, fixture_text

EVENTS = [fixture_text("events.view.yml")]


def compile_query(query, dialect="postgres"):
    return tessera.compile(EVENTS, json.dumps({"measures": ["events.count"], **query}), dialect)


def bucket_of(dialect, timezone, dimension="events.happened_at"):
    query = {"time_dimensions": [{"dimension": dimension, "granularity": "month"}]}
    if timezone is not None:
        query["timezone"] = timezone
    sql = compile_query(query, dialect)["sql"]
    return sql.split("\n")[1].split(" AS ")[0].strip()


@pytest.mark.parametrize(
    "dialect, bucket",
    [
        ("postgres", "date_trunc('month', (\"events\".\"happened_at\"::timestamptz AT TIME ZONE 'America/New_York'))"),
        ("redshift", "date_trunc('month', (\"events\".\"happened_at\"::timestamptz AT TIME ZONE 'America/New_York'))"),
        ("mysql", "DATE_FORMAT(CONVERT_TZ(`events`.`happened_at`, 'UTC', 'America/New_York'), '%Y-%m-01')"),
        ("bigquery", "TIMESTAMP_TRUNC(DATETIME(`events`.`happened_at`, 'America/New_York'), MONTH)"),
        ("snowflake", "DATE_TRUNC('month', CONVERT_TIMEZONE('UTC', 'America/New_York', \"EVENTS\".\"HAPPENED_AT\"::TIMESTAMP_NTZ))"),
        ("duckdb", "date_trunc('month', timezone('America/New_York', \"events\".\"happened_at\"::TIMESTAMPTZ))"),
        ("clickhouse", "toStartOfMonth(toTimeZone(\"events\".\"happened_at\", 'America/New_York'))"),
        ("databricks", "date_trunc('month', from_utc_timestamp(`events`.`happened_at`, 'America/New_York'))"),
        ("domo", "DATE_FORMAT(CONVERT_TZ(`events`.`happened_at`, 'UTC', 'America/New_York'), '%Y-%m-01')"),
        ("presto", "DATE_TRUNC('month', (\"events\".\"happened_at\" AT TIME ZONE 'America/New_York'))"),
    ],
)
def test_time_zone_conversion_per_dialect(dialect, bucket):
    assert bucket_of(dialect, "America/New_York") == bucket


@pytest.mark.parametrize(
    "timezone, dimension, converted",
    [
        ("UTC", "events.happened_at", False),
        ("utc", "events.happened_at", True),
        (None, "events.happened_at", False),
        ("Europe/Paris", "events.happened_on", False),
    ],
)
def test_when_conversion_applies(timezone, dimension, converted):
    assert ("AT TIME ZONE" in bucket_of("postgres", timezone, dimension)) is converted


@pytest.mark.parametrize(
    "timezone, dimension, refused",
    [
        ("America/New_York", "events.happened_at", True),
        ("UTC", "events.happened_at", False),
        (None, "events.happened_at", False),
        # A date has no time of day to convert.
        ("America/New_York", "events.happened_on", False),
    ],
)
def test_sqlite_refuses_a_time_zone_it_cannot_convert(timezone, dimension, refused):
    if not refused:
        assert bucket_of("sqlite", timezone, dimension).startswith("date(")
        return
    query = {"time_dimensions": [{"dimension": dimension, "granularity": "month"}], "timezone": timezone}
    assert compile_error(EVENTS, {"measures": ["events.count"], **query}, "sqlite") == (
        "Query error: Time zone 'America/New_York' is not supported on SQLite: it has no time zone conversion, so "
        "the datetime dimension 'events.happened_at' would be bucketed and ranged in UTC. Drop `timezone` (or set "
        "it to UTC) for this dialect."
    )


@pytest.mark.parametrize(
    "query, message",
    [
        ({"timezone": "UTC') OR 1=1 --", "time_dimensions": [{"dimension": "events.happened_at", "granularity": "day"}]},
         "Query error: Invalid timezone 'UTC') OR 1=1 --': expected an IANA time zone name such as 'America/New_York'"),
        ({"timezone": "", "time_dimensions": [{"dimension": "events.happened_at", "granularity": "day"}]},
         "Query error: Invalid timezone '': expected an IANA time zone name such as 'America/New_York'"),
        ({"time_dimensions": [{"dimension": "events.happened_at", "granularity": "day', x) --"}]},
         "Query error: Invalid granularity 'day', x) --': expected a name such as 'day' or 'month'"),
        ({"time_dimensions": [{"dimension": "events.happened_at"}]},
         "Query error: Time dimension 'events.happened_at' has neither a granularity nor a date_range, so it would "
         "not affect the query at all. Set a granularity to group by it, set a date_range to filter by it, or drop "
         "it -- otherwise the result is an unscoped aggregate that reads like a scoped one."),
    ],
)
def test_time_errors(query, message):
    with pytest.raises(ValueError) as info:
        compile_query(query)
    assert str(info.value) == message


@pytest.mark.parametrize("timezone", ["America/Argentina/Buenos_Aires", "Etc/GMT+5", "UTC-03:00"])
def test_plain_time_zone_names_pass(timezone):
    assert timezone in bucket_of("postgres", timezone)


def test_unusual_granularity_passes_through():
    assert bucket_of("postgres", None).startswith("date_trunc('month'")
    sql = compile_query({"time_dimensions": [{"dimension": "events.happened_at", "granularity": "fortnight"}]})["sql"]
    assert "date_trunc('fortnight', \"events\".\"happened_at\") AS \"events__happened_at__fortnight\"" in sql


def test_two_granularities_of_one_dimension_give_two_columns():
    result = compile_query({"time_dimensions": [
        {"dimension": "events.happened_at", "granularity": "week"},
        {"dimension": "events.happened_at", "granularity": "month"},
    ]})
    assert [c["alias"] for c in result["columns"]] == ["events__happened_at__week", "events__happened_at__month", "events__count"]
    assert "GROUP BY\n  1, 2\n" in result["sql"]


def test_relative_range_uses_the_local_date():
    today = datetime.date.today()
    result = compile_query({"time_dimensions": [{"dimension": "events.happened_on", "date_range": ["last 7 days"]}]})
    first, last = today - datetime.timedelta(days=7), today - datetime.timedelta(days=1)
    # A day may have turned between the two readings; then both sides moved together.
    assert result["params"] in ([first.isoformat(), last.isoformat()],
                                [(first + datetime.timedelta(days=1)).isoformat(), today.isoformat()])
    assert "GROUP BY" not in result["sql"]
    assert [c["kind"] for c in result["columns"]] == ["Measure"]


@pytest.fixture
def events_db():
    """One event every three hours over 40 days, ending yesterday."""
    db = duckdb.connect()
    db.execute("CREATE TABLE events (kind TEXT, size INTEGER, flagged BOOLEAN, happened_at TIMESTAMP, happened_on DATE)")
    end = datetime.datetime.combine(datetime.date.today(), datetime.time())
    rows = []
    moment = end - datetime.timedelta(days=40)
    while moment < end:
        rows.append(("k", 1, False, moment, moment.date()))
        moment += datetime.timedelta(hours=3)
    db.executemany("INSERT INTO events VALUES (?, ?, ?, ?, ?)", rows)
    return db


def days_selected(db, query):
    result = compile_query({"dimensions": [], "time_dimensions": [{"dimension": "events.happened_at", "granularity": "day"}], **query}, "duckdb")
    rows = db.execute(result["sql"], result["params"]).fetchall()
    return {row[0].date() if isinstance(row[0], datetime.datetime) else row[0]: row[1] for row in rows}


def test_whole_days_are_selected_on_timestamps(events_db):
    today = datetime.date.today()
    last7 = days_selected(events_db, {"time_dimensions": [{"dimension": "events.happened_at", "granularity": "day", "date_range": ["last 7 days"]}]})
    assert sorted(last7) == [today - datetime.timedelta(days=d) for d in range(7, 0, -1)]
    assert set(last7.values()) == {8}

    start, end = today - datetime.timedelta(days=10), today - datetime.timedelta(days=8)
    explicit = days_selected(events_db, {"time_dimensions": [{"dimension": "events.happened_at", "granularity": "day",
                                                              "date_range": [start.isoformat(), end.isoformat()]}]})
    assert sorted(explicit) == [start, start + datetime.timedelta(days=1), end] and set(explicit.values()) == {8}


@pytest.mark.parametrize(
    "operator, values, expected_offsets",
    [
        ("inDateRange", [12, 10], [12, 11, 10]),
        ("notInDateRange", [39, 2], [40, 1]),
        ("beforeDate", [38], [40, 39]),
        ("beforeOrOnDate", [39], [40, 39]),
        ("afterDate", [3], [2, 1]),
        ("afterOrOnDate", [2], [2, 1]),
        ("onTheDate", [5], [5]),
    ],
)
def test_date_operators_select_whole_days_on_timestamps(events_db, operator, values, expected_offsets):
    today = datetime.date.today()
    filt = {"member": "events.happened_at", "operator": operator,
            "values": [(today - datetime.timedelta(days=v)).isoformat() for v in values]}
    selected = days_selected(events_db, {"filters": [filt]})
    assert sorted(selected) == [today - datetime.timedelta(days=d) for d in expected_offsets]
    assert set(selected.values()) == {8}
