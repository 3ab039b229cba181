"""Every endpoint of a real server on the example model and shop, with good and bad input.

The rows and statements each route gives are compared with a direct module call (and DuckDB on
the same files); every failure must be a problem document with the right status and kind.
"""

from __future__ import annotations

import csv
import http.client
import io
import json
import socket

import pyarrow as pa
import pytest

import tessera

from .running import EXAMPLE_QUERIES

REGION = {"dimensions": ["customers.region"], "measures": ["orders.revenue"], "order": [{"id": "customers.region"}]}
QUESTIONS = sorted(EXAMPLE_QUERIES.glob("*.json"))


def plain(rows):
    """Rows as the JSON answer carries them."""
    from tessera_serve.results import json_rows

    return json.loads(json.dumps(json_rows(rows)))


def ordered(question: dict, rows: list) -> list:
    return rows if question.get("order") else sorted(rows, key=json.dumps)


def check_problem(answer, status: int, kind: str) -> dict:
    assert answer.status == status, answer.body
    assert answer.media_type == "application/problem+json"
    document = answer.json()
    assert document["status"] == status
    assert document["kind"] == kind
    assert document["type"] == f"/problems/{kind}"
    assert document["title"] and document["detail"]
    assert "Traceback" not in answer.body.decode()
    return document


# ---------------------------------------------------------------------------
# Answers


@pytest.mark.parametrize("path", QUESTIONS, ids=lambda p: p.stem)
def test_query_rows_equal_a_direct_module_call(server, direct, path):
    question = json.loads(path.read_text())
    answer = server.post("/v1/query", {"query": question})
    assert answer.status == 200, answer.body
    body = answer.json()
    names, rows = direct(question)
    assert [c["name"] for c in body["columns"]] == names
    assert ordered(question, body["rows"]) == ordered(question, plain(rows))
    assert body["row_count"] == len(rows)
    assert answer.headers["tessera-row-count"] == str(len(rows))


def test_question_as_json_text_answers_as_the_object(server):
    as_object = server.post("/v1/query", {"query": REGION}).json()
    as_text = server.post("/v1/query", {"query": json.dumps(REGION)}).json()
    assert as_text["rows"] == as_object["rows"]


@pytest.mark.parametrize(
    "accept, shape",
    [
        (None, "json"),
        ("application/json", "json"),
        ("text/csv", "csv"),
        ("application/vnd.apache.arrow.stream", "arrow"),
        ("text/html, text/csv;q=0.5, application/json;q=0.9", "json"),
        ("application/vnd.apache.arrow.stream;q=1, */*;q=0.1", "arrow"),
        ("*/*", "json"),
    ],
)
def test_rows_in_the_format_the_accept_header_asks(server, direct, accept, shape):
    answer = server.post("/v1/query", {"query": REGION}, headers={"Accept": accept} if accept else {})
    assert answer.status == 200, answer.body
    names, rows = direct(REGION)
    if shape == "json":
        assert answer.media_type == "application/json"
        assert answer.json()["rows"] == plain(rows)
    elif shape == "csv":
        assert answer.media_type == "text/csv"
        read = list(csv.reader(io.StringIO(answer.body.decode())))
        assert read[0] == names
        assert [(region, float(revenue)) for region, revenue in read[1:]] == [(r, float(v)) for r, v in rows]
    else:
        assert answer.media_type == "application/vnd.apache.arrow.stream"
        table = pa.ipc.open_stream(answer.body).read_all()
        assert table.column_names == names
        assert [tuple(r.values()) for r in table.to_pylist()] == rows


def test_an_accept_header_of_no_row_format_is_refused(server):
    check_problem(server.post("/v1/query", {"query": REGION}, headers={"Accept": "image/png"}), 406, "not-acceptable")


@pytest.mark.parametrize("dialect", ["duckdb", "postgres", "bigquery", "clickhouse", "databricks", None])
def test_sql_is_the_module_statement(server, example_model, dialect):
    m = example_model
    body = {"query": REGION} | ({"dialect": dialect} if dialect else {})
    answer = server.post("/v1/sql", body)
    assert answer.status == 200, answer.body
    got = answer.json()
    expected = tessera.compile(
        m.texts("view"), json.dumps(REGION), dialect or "duckdb", m.texts("topic"), m.texts("motif"), m.texts("query")
    )
    assert {k: got[k] for k in ("sql", "params", "columns", "default_limit_applied")} == expected
    assert got["dialect"] == (dialect or "duckdb")
    assert got["warnings"] == [] and "route" not in got


