"""What a server does to stay safe: the bearer token, CORS, the statement timeout that cancels on
the engine, engine failures without secrets, and a model that changes under it."""

from __future__ import annotations

import shutil
import time

import pytest

from .running import EXAMPLE_MODEL, ServerProcess
from .test_api import REGION, check_problem

TOKEN = "s3cret-token-Zq9"

# A view whose statement runs for hours on DuckDB, and one whose table does not exist.
TROUBLE_VIEWS = {
    "slow.view.yml": """\
name: slow
sql: SELECT a.range AS n FROM range(100000000) AS a CROSS JOIN range(100000000) AS b
dimensions:
  - {name: n, type: number, expr: n}
measures:
  - {name: total, type: sum, expr: n}
""",
    "gone.view.yml": """\
name: gone
table: shop.no_such_table
dimensions:
  - {name: id, type: number, expr: id}
measures:
  - {name: count, type: count}
""",
}


def wait_until(condition, ceiling: float = 60.0, step: float = 0.1):
    """Polls until the condition gives a true value (returned), up to the ceiling."""
    deadline = time.monotonic() + ceiling
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


@pytest.fixture(scope="module")
def model_with_trouble(tmp_path_factory):
    folder = tmp_path_factory.mktemp("trouble-model")
    shutil.copytree(EXAMPLE_MODEL, folder, dirs_exist_ok=True)
    for name, text in TROUBLE_VIEWS.items():
        (folder / name).write_text(text)
    return folder


@pytest.fixture(scope="module")
def guarded(model_with_trouble, shop_data):
    args = ["--model", str(model_with_trouble), "--data", str(shop_data), "--timeout", "1", "--max-body", "2048",
            "--cors-origin", "https://app.example.com"]  # fmt: skip
    with ServerProcess(args, env={"TESSERA_TOKEN": TOKEN}) as running:
        yield running


def bearer(token: str) -> dict[str, str]:
    return {"Authorization": f"Bearer {token}"}


@pytest.mark.parametrize(
    "headers, status",
    [
        ({}, 401),
        (bearer("wrong"), 401),
        (bearer(TOKEN + "x"), 401),
        ({"Authorization": f"Basic {TOKEN}"}, 401),
        ({"Authorization": TOKEN}, 401),
        (bearer(TOKEN), 200),
        ({"Authorization": f"bearer {TOKEN}"}, 200),
    ],
)
def test_the_token_guards_every_api_route(guarded, headers, status):
    for answer in (guarded.get("/v1/catalog", headers=headers), guarded.post("/v1/sql", {"query": REGION}, headers=headers)):
        assert answer.status == status
        if status == 401:
            check_problem(answer, 401, "unauthorized")
            assert answer.headers["www-authenticate"].startswith("Bearer")


def test_the_page_and_health_are_open(guarded):
    for path in ("/", "/healthz", "/openapi.json", "/static/playground.js"):
        assert guarded.get(path).status == 200, path


def test_cors_only_for_the_configured_origin(guarded, server):
    asked = {"Origin": "https://app.example.com", **bearer(TOKEN)}
    assert guarded.get("/v1/catalog", headers=asked).headers.get("access-control-allow-origin") == "https://app.example.com"
    other = guarded.get("/v1/catalog", headers={"Origin": "https://evil.example", **bearer(TOKEN)})
    assert "access-control-allow-origin" not in other.headers
    preflight = guarded.request(
        "OPTIONS", "/v1/query",
        headers={"Origin": "https://app.example.com", "Access-Control-Request-Method": "POST",
                 "Access-Control-Request-Headers": "authorization, content-type"},
    )  # fmt: skip
    assert preflight.status == 200 and "POST" in preflight.headers["access-control-allow-methods"]
    # Off unless configured.
    assert "access-control-allow-origin" not in server.get("/v1/catalog", headers={"Origin": "https://app.example.com"}).headers


def test_a_slow_statement_is_cancelled_on_the_engine(guarded):
    answer = guarded.post("/v1/query", {"query": {"measures": ["slow.total"]}}, headers=bearer(TOKEN))
    document = check_problem(answer, 504, "statement-timeout")
    assert "cancelled" in document["detail"]
    # The answer comes once the engine has stopped the statement: nothing is left running.
    assert guarded.get("/healthz").json()["statements_running"] == 0
    assert guarded.post("/v1/query", {"query": REGION}, headers=bearer(TOKEN)).status == 200


