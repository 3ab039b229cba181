"""`tessera serve` as a command: its start-up errors are one line each, never a traceback;
several workers serve and stop together; a missing extra names the extra to install."""

from __future__ import annotations

import http.client
import json
import os
import socket
import subprocess
import sys

import pytest

from tessera_cli import cli

from .running import EXAMPLE_MODEL, ServerProcess, run_server
from .test_api import REGION


def serve(*args: str) -> subprocess.CompletedProcess:
    return run_server(list(args), 120)


@pytest.fixture
def broken_model(tmp_path):
    (tmp_path / "orders.view.yml").write_text("name: orders\ntable: shop.orders\nmeasures:\n  - {name: n, type: summ}\n")
    return tmp_path


@pytest.fixture
def busy_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        sock.listen()
        yield sock.getsockname()[1]


@pytest.fixture
def busy_shared_port():
    """A port held as several workers of another server hold theirs: with SO_REUSEPORT."""
    if not hasattr(socket, "SO_REUSEPORT"):
        pytest.skip("no SO_REUSEPORT here")
    with socket.socket() as sock:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        sock.bind(("127.0.0.1", 0))
        sock.listen()
        yield sock.getsockname()[1]


@pytest.mark.parametrize(
    "args, status, message",
    [
        (["--model", "/no/such/folder"], 1, "error: model folder not found: /no/such/folder"),
        (["--model", "{broken}"], 1, "orders.view.yml"),
        (["--model", str(EXAMPLE_MODEL), "--port", "{busy}"], 1, "error: cannot listen on 127.0.0.1 port"),
        (["--model", str(EXAMPLE_MODEL), "--port", "{shared}", "--workers", "2"], 1, "error: cannot listen on 127.0.0.1 port"),
        (["--model", str(EXAMPLE_MODEL), "--data", "/no/such/data"], 1, "error: data folder not found: /no/such/data"),
        (["--model", str(EXAMPLE_MODEL), "--spark", "spark://host:7077"], 1, "error: --spark takes a Spark Connect URL"),
        (["--model", str(EXAMPLE_MODEL), "--clickhouse", "mysql://u:pw-zz9@h/db"], 1, "error: --clickhouse takes a server URL"),
        (["--model", str(EXAMPLE_MODEL), "--spark", "local", "--workers", "2"], 2, "takes --workers 1"),
        (["--model", str(EXAMPLE_MODEL), "--timeout", "0"], 2, "--timeout: must be more than 0"),
        (["--model", str(EXAMPLE_MODEL), "--workers", "0"], 2, "--workers: must be at least 1"),
        (["--model", str(EXAMPLE_MODEL), "--data", "x", "--dsn", "y"], 2, "not allowed with argument"),
    ],
)
def test_start_up_errors_are_one_line(request, broken_model, busy_port, args, status, message):
    shared = request.getfixturevalue("busy_shared_port") if "{shared}" in args else None
    args = [a.format(broken=broken_model, busy=busy_port, shared=shared) for a in args]
    done = serve(*args)
    assert done.returncode == status, done.stderr
    assert message in done.stderr
    assert "Traceback" not in done.stderr and "pw-zz9" not in done.stderr


@pytest.mark.parametrize(
    "hidden, args, message",
    [
        ("starlette", ["serve", "--model", str(EXAMPLE_MODEL)], "tessera serve needs its extra: pip install 'tessera[serve]'"),
        ("pyspark", ["serve", "--model", str(EXAMPLE_MODEL), "--spark", "local"], "--spark needs pyspark: pip install 'tessera[spark]'"),
        ("clickhouse_connect", ["serve", "--model", str(EXAMPLE_MODEL), "--clickhouse", "chdb://memory"],
         "--clickhouse needs clickhouse-connect: pip install 'tessera[clickhouse]'"),
        ("pyspark", ["query", "--model", str(EXAMPLE_MODEL), "-q", '{"measures": ["orders.count"]}', "--run", "--spark", "sc://h:1"],
         "--spark needs pyspark"),
        ("clickhouse_connect", ["query", "--model", str(EXAMPLE_MODEL), "-q", '{"measures": ["orders.count"]}', "--run",
                                "--clickhouse", "chdb://memory"], "--clickhouse needs clickhouse-connect"),
    ],
)  # fmt: skip
def test_a_missing_extra_is_named(monkeypatch, capsys, hidden, args, message):
    # A module set to None in sys.modules cannot be imported: as if the extra were not installed.
    monkeypatch.setitem(sys.modules, hidden, None)
    assert cli.main(args) == 1
    err = capsys.readouterr().err
    assert err.startswith("error: ") and message in err and "Traceback" not in err


def listening_sockets(port: int) -> int:
    """How many TCP sockets listen on the port of 127.0.0.1 (from /proc/net/tcp)."""
    count = 0
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            local, state = line.split()[1], line.split()[3]
            count += state == "0A" and local == f"0100007F:{port:04X}"
    return count


def test_several_workers_serve_and_stop_together(shop_data):
    with ServerProcess(["--model", str(EXAMPLE_MODEL), "--data", str(shop_data), "--workers", "2"]) as running:
        def workers() -> set[int]:
            return {e["pid"] for e in running.events() if e.get("event") == "worker-ready"}

        running.wait_for(lambda e: len(workers()) >= 2)
        pids = workers()
        assert len(pids) == 2 and running.process.pid not in pids
        answers = [running.post("/v1/sql", {"query": REGION}) for _ in range(20)]
        assert {a.status for a in answers} == {200}
        assert len({a.body for a in answers}) == 1
        if sys.platform.startswith("linux"):
            # Each worker listens on a socket of its own beside the shared one, so that the kernel
            # spreads a burst of connections that stay open over the workers.
            port = int(running.url.rsplit(":", 1)[1])
            assert listening_sockets(port) == 3

            def answered() -> list[dict]:
                return [e for e in running.events() if e.get("event") == "request"]

            running.wait_for(lambda e: len(answered()) >= 20)
            before = len(answered())
            burst = [http.client.HTTPConnection(running.url.removeprefix("http://"), timeout=60) for _ in range(32)]
            for connection in burst:
                connection.request("POST", "/v1/sql", json.dumps({"query": REGION}), {"Content-Type": "application/json"})
            assert {connection.getresponse().status for connection in burst} == {200}
            for connection in burst:
                connection.close()
            running.wait_for(lambda e: len(answered()) >= before + 32)
            assert {e["pid"] for e in answered()[before:]} == pids
        assert running.post("/v1/query", {"query": REGION}).json()["row_count"] == 4
        assert running.stop() == 0
    for pid in pids:
        assert not os.path.exists(f"/proc/{pid}") or open(f"/proc/{pid}/stat").read().split()[2] == "Z"
