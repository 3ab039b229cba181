import contextlib
import json
import os
import pathlib

import pytest

import tessera

FIXTURES = pathlib.Path(__file__).resolve().parent.parent / "fixtures"


def fixture_text(name: str) -> str:
    return (FIXTURES / name).read_text(encoding="utf-8")


@pytest.fixture
def fixture():
    """Reads a fixture file from tests/fixtures by name."""
    return fixture_text


def compile_error(views, query, dialect="postgres", **optional) -> str:
    """The ValueError text of a compile that must fail; `query` is a dict or a JSON text."""
    text = query if isinstance(query, str) else json.dumps(query)
    with pytest.raises(ValueError) as info:
        tessera.compile(views, text, dialect, **optional)
    return str(info.value)


@pytest.fixture(scope="session")
def postgres_connect_args():
    """Connection keywords of the session's one PostgreSQL server, started on first use.

    Every suite that runs on PostgreSQL shares this server and keeps its tables in a schema of
    its own. A server that cannot start fails the tests that need it; it never skips them.
    """
    from engines.servers import ServerError, postgres_server

    # The sanitizer run cannot start PostgreSQL (initdb inherits the preloaded sanitizer runtime
    # and hangs); it says so, and only there are these tests skipped.
    if os.environ.get("TESSERA_WITHOUT_POSTGRES") == "1":
        pytest.skip("PostgreSQL is not started in this run (TESSERA_WITHOUT_POSTGRES=1)")

    with contextlib.ExitStack() as stack:
        try:
            connect_args = stack.enter_context(postgres_server())
        except ServerError as error:
            pytest.fail(str(error), pytrace=False)
        yield connect_args
