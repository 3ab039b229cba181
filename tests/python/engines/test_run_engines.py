"""Statements run where the data lives: Spark and ClickHouse through the engines of `--run` and
`tessera serve` (tessera_cli.engines), on the sessions this suite already starts, compared with
DuckDB's rows; a statement past its timeout is cancelled on the engine; the server answers from
Spark and chDB as from DuckDB; the command line runs on both."""

from __future__ import annotations

import contextlib
import json
import math
import os
import pathlib
import shlex
import socket
import subprocess
import sys
import threading
import time
import urllib.request

import pytest

import tessera

from .compare import norm

REPO = pathlib.Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO / "python"))

from tessera_cli.engines import StatementTimeout, Target, open_engine  # noqa: E402
from tessera_cli.errors import CliError  # noqa: E402
from tessera_cli.model import load_model  # noqa: E402

EXAMPLE_MODEL = REPO / "examples" / "model"
QUESTIONS = sorted((REPO / "examples" / "queries").glob("*.json"))
MODEL = load_model(str(EXAMPLE_MODEL))
# Statements that run for hours unless cancelled.
SLOW = {
    "clickhouse": "SELECT sum(cityHash64(a.number, b.number)) FROM numbers(1000000) AS a CROSS JOIN numbers(1000000) AS b",
}


def compiled(question: str, dialect: str) -> dict:
    m = MODEL
    return tessera.compile(m.texts("view"), question, dialect, m.texts("topic"), m.texts("motif"), m.texts("query"))


def normalised(rows) -> list:
    """Rows in one form and order (numbers as floats, times as text)."""
    return sorted(([norm(v) for v in row] for row in rows), key=lambda row: json.dumps(row[:1]) + json.dumps(row))


def same_rows(got: list, expected: list) -> bool:
    """Equal rows, numbers within 0.1 %: engines divide differently (ClickHouse keeps a decimal's
    scale in a division: 5370.85 / 37 is 145.15 there)."""

    def same(a, b) -> bool:
        if isinstance(a, float) and isinstance(b, float):
            return math.isclose(a, b, rel_tol=1e-3, abs_tol=1e-9)
        return a == b

    return len(got) == len(expected) and all(
        len(g) == len(e) and all(same(a, b) for a, b in zip(g, e)) for g, e in zip(got, expected)
    )


@pytest.fixture(scope="module")
def targets(spark_engine, clickhouse_engine):
    """The engines' targets: `local` is the suite's Spark session (the active one), and chDB
    opens the folder the suite's ClickHouse session keeps its tables in."""
    return {"spark": Target(spark="local"), "clickhouse": Target(clickhouse=f"chdb://{clickhouse_engine.dir.name}")}


@pytest.fixture(scope="module")
def opened(targets):
    engines = {name: open_engine(target) for name, target in targets.items()}
    yield engines
    for engine in engines.values():
        engine.close()


@pytest.mark.parametrize("engine_name", ["spark", "clickhouse"])
@pytest.mark.parametrize("path", QUESTIONS, ids=lambda p: p.stem)
def test_example_questions_give_duckdb_rows(opened, duckdb_engine, engine_name, path):
    question = path.read_text()
    engine = opened[engine_name]
    result = compiled(question, engine.dialect)
    rows = engine.run(result["sql"], result["params"], timeout=300)
    reference = compiled(question, "duckdb")
    names, expected = duckdb_engine.run(reference["sql"], reference["params"])
    assert rows.names == names
    assert same_rows(normalised(rows.rows), normalised(expected)), (normalised(rows.rows), normalised(expected))


# Spark is asked to cancel too, but a local task in a tight loop stops only at its next check,
# which can be minutes away: no test waits for it.
@pytest.mark.parametrize("engine_name", ["clickhouse"])
def test_a_statement_past_its_timeout_is_cancelled_on_the_engine(opened, engine_name):
    engine = opened[engine_name]
    with pytest.raises(StatementTimeout, match="ran longer than --timeout 1 s and was cancelled"):
        engine.run(SLOW[engine_name], [], timeout=1)
    # The engine is free again: the statement is gone, not left running.
    assert engine.run("SELECT 1 AS one", [], timeout=60).rows == [(1,)]


@pytest.mark.parametrize(
    "engine_name, sql, words",
    [
        ("spark", "SELECT nope FROM shop.orders", "the statement failed on Spark"),
        ("clickhouse", "SELECT nope FROM shop.orders", "the statement failed on chDB"),
        ("clickhouse", "INSERT INTO shop.orders (id) VALUES (1)", "readonly"),
    ],
)
def test_engine_failures_are_one_message_without_a_stack_trace(opened, engine_name, sql, words):
    with pytest.raises(CliError) as failure:
        opened[engine_name].run(sql, [], timeout=60)
    message = failure.value.message
    assert words in message
    assert "\n\tat " not in message and "Traceback" not in message and len(message) < 2000


