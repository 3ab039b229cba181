"""Every query of the broad set, compiled for all eleven dialects, parses under that dialect's grammar.

Domo is read with the MySQL grammar, its nearest. A statement that does not parse fails unless
the one table of known limits (tests/python/engines/known_limits.py) lists it with a reason.
"""

import json
import re

import pytest
import sqlglot
from sqlglot.errors import ErrorLevel

import tessera
from engines.cases import ALL, motifs_yaml, views_yaml
from engines.known_limits import ALL_DIALECTS, check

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
