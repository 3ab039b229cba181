"""The command line's run options, output files, default model folder, secrets and hostile input."""

import json
import os
import pathlib
import pty
import select
import signal
import subprocess

import duckdb
import pytest

from test_cli import EXAMPLES, MODEL, REGION_QUESTION, cli_command, cli_env, data, postgres_dsn, tessera_cli, write  # noqa: F401


COUNT = '{"measures": ["orders.count"]}'


def run_bytes(*args: bytes | str) -> subprocess.CompletedProcess:
    """The command line with arguments that may be bytes that are not UTF-8."""
    done = subprocess.run([*cli_command(), *args], capture_output=True, env=cli_env(), timeout=120, check=False)
    assert b"Traceback" not in done.stderr, done.stderr
    return done


# ---------------------------------------------------------------------------
# --version, --quiet


def test_version():
    done = tessera_cli("--version")
    assert (done.returncode, done.stdout) == (0, "tessera 0.1.0\n")


def test_quiet_prints_no_warnings(model_with_warning):
    for command in (["validate"], ["query", "-q", COUNT]):
        loud = tessera_cli(*command, "--model", model_with_warning)
        quiet = tessera_cli(*command, "--model", model_with_warning, "--quiet")
        assert "Warning: [returns] Foreign entity 'refund'" in loud.stderr
        assert (quiet.returncode, quiet.stderr, quiet.stdout) == (0, "", loud.stdout)


@pytest.fixture
def model_with_warning(tmp_path):
    folder = tmp_path / "model"
    write(folder, "orders.view.yml", (MODEL / "facts" / "orders.view.yml").read_text(encoding="utf-8"))
    write(folder, "returns.view.yml", "name: returns\ntable: r\nentities:\n  - {name: refund, type: foreign, key: id}\n"
          "dimensions:\n  - {name: id, type: number, expr: id}\n")  # fmt: skip
    return folder


# ---------------------------------------------------------------------------
# --limit and the default limit


@pytest.fixture(scope="module")
def many(tmp_path_factory):
    """A model over one generated table of 10,001 rows, one per day."""
    root = tmp_path_factory.mktemp("many")
    write(root / "model", "days.view.yml", (
        "name: days\nsql: SELECT i, DATE '2000-01-01' + CAST(i AS INTEGER) AS day FROM range(10001) t(i)\n"
        "dimensions:\n  - {name: i, type: number, expr: i}\n  - {name: day, type: date, expr: day}\n"
        "measures:\n  - {name: count, type: count}\n"
    ))  # fmt: skip
    return root / "model"


NOTE = "note: the rows stop at the default limit of 10,000; --limit N gives more\n"


@pytest.mark.parametrize(
    "question, options, rows, note",
    [
        ({"dimensions": ["days.i"]}, [], 10_000, NOTE),
        ({"dimensions": ["days.i"]}, ["--format", "csv"], 10_000, NOTE),
        ({"dimensions": ["days.i"]}, ["--format", "csv", "--quiet"], 10_000, ""),
        ({"dimensions": ["days.i"]}, ["--limit", "20000", "--format", "csv"], 10_001, ""),
        ({"dimensions": ["days.i"], "limit": 5}, ["--limit", "3", "--format", "csv"], 3, ""),
        ({"dimensions": ["days.i"], "limit": 10_000}, ["--format", "csv"], 10_000, ""),
        ({"measures": ["days.count"]}, ["--format", "csv"], 1, ""),
    ],
    ids=["table", "csv", "quiet", "--limit above", "--limit replaces", "limit given", "few rows"],
)
def test_limit_and_the_note_when_the_default_limit_cuts(many, question, options, rows, note):
    done = tessera_cli("query", "--model", many, "-q", json.dumps(question), "--run", *options)
    assert (done.returncode, done.stderr) == (0, note)
    if "csv" in options:
        assert len(done.stdout.splitlines()) == rows + 1


