"""Every query of the broad set, compiled for all eleven dialects, parses under that dialect's grammar,
and every column it names resolves against the shop's tables.

Domo is read with the MySQL grammar, its nearest. A statement that does not parse or qualify fails
unless the one table of known limits (tests/python/engines/known_limits.py) lists it with a reason.
The column check needs no engine, so it covers BigQuery and Presto, which no engine here runs.
"""

import json
import re

import pytest
import sqlglot
from sqlglot import exp
from sqlglot.errors import ErrorLevel, OptimizeError
from sqlglot.optimizer.qualify import qualify
from sqlglot.schema import MappingSchema

import tessera
from engines.cases import ALL, by_name, motifs_yaml, views_yaml
from engines.known_limits import ALL_DIALECTS, check
from engines.shop_data import SCHEMA, TABLES

SQLGLOT_DIALECT = {d: d for d in ALL_DIALECTS} | {"domo": "mysql"}

PLACEHOLDER = {
    "$": re.compile(r"\$(\d+)"),
    "@": re.compile(r"@p(\d+)"),
    "?": re.compile(r"\?"),
    "{": re.compile(r"\{p(\d+):String\}"),
}
PLACEHOLDER_STYLE = {"postgres": "$", "duckdb": "$", "clickhouse": "{", "redshift": "$", "bigquery": "@"}

VIEWS = views_yaml()
MOTIFS = motifs_yaml()


def _outside_literals(sql: str) -> str:
    return re.sub(r"'(?:[^']|'')*'", "''", sql)


@pytest.mark.parametrize(
    "case, dialect",
    [pytest.param(case, dialect, id=f"{case.path}-{case.name}-{dialect}")
     for case in ALL for dialect in sorted(ALL_DIALECTS)],  # fmt: skip
)
def test_statement_parses_under_its_dialect(case, dialect):
    if dialect in case.unsupported:
        with pytest.raises(ValueError, match="^Query error: .* not supported on"):
            tessera.compile(VIEWS, json.dumps(case.query), dialect, None, MOTIFS)
        return
    result = tessera.compile(VIEWS, json.dumps(case.query), dialect, None, MOTIFS)
    sql = result["sql"]
    check(
        "parse", dialect, case.name,
        lambda: sqlglot.parse_one(sql, read=SQLGLOT_DIALECT[dialect], error_level=ErrorLevel.RAISE),
    )  # fmt: skip

    # One placeholder per bound value, numbered in order where the style numbers them.
    style = PLACEHOLDER_STYLE.get(dialect, "?")
    found = PLACEHOLDER[style].findall(_outside_literals(sql))
    if style == "?":
        assert len(found) == len(result["params"])
    else:
        first = 0 if style == "@" else 1
        assert sorted({int(n) for n in found}) == list(range(first, first + len(result["params"])))


# The shop's tables under the schema the views name (`table: shop.orders`); the types only let
# sqlglot annotate, the names are what the check is about.
SQL_TYPE = {"int": "INT", "text": "TEXT", "money": "DECIMAL(10, 2)", "datetime": "TIMESTAMP", "date": "DATE",
            "bool": "BOOLEAN"}  # fmt: skip
SHOP_SCHEMA = {SCHEMA: {table: {name: SQL_TYPE[kind] for name, kind in columns} for table, columns in TABLES.items()}}


def qualify_columns(sql: str, dialect: str) -> exp.Expression:
    """Qualifies every column of `sql` with its table, raising OptimizeError for one that resolves nowhere.

    The schema is read under the dialect's own identifier rules, so Snowflake's quoted "AMOUNT"
    finds the column created as amount. ClickHouse's `SETTINGS join_use_nulls = 1` sets an
    engine option, not a column: it is taken off before qualifying.
    """
    read = SQLGLOT_DIALECT[dialect]
    expression = sqlglot.parse_one(sql, read=read, error_level=ErrorLevel.RAISE)
    for select in expression.find_all(exp.Select):
        select.set("settings", None)
    return qualify(
        expression, schema=MappingSchema(SHOP_SCHEMA, dialect=read), dialect=read, validate_qualify_columns=True
    )


@pytest.mark.parametrize(
    "case, dialect",
    [pytest.param(case, dialect, id=f"{case.path}-{case.name}-{dialect}")
     for case in ALL for dialect in sorted(ALL_DIALECTS) if dialect not in case.unsupported],  # fmt: skip
)
def test_statement_columns_resolve_against_the_shop_tables(case, dialect):
    sql = tessera.compile(VIEWS, json.dumps(case.query), dialect, None, MOTIFS)["sql"]
    check("qualify", dialect, case.name, lambda: qualify_columns(sql, dialect))


# A view whose expression names a column the table lacks, reached by each compiler path.
MISSPELT_COLUMN_CASES = ["measure_types_by_status", "multi_fact_spine_for_a_distinct_count", "shift_prior_month"]


@pytest.mark.parametrize(
    "case, dialect",
    [pytest.param(by_name()[name], dialect, id=f"{name}-{dialect}")
     for name in MISSPELT_COLUMN_CASES for dialect in sorted(ALL_DIALECTS)
     if dialect not in by_name()[name].unsupported],  # fmt: skip
)
def test_a_column_the_table_lacks_is_caught_without_an_engine(case, dialect):
    views = [text.replace("expr: amount\n", "expr: amount_typo\n") for text in VIEWS]
    assert views != VIEWS
    sql = tessera.compile(views, json.dumps(case.query), dialect, None, MOTIFS)["sql"]
    with pytest.raises(OptimizeError, match="(?i)unknown column: amount_typo"):
        qualify_columns(sql, dialect)
