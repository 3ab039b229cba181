"""Session fixtures: every engine loaded once with the shop rows, servers stopped at the end.

A server or engine that cannot start makes the tests that need it fail with the reason; it
never skips them.
"""

from __future__ import annotations

import contextlib

import pytest

from .databases import (
    ClickHouseEngine,
    DuckDbEngine,
    MariaDbEngine,
    PostgresEngine,
    SnowflakeEngine,
    SparkEngine,
    SqliteEngine,
)
from .servers import ServerError, mariadb_server
from .shop_data import SHOP


@contextlib.contextmanager
def _engine(what: str, make):
    try:
        engine = make()
    except ServerError as error:
        pytest.fail(str(error), pytrace=False)
    except Exception as error:  # noqa: BLE001 - any start-up fault fails the tests with its text
        pytest.fail(f"{what} could not be loaded with the shop rows: {type(error).__name__}: {error}", pytrace=False)
    try:
        yield engine
    finally:
        engine.close()


@pytest.fixture(scope="session")
def duckdb_engine():
    with _engine("DuckDB", lambda: DuckDbEngine(SHOP)) as engine:
        yield engine


@pytest.fixture(scope="session")
def sqlite_engine():
    with _engine("SQLite", lambda: SqliteEngine(SHOP)) as engine:
        yield engine


@pytest.fixture(scope="session")
def clickhouse_engine():
    with _engine("ClickHouse (chdb)", lambda: ClickHouseEngine(SHOP)) as engine:
        yield engine


@pytest.fixture(scope="session")
def spark_engine():
    with _engine("Spark (local mode)", lambda: SparkEngine(SHOP)) as engine:
        yield engine


@pytest.fixture(scope="session")
def snowflake_engine():
    with _engine("Snowflake (fakesnow)", lambda: SnowflakeEngine(SHOP)) as engine:
        yield engine


@pytest.fixture(scope="session")
def postgres_engine(postgres_connect_args):
    # The server comes from the top-level conftest, shared with the other suites that use it.
    with _engine("PostgreSQL", lambda: PostgresEngine(SHOP, postgres_connect_args)) as engine:
        yield engine


@pytest.fixture(scope="session")
def mariadb_engine():
    with contextlib.ExitStack() as stack:
        try:
            connect_args = stack.enter_context(mariadb_server())
        except ServerError as error:
            pytest.fail(str(error), pytrace=False)
        yield stack.enter_context(_engine("MariaDB", lambda: MariaDbEngine(SHOP, connect_args)))


@pytest.fixture
def engine(request):
    """The engine named by the test's `engine_name` parameter."""
    return request.getfixturevalue(f"{request.node.callspec.params['engine_name']}_engine")
