"""The broad query set runs on real engines, with its bound params, and gives the Python answers.

PostgreSQL also stands in for Redshift, MariaDB for MySQL and Domo, Spark in local mode for
Databricks, and fakesnow (Snowflake's SQL on DuckDB) for Snowflake, where the SQL is common.
Known failures are listed once, in known_limits.py; anything else that fails is a fault.
"""

import json

import pytest

import tessera

from .cases import ALL, by_name, motifs_yaml, views_yaml
from .compare import pick_columns, rows_differ
from .known_limits import ALL_DIALECTS, LIMITS, TOLERANCES, check, tolerance_for

# (engine, dialect whose SQL it runs)
TARGETS = [
    ("duckdb", "duckdb"),
    ("sqlite", "sqlite"),
    ("postgres", "postgres"),
    ("postgres", "redshift"),
    ("mariadb", "mysql"),
    ("mariadb", "domo"),
    ("clickhouse", "clickhouse"),
    ("spark", "databricks"),
    ("snowflake", "snowflake"),
]

# Snowflake folds a quoted alias to upper case when it writes it ("ORDERS__COUNT" for
# orders__count), so its result columns carry the upper-case names.
RESULT_NAME = {"snowflake": str.upper}


def result_names(dialect, result):
    fold = RESULT_NAME.get(dialect, lambda alias: alias)
    return [fold(c["alias"]) for c in result["columns"]]

VIEWS = views_yaml()
MOTIFS = motifs_yaml()


def compile_case(case, dialect):
    return tessera.compile(VIEWS, json.dumps(case.query), dialect, None, MOTIFS)


@pytest.mark.parametrize(
    "case, engine_name, dialect",
    [pytest.param(case, engine, dialect, id=f"{case.path}-{case.name}-{dialect}")
     for case in ALL if case.expect for engine, dialect in TARGETS if dialect not in case.unsupported],
)  # fmt: skip
def test_answer_on_the_engine(case, engine_name, dialect, engine):
    result = compile_case(case, dialect)

    def attempt():
        names, rows = engine.run(result["sql"], result["params"])
        aliases = [c["alias"] for c in result["columns"]]
        actual = pick_columns(names, rows, result_names(dialect, result))
        approx = {aliases.index(a) for a in case.approx}
        tolerance = tolerance_for(dialect, case.name)
        tolerances = {aliases.index(a): tolerance.relative for a in tolerance.aliases} if tolerance else {}
        difference = rows_differ(actual, case.expect(dialect), ordered=case.ordered, approx=approx,
                                 tolerances=tolerances)
        assert difference is None, f"{difference}\n--- SQL ({dialect}) params={result['params']}\n{result['sql']}"

    check("run", dialect, case.name, attempt)


@pytest.mark.parametrize("engine_name, dialect", [pytest.param(e, d, id=d) for e, d in TARGETS])
def test_placeholders_run_as_written(engine_name, dialect, engine):
    """The placeholders the compiler writes are the engine's own, bound by its client as they stand."""
    case = by_name()["filter_equals_many"]
    result = compile_case(case, dialect)

    def attempt():
        names, rows = engine.run(result["sql"], result["params"])
        actual = pick_columns(names, rows, result_names(dialect, result))
        assert rows_differ(actual, case.expect(dialect), ordered=False, approx=set()) is None

    check("run", dialect, "placeholders_as_written", attempt)


def test_every_known_limit_names_real_cases_and_dialects():
    names = set(by_name()) | {"placeholders_as_written"}
    for limit in LIMITS:
        assert limit.stage in ("parse", "qualify", "run")
        assert limit.dialects <= ALL_DIALECTS, limit
        assert limit.cases <= names, limit.cases - names
    for tolerance in TOLERANCES:
        assert tolerance.dialects <= ALL_DIALECTS, tolerance
        assert tolerance.cases <= names, tolerance.cases - names