@pytest.mark.parametrize(
    "question, expected",
    [
        ('{"measures": ["orders.count"], "limit": 2}', "LIMIT 7"),
        ('{"measures": ["orders.count"]}', "LIMIT 7"),
        ('{"measures": ["orders.count"], "measures": []}', "error: Invalid query JSON: "),
        ('{"measures": ["orders.count"]', "error: Invalid query JSON: "),
    ],
    ids=["replaces", "adds", "duplicate field still refused", "bad JSON still reported"],
)
def test_limit_option_compiles(question, expected):
    done = tessera_cli("query", "--model", MODEL, "-q", question, "--limit", "7", "--format", "sql")
    assert expected in done.stdout + done.stderr


@pytest.mark.parametrize(
    "args, message",
    [
        (["--limit", "0"], "argument --limit: must be more than 0: '0'"),
        (["--limit", "x"], "argument --limit: not a number: 'x'"),
        (["--run", "--timeout", "-1"], "argument --timeout: must be more than 0: '-1'"),
        (["--timeout", "5"], "--timeout goes with --run"),
        (["--output", "rows.csv"], "--output goes with --run"),
        (["--run", "--output", "rows.txt"], "--output rows.txt: the file name ends in .csv, .json or .parquet"),
        (["--run", "--output", "rows.csv", "--format", "json"], "--output writes the format its extension names"),
    ],
)
def test_option_usage_errors(args, message):
    done = tessera_cli("query", "--model", MODEL, "-q", COUNT, *args)
    assert done.returncode == 2
    assert message in done.stderr, done.stderr


# ---------------------------------------------------------------------------
# --output


@pytest.mark.parametrize("suffix", [".csv", ".json", ".parquet"])
def test_output_file_by_extension(tmp_path, data, suffix):
    path = tmp_path / f"rows{suffix}"
    done = tessera_cli("query", "--model", MODEL, "-q", json.dumps(REGION_QUESTION), "--run", "--data", data,
                       "--output", path)  # fmt: skip
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(f"3 rows written to {path} (")
    if suffix == ".csv":
        assert path.read_text() == "customers__region,orders__revenue\nnorth,35\nsouth,7\n,1.25\n"
    elif suffix == ".json":
        assert json.loads(path.read_text()) == [
            {"customers__region": "north", "orders__revenue": 35},
            {"customers__region": "south", "orders__revenue": 7},
            {"customers__region": None, "orders__revenue": 1.25},
        ]
    else:
        con = duckdb.connect()
        assert con.execute(f"DESCRIBE FROM '{path}'").fetchall()[1][1] == "DECIMAL(38,2)"
        assert con.execute(f"FROM '{path}'").fetchall() == [
            ("north", pytest.approx(35)), ("south", pytest.approx(7)), (None, pytest.approx(1.25))
        ]


def test_output_parquet_from_postgresql_keeps_types(tmp_path, postgres_dsn):  # noqa: F811
    path = tmp_path / "rows.parquet"
    question = {"dimensions": ["orders.status", "orders.created_at"], "measures": ["orders.revenue"],
                "order": [{"id": "orders.created_at"}], "limit": 2}  # fmt: skip
    done = tessera_cli("query", "--model", MODEL, "-q", json.dumps(question), "--run", "--dsn", postgres_dsn,
                       "--output", path)  # fmt: skip
    assert done.returncode == 0, done.stderr
    con = duckdb.connect()
    assert [c[1] for c in con.execute(f"DESCRIBE FROM '{path}'").fetchall()] == ["VARCHAR", "DATE", "DECIMAL(4,2)"]
    assert [(s, str(d), str(r)) for s, d, r in con.execute(f"FROM '{path}'").fetchall()] == [
        ("paid", "2024-01-03", "10.50"), ("paid", "2024-01-20", "4.50")
    ]


def test_output_to_a_missing_folder(data):
    done = tessera_cli("query", "--model", MODEL, "-q", COUNT, "--run", "--data", data, "--output", "/nonexistent/r.csv")
    assert (done.returncode, done.stderr) == (1, "error: cannot write /nonexistent/r.csv: No such file or directory\n")


# ---------------------------------------------------------------------------
# tables


def test_tables_lists_the_tables_of_a_data_folder(data):
    done = tessera_cli("tables", "--data", data)
    assert done.returncode == 0
    assert done.stdout.splitlines() == [
        "table                file",
        "-------------------  " + "-" * len(f"{data}/analytics/customers.parquet"),
        f"analytics.customers  {data}/analytics/customers.parquet",
        f"analytics.orders     {data}/analytics/orders.parquet",
    ]
    done = tessera_cli("tables", "--data", "/nonexistent")
    assert (done.returncode, done.stderr) == (1, "error: data folder not found: /nonexistent\n")