@pytest.mark.parametrize(
    "question, route",
    [
        (REGION, "plain"),
        ({"dimensions": ["customers.region"], "measures": ["orders.revenue", "order_items.units"]}, "multi-fact"),
    ],
)
def test_sql_explains_its_route_when_asked(server, example_model, question, route):
    m = example_model
    got = server.post("/v1/sql", {"query": question, "explain": True}).json()
    expected = tessera.explain(
        m.texts("view"), json.dumps(question), "duckdb", m.texts("topic"), m.texts("motif"), m.texts("query")
    )
    assert got["route"] == expected["route"] == route
    assert got["facts"] == expected["facts"]


def test_saved_queries(server, direct, example_model):
    from tessera_cli.saved import saved_query_json

    queries = example_model.texts("query")
    single = server.post("/v1/query/saved/monthly_revenue")
    assert single.status == 200, single.body
    assert single.json()["rows"] == plain(direct(saved_query_json(queries, "monthly_revenue", None))[1])

    by_step = [
        server.post("/v1/query/saved/region_review?step=by_region"),
        server.post("/v1/query/saved/region_review", {"step": "by_region"}),
    ]
    expected = plain(direct(saved_query_json(queries, "region_review", "by_region"))[1])
    assert all(a.status == 200 and a.json()["rows"] == expected for a in by_step)

    limited = server.post("/v1/query/saved/region_review", {"step": "by_region", "limit": 2})
    assert limited.json()["rows"] == expected[:2]

    check_problem(server.post("/v1/query/saved/region_review"), 400, "saved-query-error")
    check_problem(server.post("/v1/query/saved/region_review", {"step": "nope"}), 400, "saved-query-error")
    missing = check_problem(server.post("/v1/query/saved/nope"), 404, "saved-query-not-found")
    assert "monthly_revenue" in missing["detail"]
    check_problem(server.post("/v1/query/saved/monthly_revenue", {"limit": 0}), 400, "invalid-request")


def test_catalog_and_dialects_are_the_module_lists(server, example_model):
    m = example_model
    catalog = server.get("/v1/catalog").json()
    assert catalog["entries"] == tessera.catalog_list(
        m.texts("view"), m.texts("topic"), m.texts("motif"), m.texts("query")
    )
    dialects = server.get("/v1/dialects").json()
    assert dialects["engine"] == "duckdb"
    assert [[d["name"], *d["also"]] for d in dialects["dialects"]] == [e["names"] for e in tessera.dialects()]


def test_validate(server):
    good = server.post("/v1/validate", {"query": REGION}).json()
    assert good["valid"] is True and [c["member"] for c in good["columns"]] == ["customers.region", "orders.revenue"]

    bad = server.post("/v1/validate", {"query": {"measures": ["orders.nope"]}})
    assert bad.status == 200
    assert bad.json()["valid"] is False and bad.json()["problem"]["kind"] == "query-error"

    folder = server.post("/v1/validate").json()
    assert folder["valid"] is True and folder["model"]["views"] == 4


def test_health_and_description(server):
    health = server.get("/healthz").json()
    assert health["status"] == "ok" and health["model_error"] is None
    assert health["engine"]["dialect"] == "duckdb" and health["statements_running"] == 0

    document = server.get("/openapi.json").json()
    assert document["openapi"].startswith("3.")
    served = {"/v1/catalog", "/v1/dialects", "/v1/validate", "/v1/sql", "/v1/query", "/v1/query/saved/{name}", "/healthz"}
    assert served <= set(document["paths"])

    page = server.get("/problems/query-error")
    assert page.status == 200 and "Query error" in page.body.decode()
    check_problem(server.get("/problems/nope"), 404, "not-found")


# ---------------------------------------------------------------------------
# Bad input: a problem document each, with the kind that says what was wrong.

JSON_HEADERS = {"Content-Type": "application/json"}