def test_an_engine_failure_is_a_502_with_the_engine_message(guarded):
    document = check_problem(
        guarded.post("/v1/query", {"query": {"measures": ["gone.count"]}}, headers=bearer(TOKEN)), 502, "engine-error"
    )
    assert "no_such_table" in document["detail"] and "DuckDB" in document["detail"]


def test_the_body_limit_is_the_configured_one(guarded):
    small = {"query": REGION}
    assert guarded.post("/v1/sql", small, headers=bearer(TOKEN)).status == 200
    big = {"query": {**REGION, "filters": [{"member": "orders.status", "operator": "equals", "values": ["x" * 3000]}]}}
    check_problem(guarded.post("/v1/sql", big, headers=bearer(TOKEN)), 413, "body-too-large")


def test_the_token_is_never_logged_or_answered(guarded):
    guarded.get("/v1/catalog", headers=bearer(TOKEN))
    guarded.get("/v1/catalog", headers=bearer("wrong-" + TOKEN))
    guarded.wait_for(lambda e: e.get("event") == "request" and e.get("status") == 401)
    assert TOKEN not in guarded.log_text()
    assert TOKEN not in guarded.get("/healthz").body.decode()


def test_secrets_of_a_connection_string_stay_out_of_answers_and_logs(postgres_connect_args, tmp_path):
    """A connection that fails answers 502 with the engine's message, which names the options
    of the connection string, and its password shows nowhere: not in the answer, not in the log."""
    secret = "pw-Very$ecret%41"
    args = postgres_connect_args
    dsn = f"host={args['host']} user={args['user']} dbname=no_such_database password='{secret}'"
    with ServerProcess(["--model", str(EXAMPLE_MODEL), "--dsn", dsn]) as running:
        health = running.get("/healthz").json()
        assert health["engine"]["dialect"] == "postgres" and "password=***" in health["engine"]["description"]
        document = check_problem(running.post("/v1/query", {"query": REGION}), 502, "engine-error")
        assert "no_such_database" in document["detail"] and "password=***" in document["detail"]
        running.wait_for(lambda e: e.get("event") == "request" and e.get("status") == 502)
        for text in (document["detail"], running.log_text(), health["engine"]["description"]):
            assert secret not in text and "Very$ecret" not in text


# ---------------------------------------------------------------------------
# A model that changes under a running server


NEW_MEASURE = "  - {name: biggest_order, type: max, expr: amount}\n"


def test_a_changed_model_is_picked_up_and_a_broken_one_is_not(tmp_path, shop_data):
    folder = tmp_path / "model"
    shutil.copytree(EXAMPLE_MODEL, folder)
    orders = folder / "orders.view.yml"
    original = orders.read_text()
    with ServerProcess(["--model", str(folder), "--data", str(shop_data), "--reload-interval", "0.1"]) as running:
        first = running.get("/healthz").json()["model"]["version"]

        def measures() -> set[str]:
            return {e["name"] for e in running.get("/v1/catalog").json()["entries"] if e["kind"] == "measure"}

        orders.write_text(original.replace("measures:\n", "measures:\n" + NEW_MEASURE, 1))
        assert wait_until(lambda: "orders.biggest_order" in measures())
        answer = running.post("/v1/query", {"query": {"measures": ["orders.biggest_order"]}})
        assert answer.status == 200 and answer.json()["row_count"] == 1
        second = running.get("/healthz").json()
        assert second["model"]["version"] != first and second["status"] == "ok"
        running.wait_for(lambda e: e.get("event") == "model-reloaded" and e.get("version") == second["model"]["version"])

        # Broken: the last good model stays served, and health and the log say why.
        orders.write_text(original.replace("type: sum", "type: summ", 1))
        health = wait_until(lambda: (h := running.get("/healthz").json())["status"] == "model-error" and h)
        assert health["model"]["version"] == second["model"]["version"]
        assert "orders.view.yml" in health["model_error"]["detail"] and "summ" in health["model_error"]["detail"]
        assert "orders.biggest_order" in measures()
        assert running.post("/v1/query", {"query": REGION}).status == 200
        logged = running.wait_for(lambda e: e.get("event") == "model-error")
        assert logged["serving"] == second["model"]["version"]
        validated = running.post("/v1/validate").json()
        assert validated["valid"] is False and "summ" in validated["problem"]["detail"]

        # Mended: served again, and the error is gone.
        orders.write_text(original)
        health = wait_until(lambda: (h := running.get("/healthz").json())["status"] == "ok" and h)
        assert health["model"]["version"] == first and health["model_error"] is None
        assert "orders.biggest_order" not in measures()