# ---------------------------------------------------------------------------
# The model folder without --model


@pytest.mark.parametrize(
    "layout, found",
    [
        ({"orders.view.yml"}, True),
        ({"models/orders.view.yml"}, True),
        ({"deep/down/orders.view.yml"}, False),
        ({"models/deep/orders.view.yml"}, False),
        (set(), False),
    ],
    ids=["top level", "models/", "deeper only", "deeper in models/", "empty"],
)
def test_the_default_model_folder(tmp_path, layout, found):
    for name in layout:
        write(tmp_path, name, (MODEL / "facts" / "orders.view.yml").read_text(encoding="utf-8"))
    done = tessera_cli("validate", cwd=tmp_path)
    if found:
        assert (done.returncode, done.stdout) == (0, "OK: 1 view (4 dimensions, 2 measures, 0 segments, 2 entities), 0 topics, 0 motifs, 0 saved queries\n")
    else:
        assert (done.returncode, done.stderr) == (1, (
            "error: no model files in the current folder or its models/ folder: a model folder holds *.view.yml "
            "files (and *.topic.yml, *.motif.yml, *.query.yml); choose one with --model\n"
        ))  # fmt: skip


# ---------------------------------------------------------------------------
# Results read like a table


def test_dates_and_decimals_read_like_a_table(tmp_path):
    model = tmp_path / "model"
    write(model, "t.view.yml", (
        "name: t\nsql: >-\n  SELECT * FROM (VALUES (TIMESTAMP '2018-09-14 10:30:00', 1.500::DECIMAL(10, 3), 1.0::DECIMAL(4, 1)),\n"
        "  (TIMESTAMP '2018-10-02 00:00:00', 10.000::DECIMAL(10, 3), 100::DECIMAL(4, 1))) v(stamp, amount, whole)\n"
        "dimensions:\n  - {name: at, type: date, expr: stamp}\n"
        "  - {name: amount, type: number, expr: amount}\n  - {name: whole, type: number, expr: whole}\n"
    ))  # fmt: skip
    question = {"dimensions": ["t.amount", "t.whole"], "order": [{"id": "t.amount"}],
                "time_dimensions": [{"dimension": "t.at", "granularity": "month"}]}  # fmt: skip
    done = tessera_cli("query", "--model", model, "-q", json.dumps(question), "--run")
    assert done.stdout.splitlines()[:4] == [
        "t__amount  t__whole  t__at__month",
        "---------  --------  ------------",
        "      1.5         1  2018-09-01",
        "       10       100  2018-10-01",
    ]
    done = tessera_cli("query", "--model", model, "-q", json.dumps(question), "--run", "--format", "csv")
    assert done.stdout.splitlines()[1:] == ["1.5,1,2018-09-01", "10,100,2018-10-01"]
    # A column with a time of day keeps it.
    question["time_dimensions"][0]["granularity"] = "minute"
    done = tessera_cli("query", "--model", model, "-q", json.dumps(question), "--run", "--format", "csv")
    assert done.stdout.splitlines()[1:] == ["1.5,1,2018-09-14 10:30:00", "10,100,2018-10-02 00:00:00"]


# ---------------------------------------------------------------------------
# Long statements: progress line, --timeout, Ctrl-C


@pytest.fixture(scope="module")
def slow(tmp_path_factory):
    """A model whose one measure takes DuckDB many seconds."""
    model = tmp_path_factory.mktemp("slow")
    write(model, "slow.view.yml", (
        "name: slow\nsql: SELECT x FROM range(100000000000) t(x)\nmeasures:\n  - {name: total, type: sum, expr: x % 7}\n"
    ))  # fmt: skip
    return model


SLOW = '{"measures": ["slow.total"]}'


def test_timeout_cancels_the_statement(slow):
    done = tessera_cli("query", "--model", slow, "-q", SLOW, "--run", "--timeout", "0.5")
    assert (done.returncode, done.stderr) == (1, "error: the statement ran longer than --timeout 0.5 s and was cancelled\n")