@pytest.mark.parametrize(
    "url, shown, secret",
    [
        ("sc://spark.internal:15002/;token=tok-Zz8;user_id=me", "Spark Connect sc://spark.internal:15002/;token=***;user_id=me", "tok-Zz8"),
    ],
)
def test_spark_connect_urls_are_shown_without_their_token(url, shown, secret):
    from tessera_cli.spark import masked_url

    assert f"Spark Connect {masked_url(url)}" == shown and secret not in shown


@pytest.mark.parametrize(
    "url, secret",
    [
        ("clickhouse://analyst:pw-Zz8@db.internal:8123/shop", "pw-Zz8"),
        ("https://analyst:p%40ss-Zz8@db.internal:8443/shop?secure=true", "p@ss-Zz8"),
        ("http://db.internal:8123/shop?password=pw-Zz8", "pw-Zz8"),
    ],
)
def test_clickhouse_urls_are_shown_without_their_password(url, secret):
    from tessera_cli.clickhouse import masked_url

    shown = masked_url(url)
    assert secret not in shown and "p%40ss" not in shown and "***" in shown


# ---------------------------------------------------------------------------
# The server on Spark and chDB: the same routes, the engine's rows.


@contextlib.contextmanager
def serving(app):
    import uvicorn

    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    server = uvicorn.Server(uvicorn.Config(app, host="127.0.0.1", port=port, log_level="warning", lifespan="on"))
    thread = threading.Thread(target=server.run, daemon=True)
    thread.start()
    deadline = time.monotonic() + 60
    while not server.started and thread.is_alive() and time.monotonic() < deadline:
        time.sleep(0.05)
    try:
        yield f"http://127.0.0.1:{port}"
    finally:
        server.should_exit = True
        thread.join(60)


@pytest.mark.parametrize("engine_name", ["spark", "clickhouse"])
def test_the_server_answers_from_the_engine(opened, duckdb_engine, engine_name):
    from tessera_serve.app import create_app
    from tessera_serve.settings import Settings

    engine = opened[engine_name]
    target = Target(spark="local") if engine_name == "spark" else Target(clickhouse="chdb://memory")
    app = create_app(Settings(model=str(EXAMPLE_MODEL), target=target), engine)
    question = json.loads((REPO / "examples" / "queries" / "orders_and_units_by_region.json").read_text())
    with serving(app) as url:
        request = urllib.request.Request(
            url + "/v1/query", data=json.dumps({"query": question}).encode(), method="POST",
            headers={"Content-Type": "application/json"},
        )  # fmt: skip
        with urllib.request.urlopen(request, timeout=300) as response:
            answer = json.loads(response.read())
        with urllib.request.urlopen(url + "/healthz", timeout=60) as response:
            health = json.loads(response.read())
    assert answer["dialect"] == engine.dialect == health["engine"]["dialect"]
    reference = compiled(json.dumps(question), "duckdb")
    names, expected = duckdb_engine.run(reference["sql"], reference["params"])
    assert [c["name"] for c in answer["columns"]] == names
    assert same_rows(normalised(answer["rows"]), normalised(expected))


# ---------------------------------------------------------------------------
# The command line: --run --spark local and --run --clickhouse chdb://memory, on a model whose
# one view is rows written inline, so that no table is needed.

INLINE_VIEWS = {
    "spark": "SELECT * FROM VALUES ('north', 10.5), ('south', 4.5), ('north', 1.0) AS t(region, amount)",
    "clickhouse": "SELECT * FROM values('region String, amount Float64', ('north', 10.5), ('south', 4.5), ('north', 1.0))",
}


@pytest.mark.parametrize("option, url", [("--clickhouse", "chdb://memory"), ("--spark", "local[1]")])
def test_the_command_line_runs_on_the_engine(tmp_path, option, url):
    engine_name = option.removeprefix("--")
    view = (
        f"name: sales\nsql: \"{INLINE_VIEWS[engine_name]}\"\n"
        "dimensions:\n  - {name: region, type: string, expr: region}\n"
        "measures:\n  - {name: total, type: sum, expr: amount}\n"
    )
    (tmp_path / "sales.view.yml").write_text(view)
    question = '{"dimensions": ["sales.region"], "measures": ["sales.total"], "order": [{"id": "sales.region"}]}'
    command = shlex.split(os.environ["TESSERA_CLI"]) if os.environ.get("TESSERA_CLI") else [sys.executable, "-m", "tessera_cli"]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(REPO / "python"), os.environ.get("PYTHONPATH", "")]))
    done = subprocess.run(
        [*command, "query", "--model", str(tmp_path), "-q", question, "--run", option, url, "--format", "csv"],
        capture_output=True, text=True, env=env, cwd=tmp_path, timeout=600,
    )  # fmt: skip
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["sales__region,sales__total", "north,11.5", "south,4.5"]