BAD_REQUESTS = [
    # (path, body, headers, status, kind, words in the detail)
    ("/v1/sql", b'{"query": {"measures": ["orders.count"]', JSON_HEADERS, 400, "invalid-request", "not JSON"),
    ("/v1/sql", b"[1, 2]", JSON_HEADERS, 400, "invalid-request", "JSON object"),
    ("/v1/sql", b'{"qeury": {}}', JSON_HEADERS, 400, "invalid-request", "unknown field 'qeury'"),
    ("/v1/sql", b'{"query": {}, "query": {}}', JSON_HEADERS, 400, "invalid-request", "'query' twice"),
    ("/v1/sql", b'{"dialect": "duckdb"}', JSON_HEADERS, 400, "invalid-request", "no question"),
    ("/v1/sql", b'{"query": 7}', JSON_HEADERS, 400, "invalid-request", '"query"'),
    ("/v1/sql", b'{"query": {}, "dialect": 3}', JSON_HEADERS, 400, "invalid-request", '"dialect"'),
    ("/v1/sql", b'{"query": "\xff"}', JSON_HEADERS, 400, "invalid-request", "UTF-8"),
    ("/v1/sql", b'{"query": {}}', {"Content-Type": "text/plain"}, 415, "unsupported-media-type", "application/json"),
    ("/v1/sql", b"[" * 100_000, JSON_HEADERS, 400, "invalid-request", ""),
    ("/v1/sql", {"query": {"measures": ["orders.nope"]}}, {}, 400, "query-error", "nope"),
    ("/v1/sql", {"query": {"measures": ["nope.count"]}}, {}, 400, "query-error", "nope"),
    ("/v1/sql", {"query": '{"measures": ['}, {}, 400, "invalid-query-json", "line 1"),
    # A number past a float's range is no limit: the module is told so, it is not sent as null.
    ("/v1/sql", b'{"query": {"measures": ["orders.count"], "limit": 1e400}}', JSON_HEADERS, 400, "invalid-query-json", "expected value"),
    ("/v1/sql", {"query": {"measures": ["orders.count"]}, "dialect": "oracle"}, {}, 400, "unknown-dialect", "oracle"),
    ("/v1/sql", {"query": {"measures": ["orders.count"]}, "explain": "yes"}, {}, 400, "invalid-request", '"explain"'),
    ("/v1/query", {"query": {"measures": ["orders.count"], "time_dimensions": [
        {"dimension": "orders.created_at", "date_range": ["2024-13-01", "2024-12-31"]}]}}, {}, 400, "query-error", "2024-13-01"),
    ("/v1/query", {"query": {"measures": ["orders.count"]}, "dialect": "duckdb"}, {}, 400, "invalid-request", "dialect"),
]


@pytest.mark.parametrize("path, body, headers, status, kind, words", BAD_REQUESTS)
def test_bad_requests_are_problem_documents(server, path, body, headers, status, kind, words):
    document = check_problem(server.post(path, body, headers=headers), status, kind)
    assert words in document["detail"]
    assert document["instance"] == path


def raw_exchange(url: str, head: bytes, chunks: list[bytes]) -> tuple[int, dict]:
    """Sends a request head and body chunks on a socket of its own and reads the answer; the
    server may answer before the body has all been sent, as it should for a body too large."""
    host, port = url.removeprefix("http://").split(":")
    with socket.create_connection((host, int(port)), timeout=60) as sock:
        sock.sendall(head)
        for chunk in chunks:
            sock.sendall(chunk)
        reader = http.client.HTTPResponse(sock)
        reader.begin()
        return reader.status, json.loads(reader.read())


def test_a_body_past_the_limit_is_refused(server):
    limit = 1024 * 1024
    # Refused by its Content-Length, before any of it is read.
    head = f"POST /v1/sql HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: {limit + 1}\r\n\r\n"
    status, document = raw_exchange(server.url, head.encode(), [])
    assert (status, document["kind"]) == (413, "body-too-large")
    # Without a Content-Length the stream is counted as it comes: one chunk past the limit.
    head = "POST /v1/sql HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
    chunk = b" " * (limit // 4)
    framed = [f"{len(chunk):x}\r\n".encode() + chunk + b"\r\n"] * 5
    status, document = raw_exchange(server.url, head.encode(), framed)
    assert (status, document["kind"]) == (413, "body-too-large")


@pytest.mark.parametrize(
    "method, path, status, kind",
    [("GET", "/v1/nope", 404, "not-found"), ("GET", "/v1/sql", 405, "method-not-allowed"), ("DELETE", "/v1/catalog", 405, "method-not-allowed")],
)
def test_unknown_paths_and_methods(server, method, path, status, kind):
    check_problem(server.request(method, path), status, kind)


def test_one_json_log_line_per_request(server):
    marker = "/v1/query/saved/log-marker"
    server.post(marker)
    server.post("/v1/query", {"query": REGION})
    line = server.wait_for(lambda e: e.get("event") == "request" and e.get("path") is None and e.get("kind") == "saved-query-not-found")
    assert line["route"] == "/v1/query/saved/{name}" and line["status"] == 404 and line["ms"] >= 0
    answered = server.wait_for(lambda e: e.get("event") == "request" and e.get("rows") == 4)
    assert answered["route"] == "/v1/query" and answered["status"] == 200
    for text in server.lines:
        assert isinstance(json.loads(text), dict), text
        assert "Traceback" not in text