def test_timeout_on_postgresql(tmp_path, postgres_dsn):  # noqa: F811
    write(tmp_path, "sleep.view.yml", "name: sleep\nsql: SELECT pg_sleep(30) AS s\nmeasures:\n  - {name: count, type: count}\n")
    done = tessera_cli("query", "--model", tmp_path, "-q", '{"measures": ["sleep.count"]}', "--run", "--dsn", postgres_dsn,
                       "--timeout", "0.5")  # fmt: skip
    assert (done.returncode, done.stderr) == (1, "error: the statement ran longer than --timeout 0.5 s and was cancelled\n")


def _on_terminal(args: list[str], interrupt_when: str | None = None) -> tuple[int, str]:
    """The command run with standard error on a terminal: its exit status and what it showed there.

    With `interrupt_when`, Ctrl-C is sent once that text has been shown (the statement is running),
    so that the interrupt never lands while the program is still starting."""
    leader, follower = pty.openpty()
    process = subprocess.Popen([*cli_command(), *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=follower, env=cli_env())  # fmt: skip
    os.close(follower)
    shown = b""
    interrupted = False
    while True:
        # A ceiling for a command that hangs, not a measure of speed.
        ready, _, _ = select.select([leader], [], [], 600)
        assert ready, f"the command showed nothing for 600 s; so far: {shown!r}"
        try:
            chunk = os.read(leader, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
        if interrupt_when is not None and not interrupted and interrupt_when.encode() in shown:
            process.send_signal(signal.SIGINT)
            interrupted = True
    status = process.wait(timeout=600)
    process.stdout.close()
    os.close(leader)
    return status, shown.decode()


def test_a_progress_line_while_the_statement_runs(slow):
    status, shown = _on_terminal(["query", "--model", str(slow), "-q", SLOW, "--run", "--timeout", "2.5"])
    assert status == 1
    assert "\rrunning the statement: 1 s (Ctrl-C cancels it)" in shown
    assert "\rrunning the statement: 2 s (Ctrl-C cancels it)" in shown
    assert shown.endswith("\r\x1b[Kerror: the statement ran longer than --timeout 2.5 s and was cancelled\r\n")


def test_ctrl_c_cancels_the_statement(slow):
    status, shown = _on_terminal(["query", "--model", str(slow), "-q", SLOW, "--run"],
                                 interrupt_when="running the statement: 1 s")  # fmt: skip
    assert status == 130
    assert shown.endswith("(Ctrl-C cancels it)\r\x1b[Kinterrupted\r\n")


# ---------------------------------------------------------------------------
# Inputs that once ended in a traceback


def test_a_question_file_without_end_is_refused():
    done = tessera_cli("query", "--model", MODEL, "-f", "/dev/zero")
    assert (done.returncode, done.stderr) == (1, "error: cannot read /dev/zero: a question holds at most 16 MiB\n")


@pytest.mark.parametrize(
    "args, message",
    [
        (["-q", b'{"measures": ["orders.\xff"]}'], b"error: --query is not UTF-8 text (byte 22)\n"),
        (["-q", COUNT, "--run", "--dsn", b"host=/nonexistent password=s\xffcret"], b"error: --dsn is not UTF-8 text (byte 28)\n"),
        (["--saved", b"caf\xe9"], b"error: --saved is not UTF-8 text (byte 3)\n"),
        (["-q", COUNT, "--dialect", b"\xff"], b"error: --dialect is not UTF-8 text (byte 0)\n"),
    ],
    ids=["question", "dsn", "saved query", "dialect"],
)
def test_arguments_that_are_not_utf8(args, message):
    done = run_bytes("query", "--model", str(MODEL), *args)
    assert (done.returncode, done.stderr) == (1, message)


# ---------------------------------------------------------------------------
# Secrets in connection strings


SECRET = "s3cr#t?x"
NOWHERE = "/nonexistent"


@pytest.mark.parametrize(
    "dsn, shown",
    [
        (f"postgresql://u:s3cr%23t%3Fx@/db?host={NOWHERE}", f"user=u password=*** dbname=db host={NOWHERE}"),
        (f"postgresql://u:s3cr#t?x@/db?host={NOWHERE}", f"user=u password=*** dbname=db host={NOWHERE}"),
        (f"postgresql://u@/db?host={NOWHERE}&pass%77ord=s3cr%23t%3Fx", f"user=u password=*** dbname=db host={NOWHERE}"),
        (f"postgresql:///db?host={NOWHERE}&sslpassword=s3cr%23t%3Fx", f"dbname=db host={NOWHERE} sslpassword=***"),
        (f"postgresql:///db?host={NOWHERE}&password=%73%33%63%72%23%74%3F%78", f"password=*** dbname=db host={NOWHERE}"),
        (f"host={NOWHERE} user=u password=s3cr#t?x", f"user=u password=*** host={NOWHERE}"),
        (f"host={NOWHERE} password = 's3cr#t?x'", f"password=*** host={NOWHERE}"),
        (f"host={NOWHERE} password='s3cr\\#t\\?x'", f"password=*** host={NOWHERE}"),
        (f"host={NOWHERE} sslpassword=s3cr#t?x", f"host={NOWHERE} sslpassword=***"),
        (f"host={NOWHERE} oauth_client_secret=s3cr#t?x", f"host={NOWHERE} oauth_client_secret=***"),
        (f"host={NOWHERE} scram_client_key=s3cr#t?x", f"host={NOWHERE} scram_client_key=***"),
    ],
    ids=["URL user part", "URL # and ?", "encoded parameter name", "URL sslpassword", "all encoded",
         "keyword", "quoted", "escaped", "keyword sslpassword", "oauth secret", "SCRAM key"],  # fmt: skip
)
def test_connection_errors_never_show_a_secret(dsn, shown):
    done = tessera_cli("query", "--model", MODEL, "-q", COUNT, "--run", "--dsn", dsn)
    assert done.returncode == 1
    assert done.stderr.startswith(f"error: cannot connect to {shown}: "), done.stderr
    assert SECRET not in done.stderr and "s3cr" not in done.stderr and dsn not in done.stderr, done.stderr


@pytest.mark.parametrize(
    "dsn, message",
    [
        ("host=h password=s3cr et", 'error: --dsn is not a valid connection string: missing "=" after "***" in connection info string\n'),
        ("postgresql://u:s3cr et@h/db", 'error: --dsn is not a valid connection string: unexpected spaces found in "***", use percent-encoded spaces (%20) instead\n'),
        ("postgresql://u:s3cr%zz@h/db", 'error: --dsn is not a valid connection string: invalid percent-encoded token: "***"\n'),
        ("host=h password='s3cret", "error: --dsn is not a valid connection string: unterminated quoted string in connection info string\n"),
    ],
    ids=["missing =", "space in URL", "bad percent-encoding", "unterminated quote"],
)
def test_connection_strings_libpq_refuses(dsn, message):
    done = tessera_cli("query", "--model", MODEL, "-q", COUNT, "--run", "--dsn", dsn)
    assert (done.returncode, done.stderr) == (1, message)


# ---------------------------------------------------------------------------
# --explain


@pytest.mark.parametrize(
    "question, explained",
    [
        (
            {"measures": ["orders.revenue"], "dimensions": ["customers.region"]},
            "route: plain\n"
            "fact orders: orders.revenue\n"
            "  join orders -> customers on customer (many to one)\n",
        ),
        (
            {"measures": ["orders.revenue", "order_items.units"], "dimensions": ["products.category"]},
            "route: multi-fact\n"
            "fact order_items as __measures_order_items: order_items.units\n"
            "  join order_items -> products on product (many to one)\n"
            "fact orders as __measures_orders: orders.revenue\n"
            "  join orders -> order_items on order (one to many)\n"
            "  join order_items -> products on product (many to one)\n"
            "  bridges: order_items\n",
        ),
    ],
    ids=["plain", "multi-fact with a bridge"],
)
def test_explain_prints_the_route_and_each_facts_joins(question, explained):
    done = tessera_cli("query", "--model", EXAMPLES, "-q", json.dumps(question), "--explain", "--format", "sql")
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(explained + "\n")
    sql = tessera_cli("query", "--model", EXAMPLES, "-q", json.dumps(question), "--format", "sql").stdout
    assert done.stdout == explained + "\n" + sql
