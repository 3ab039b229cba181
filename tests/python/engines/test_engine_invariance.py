"""Each measure of a broad-set query answers alone as it does beside the others (see invariance.py).

Every case with two or more measures runs on DuckDB, SQLite and PostgreSQL with the shop's rows,
cases without a Python answer included: the comparison needs none.
"""

import json

import pytest

import tessera

from invariance import check_each_measure_alone

from .cases import ALL, motifs_yaml, views_yaml

VIEWS = views_yaml()
MOTIFS = motifs_yaml()

ENGINES = ["duckdb", "sqlite", "postgres"]


@pytest.mark.parametrize(
    "case, engine_name",
    [pytest.param(case, engine, id=f"{case.path}-{case.name}-{engine}")
     for case in ALL if len(case.query.get("measures", [])) > 1 for engine in ENGINES
     if engine not in case.unsupported],
)  # fmt: skip
def test_each_measure_alone_on_the_engine(case, engine_name, engine):
    def compile_query(query):
        return tessera.compile(VIEWS, json.dumps(query), engine_name, None, MOTIFS)

    check_each_measure_alone(case.query, compile_query, engine.run)
