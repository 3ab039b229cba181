import json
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
