"""Fixtures of the server's tests: the example shop as Parquet files, the example model's texts,
and the answers of a direct module call run on DuckDB, which every route must give back."""

from __future__ import annotations

import json
import pathlib
import sys

import pytest

import tessera

from .running import EXAMPLE_MODEL, REPO, ServerProcess

sys.path[:0] = [str(REPO / "python"), str(REPO / "examples")]

from demo_data import write_shop  # noqa: E402
from tessera_cli import engines  # noqa: E402
from tessera_cli.model import load_model  # noqa: E402


@pytest.fixture(scope="session")
def shop_data(tmp_path_factory) -> pathlib.Path:
    folder = tmp_path_factory.mktemp("shop-data")
    write_shop(folder)
    return folder


@pytest.fixture(scope="session")
def example_model():
    return load_model(str(EXAMPLE_MODEL))


@pytest.fixture(scope="session")
def direct(example_model, shop_data):
    """The rows of a question as the module compiles it and DuckDB runs it on the shop files."""

    def answer(question: dict | str) -> tuple[list[str], list[tuple]]:
        text = question if isinstance(question, str) else json.dumps(question)
        m = example_model
        compiled = tessera.compile(
            m.texts("view"), text, "duckdb", m.texts("topic"), m.texts("motif"), m.texts("query")
        )
        rows = engines.run_once(
            engines.Target(data=str(shop_data)), compiled["sql"], compiled["params"], timeout=None, progress=None
        )
        return rows.names, rows.rows

    return answer


@pytest.fixture(scope="module")
def server(shop_data):
    """One server on the example model and the shop files, for the tests of a module."""
    with ServerProcess(["--model", str(EXAMPLE_MODEL), "--data", str(shop_data)]) as running:
        yield running
