"""The `tessera` command line, driven as a user drives it: the console script in a subprocess.

`make test` points TESSERA_CLI at the console script written from pyproject.toml; without it the
tests run `python -m tessera_cli` with the package of python/ on the path.
"""

import json
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys

import duckdb
import pytest

import tessera

REPO = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "python"))

from tessera_cli import render, runner  # noqa: E402
from tessera_cli.dialects import dialects  # noqa: E402

MODEL = REPO / "tests" / "fixtures" / "cli_model"
EXAMPLES = REPO / "examples" / "model"

REGION_QUESTION = {"dimensions": ["customers.region"], "measures": ["orders.revenue"], "order": [{"id": "customers.region"}]}

ORDERS = [
    (1, 1, "paid", "10.50", "2024-01-03"),
    (2, 1, "paid", "4.50", "2024-01-20"),
    (3, 2, "refunded", "7.00", "2024-02-02"),
    (4, 3, "paid", "20.00", "2024-02-14"),
    (5, None, "paid", "1.25", "2024-03-01"),
]
CUSTOMERS = [(1, "Ann", "north"), (2, "O'Brien", "south"), (3, "Cy", "north")]
# Revenue per region over ORDERS: the order without a customer is in the NULL group.
REGION_ROWS = [("north", "35.00"), ("south", "7.00"), (None, "1.25")]


def cli_command() -> list[str]:
    if os.environ.get("TESSERA_CLI"):
        return shlex.split(os.environ["TESSERA_CLI"])
    return [sys.executable, "-m", "tessera_cli"]


def cli_env() -> dict[str, str]:
    # The package of python/ and the module the tests import, whatever the working folder.
    return {**os.environ, "PYTHONPATH": os.pathsep.join([str(REPO / "python"), str(pathlib.Path(tessera.__file__).parent)])}


def tessera_cli(*args, stdin: str = "", cwd=None) -> subprocess.CompletedProcess:
    done = subprocess.run(
        [*cli_command(), *map(str, args)], input=stdin, capture_output=True, text=True, env=cli_env(), cwd=cwd,
        timeout=120, check=False,
    )  # fmt: skip
    assert "Traceback" not in done.stderr, done.stderr
    return done


def model_texts(folder: pathlib.Path) -> dict[str, list[str]]:
    """The texts of a model folder by kind, read the way the command line reads them."""
    files = sorted(
        (p for p in folder.rglob("*") if re.search(r"\.(view|topic|motif|query)\.ya?ml$", p.name)),
        key=lambda p: p.relative_to(folder).as_posix(),
    )
    texts: dict[str, list[str]] = {"view": [], "topic": [], "motif": [], "query": []}
    for path in files:
        texts[re.search(r"\.(\w+)\.ya?ml$", path.name).group(1)].append(path.read_text(encoding="utf-8"))
    return texts


def module_compile(folder: pathlib.Path, question, dialect: str = "duckdb"):
    t = model_texts(folder)
    text = question if isinstance(question, str) else json.dumps(question)
    return tessera.compile(t["view"], text, dialect, t["topic"], t["motif"], t["query"])


@pytest.fixture
def model(tmp_path) -> pathlib.Path:
    """A copy of the test model that a test may change."""
    folder = tmp_path / "model"
    shutil.copytree(MODEL, folder)
    return folder


@pytest.fixture(scope="module")
def data(tmp_path_factory) -> pathlib.Path:
    """A folder of Parquet files: DIR/analytics/orders.parquet and DIR/analytics/customers.parquet."""
    folder = tmp_path_factory.mktemp("data")
    (folder / "analytics").mkdir()
    con = duckdb.connect()
    con.execute("CREATE TABLE orders (id INTEGER, customer_id INTEGER, status VARCHAR, amount DECIMAL(10, 2), created_at DATE)")
    con.executemany("INSERT INTO orders VALUES (?, ?, ?, ?, ?)", ORDERS)
    con.execute("CREATE TABLE customers (id INTEGER, name VARCHAR, region VARCHAR)")
    con.executemany("INSERT INTO customers VALUES (?, ?, ?)", CUSTOMERS)
    for table in ("orders", "customers"):
        con.execute(f"COPY {table} TO '{folder / 'analytics' / table}.parquet' (FORMAT parquet)")
    return folder


def write(folder: pathlib.Path, name: str, text: str) -> pathlib.Path:
    path = folder / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text, encoding="utf-8")
    return path


# ---------------------------------------------------------------------------
# validate


def test_validate_reports_what_the_folder_holds():
    done = tessera_cli("validate", "--model", MODEL)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == (
        "OK: 2 views (7 dimensions, 2 measures, 0 segments, 3 entities), 1 topic, 0 motifs, 2 saved queries\n"
    )


def test_validate_the_example_model():
    done = tessera_cli("validate", "--model", EXAMPLES)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("OK: 4 views (")
    assert done.stdout.endswith(", 1 topic, 1 motif, 2 saved queries\n")


def test_validate_prints_warnings_once_and_passes(model):
    write(model, "returns.view.yml", "name: returns\ntable: r\nentities:\n  - {name: refund, type: foreign, key: id}\n"
          "dimensions:\n  - {name: id, type: number, expr: id}\n")  # fmt: skip
    done = tessera_cli("validate", "--model", model)
    assert done.returncode == 0
    assert done.stderr == (
        "Warning: [returns] Foreign entity 'refund' has no matching primary entity in any view — join will not be available\n"
    )
    assert done.stdout.startswith("OK: 3 views")


@pytest.mark.parametrize(
    "name, text, message",
    [
        (
            "broken.view.yml",
            "name: broken\ntable: t\ndimensions:\n  - {name: a, type: string, expr: a\n",
            re.escape("error: Failed to parse view YAML from {model}/broken.view.yml: "),
        ),
        (
            "problems.view.yml",
            "name: problems\ndimensions:\n  - {name: a, type: string, expr: ''}\n",
            re.escape(
                "error: Schema error: [problems] View must have either 'table' or 'sql'\n"
                "[problems] Dimension 'a' has empty expr\n"
            ),
        ),
        (
            "bad.topic.yml",
            "name: bad\nviews: [orders, nowhere]\n",
            re.escape("error: Schema error: [topic:bad] References unknown view: 'nowhere'\n"),
        ),
        (
            "sub/no_outputs.motif.yml",
            "name: no_outputs\n",
            re.escape("error: Schema error: [motif:no_outputs] Custom motif must have at least one 'outputs' entry\n"),
        ),
        (
            "empty.query.yml",
            "name: empty\nfilters: [{member: orders.status, operator: set}]\n",
            re.escape("error: Schema error: [query:empty] Query must have at least one step or inline query fields\n"),
        ),
        (
            # What only a compile used to find: a reference that resolves to nothing.
            "typo.view.yml",
            "name: typo\ntable: t\nmeasures:\n  - {name: amount, type: sum, expr: amount}\n"
            "  - {name: net, type: number, expr: '{{ amont }} - 1'}\n  - {name: ok, type: count}\n",
            re.escape("error: [{model}/typo.view.yml] measure 'typo.net': SQL generation error: unresolved reference "
                      "`{{ amont }}` left in compiled SQL"),
        ),
        (
            "wrong.query.yml",
            "name: wrong\nsteps:\n  - {name: first, query: {measures: [orders.revenu]}}\n",
            re.escape("error: [{model}/wrong.query.yml] saved query 'wrong', step 'first': Query error: Measure "
                      "'revenu' not found in view 'orders'; did you mean 'revenue'?\n"),
        ),
        (
            "again.view.yml",
            "name: orders\ntable: o\n",
            re.escape("error: Schema error: Duplicate view name: 'orders' (in {model}/again.view.yml and "
                      "{model}/facts/orders.view.yml)\n"),
        ),
    ],
)
def test_validate_reports_every_problem(model, name, text, message):
    write(model, name, text)
    done = tessera_cli("validate", "--model", model)
    assert done.returncode == 1
    assert done.stdout == ""
    assert re.match(message.replace(re.escape("{model}"), re.escape(str(model))), done.stderr), done.stderr


def test_files_are_read_recursively_in_sorted_path_order(model):
    # The module names a text by its position: the message names the third view file, b/x.
    write(model, "a/zeta.view.yml", "name: zeta\ntable: z\n")
    write(model, "b/x.view.yml", "name: [\n")
    write(model, "c/y.view.yml", "name: [\n")
    write(model, ".hidden/w.view.yml", "name: [\n")
    done = tessera_cli("validate", "--model", model)
    assert done.returncode == 1
    assert done.stderr.startswith(f"error: Failed to parse view YAML from {model}/b/x.view.yml: ")


def test_catalog_follows_sorted_paths(model):
    write(model, "a/zeta.view.yml", "name: zeta\ntable: z\n")
    done = tessera_cli("catalog", "--model", model, "--json")
    views = [e["name"] for e in json.loads(done.stdout) if e["kind"] == "view"]
    assert views == ["zeta", "customers", "orders"]  # a/, customers.view.yaml, facts/


@pytest.mark.parametrize(
    "setup, message",
    [
        (lambda m: shutil.rmtree(m), "error: model folder not found: {model}\n"),
        (lambda m: [p.unlink() for p in m.rglob("*.view.y*ml")], "error: no view files in {model}: "),
        (lambda m: (m / "latin1.view.yml").write_bytes(b"name: caf\xe9\n"), "error: cannot read {model}/latin1.view.yml: not UTF-8 text (byte 9)\n"),
        (lambda m: (m / "gone.view.yml").symlink_to(m / "nothing"), "error: cannot read {model}/gone.view.yml: it is a broken symbolic link\n"),
        (lambda m: os.mkfifo(m / "pipe.topic.yml"), "error: cannot read {model}/pipe.topic.yml: not a regular file\n"),
    ],
    ids=["missing folder", "no views", "not UTF-8", "broken link", "a pipe"],
)
def test_an_unreadable_model_is_an_error_that_names_it(model, setup, message):
    setup(model)
    for command in (["validate"], ["catalog"], ["query", "-q", "{}"]):
        done = tessera_cli(*command, "--model", model)
        assert done.returncode == 1
        assert done.stderr.startswith(message.format(model=model)), done.stderr


def test_the_model_defaults_to_the_current_folder():
    done = tessera_cli("validate", cwd=MODEL)
    assert done.returncode == 0
    assert done.stdout.startswith("OK: 2 views")


# ---------------------------------------------------------------------------
# catalog


def test_catalog_table_and_json():
    t = model_texts(MODEL)
    entries = tessera.catalog_list(t["view"], t["topic"], t["motif"], t["query"])
    done = tessera_cli("catalog", "--model", MODEL, "--json")
    assert json.loads(done.stdout) == entries

    done = tessera_cli("catalog", "--model", MODEL)
    lines = done.stdout.splitlines()
    assert lines[0].split() == ["kind", "name", "type", "description"]
    name_at, type_at, description_at = (lines[0].index(title) for title in ("name", "type", "description"))
    assert len(lines) == len(entries) + 2
    for entry, line in zip(entries, lines[2:]):
        assert line[:name_at].rstrip() == entry["kind"]
        assert line[name_at:type_at].rstrip() == entry["name"]
        assert line[type_at:description_at].rstrip() == entry.get("member_type", "")
        description = entry.get("description", "")
        assert line[description_at:] == (description if len(description) <= 80 else description[:79] + "…")


def test_catalog_table_cuts_a_long_description_that_json_keeps_whole(model):
    # 4 MiB in one cell: padded to its width, every row of the table would be as long.
    description = "0123456789" * (4 * 1024 * 1024 // 10)
    write(model, "long.view.yml", f"name: long\ntable: t\ndescription: {description}\n")
    done = tessera_cli("catalog", "--model", model)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    description_at = lines[0].index("description")
    (row,) = [line for line in lines if line.split()[:2] == ["view", "long"]]
    assert row[description_at:] == description[:79] + "…"
    assert max(len(line) for line in lines) == description_at + 80

    done = tessera_cli("catalog", "--model", model, "--json")
    (entry,) = [e for e in json.loads(done.stdout) if e["name"] == "long"]
    assert entry["description"] == description


@pytest.mark.parametrize(
    "value, shown",
    [("a" * 80, "a" * 80), ("a" * 81, "a" * 79 + "…"), ("\n" * 41, "\\n" * 39 + "\\…")],
    ids=["80 characters", "81 characters", "escapes count as written"],
)
def test_table_cells_are_cut_at_80_characters(value, shown):
    assert render.table(["value"], [[value]]).splitlines()[2] == shown


# ---------------------------------------------------------------------------
# query: compile


@pytest.mark.parametrize("source", ["-q", "-f", "-f -", "stdin", "--saved"])
def test_every_question_source_compiles_the_same(tmp_path, source):
    question = json.dumps(REGION_QUESTION)
    expected = module_compile(MODEL, REGION_QUESTION)
    path = write(tmp_path, "question.json", question)
    args, stdin = {
        "-q": (["-q", question], ""),
        "-f": (["-f", path], ""),
        "-f -": (["-f", "-"], question),
        "stdin": ([], question),
        "--saved": (["--saved", "revenue_by_region"], ""),
    }[source]
    done = tessera_cli("query", "--model", MODEL, *args, "--format", "json", stdin=stdin)
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == expected


def test_query_text_shows_sql_params_and_columns():
    question = {**REGION_QUESTION, "filters": [{"member": "orders.status", "operator": "equals", "values": ["paid"]}]}
    expected = module_compile(MODEL, question, "postgres")
    done = tessera_cli("query", "--model", MODEL, "-q", json.dumps(question), "--dialect", "postgres")
    assert done.returncode == 0
    assert done.stdout == (
        expected["sql"] + "\n\n"
        '-- params: ["paid"]\n'
        "-- columns:\n"
        "--   customers__region  Dimension  customers.region\n"
        "--   orders__revenue    Measure    orders.revenue\n"
        "-- the query gives no limit: the default limit applies\n"
    )
    done = tessera_cli("query", "--model", MODEL, "-q", json.dumps({**question, "limit": 5}), "--format", "sql")
    assert done.stdout == module_compile(MODEL, {**question, "limit": 5})["sql"] + "\n"


@pytest.mark.parametrize(
    "step, question",
    [
        ("totals", {"measures": ["orders.count"]}),
        ("by_status", {"dimensions": ["orders.status"], "measures": ["orders.count"], "order": [{"id": "orders.status"}]}),
    ],
)
def test_a_step_of_a_saved_query(step, question):
    done = tessera_cli("query", "--model", MODEL, "--saved", "review", "--step", step, "--format", "json")
    assert json.loads(done.stdout) == module_compile(MODEL, question)


def test_saved_queries_read_yaml_as_the_module_does(model):
    # `yes`, `on`, dates and `1_000` are texts to the module (YAML 1.2), `0x10` is sixteen.
    write(model, "typed.query.yml", (
        "name: typed\nmeasures: [orders.count]\nlimit: 0x10\n"
        "filters:\n  - {member: orders.status, operator: equals, values: [yes, on, 2024-01-01, 1_000, '5']}\n"
    ))  # fmt: skip
    done = tessera_cli("query", "--model", model, "--saved", "typed", "--format", "json")
    assert done.returncode == 0, done.stderr
    result = json.loads(done.stdout)
    assert result["params"] == ["yes", "on", "2024-01-01", "1_000", "5"]
    assert result["sql"].endswith("\nLIMIT 16")


def test_saved_queries_that_expand_without_end_are_refused(model):
    aliases = ["a0: &a0 [x, x, x, x, x, x, x, x, x, x]"]
    aliases += [f"a{i}: &a{i} [" + ", ".join([f"*a{i - 1}"] * 10) + "]" for i in range(1, 9)]
    write(model, "bomb.query.yml", "name: bomb\nmeasures: [orders.count]\n" + "\n".join(aliases) + "\n")
    write(model, "deep.query.yml", "name: deep\nmeasures: [orders.count]\nx: " + "[" * 5000 + "]" * 5000 + "\n")
    for name in ("bomb", "deep"):
        done = tessera_cli("query", "--model", model, "--saved", name)
        assert done.returncode == 1
        assert done.stderr.startswith(f"error: Failed to parse query YAML from {model}/"), done.stderr


@pytest.mark.parametrize(
    "args, message",
    [
        (["-q", '{"measures": ["orders.nope"]}'], "error: Query error: Measure 'nope' not found in view 'orders'\n"),
        (["-q", '{"measures": ["orders.count"'], "error: Invalid query JSON: "),
        (["-q", '{"measures": ["orders.count"]}', "--dialect", "nope"], "error: Unknown dialect: nope. Dialects: postgres, postgresql, pg, mysql, bigquery, bq, snowflake, sf, duckdb, duck, "
             "motherduck, gsheets, kestrel, kestrel_managed, clickhouse, ch, databricks, redshift, rs, sqlite, domo, presto, trino\n"),
        (["-f", "/nonexistent/question.json"], "error: cannot read /nonexistent/question.json: No such file or directory\n"),
        (["--saved", "nope"], "error: Saved query 'nope' not found. Saved queries: revenue_by_region, review\n"),
        (["--saved", "reveiw"], "error: Saved query 'reveiw' not found; did you mean 'review'? Saved queries: revenue_by_region, review\n"),
        (["--saved", "review"], "error: saved query 'review' has 2 steps (totals, by_status): choose one with --step\n"),
        (["--saved", "review", "--step", "x"], "error: saved query 'review' has no step 'x' (its steps: totals, by_status)\n"),
    ],
    ids=["unknown member", "bad JSON", "unknown dialect", "missing file", "unknown saved query", "misspelt saved query", "which step",
         "unknown step"],
)
def test_query_errors(args, message):
    done = tessera_cli("query", "--model", MODEL, *args)
    assert (done.returncode, done.stdout) == (1, "")
    assert done.stderr.startswith(message.format(model=MODEL)), done.stderr


@pytest.mark.parametrize(
    "args, message",
    [
        (["-q", "{}", "--saved", "review"], "not allowed with argument"),
        (["-q", "{}", "--data", "x"], "--data goes with --run"),
        (["-q", "{}", "--format", "table"], "--format table goes with --run"),
        (["-q", "{}", "--run", "--format", "sql"], "--format sql does not go with --run"),
        (["-q", "{}", "--run", "--dialect", "bigquery"], "--run compiles for DuckDB: --dialect bigquery does not go with it"),
        (["-q", "{}", "--run", "--data", "x", "--database", "y"], "not allowed with argument"),
        (["-q", "{}", "--step", "totals"], "--step goes with --saved"),
        (["-q", "{}", "--format", "yaml"], "invalid choice: 'yaml'"),
    ],
)
def test_usage_errors_exit_2(args, message):
    done = tessera_cli("query", "--model", MODEL, *args)
    assert done.returncode == 2
    assert message in done.stderr
    assert done.stderr.startswith("usage: tessera query")


@pytest.mark.parametrize("command", [[], ["validate"], ["catalog"], ["query"], ["dialects"]])
def test_every_command_has_help_with_an_example(command):
    done = tessera_cli(*command, "--help")
    assert done.returncode == 0
    assert done.stdout.startswith(f"usage: {' '.join(['tessera', *command])}")
    assert re.search(r"^examples?:\n  tessera ", done.stdout, re.MULTILINE)


def test_no_question_on_a_terminal_is_a_usage_error():
    import pty

    leader, follower = pty.openpty()
    try:
        done = subprocess.run(
            [*cli_command(), "query", "--model", str(MODEL)], stdin=follower, capture_output=True, text=True,
            env=cli_env(),
            timeout=120, check=False,
        )  # fmt: skip
    finally:
        os.close(leader)
        os.close(follower)
    assert done.returncode == 2
    assert "give the question with -q JSON, -f FILE, --saved NAME or on standard input" in done.stderr


def test_no_command_is_a_usage_error():
    done = tessera_cli()
    assert done.returncode == 2
    assert "the following arguments are required: COMMAND" in done.stderr


# ---------------------------------------------------------------------------
# query --run


ROW_COUNT = re.compile(r"^\((\d+) rows?, \d+\.\d{3} s\)$")


def test_run_on_a_folder_of_parquet_files(data):
    question = json.dumps(REGION_QUESTION)
    done = tessera_cli("query", "--model", MODEL, "-q", question, "--run", "--data", data)
    assert done.returncode == 0, done.stderr
    *table, count = done.stdout.splitlines()
    assert table == [
        "customers__region  orders__revenue",
        "-----------------  ---------------",
        "north                           35",
        "south                            7",
        "NULL                          1.25",
    ]
    assert ROW_COUNT.match(count).group(1) == "3"

    done = tessera_cli("query", "--model", MODEL, "-q", question, "--run", "--data", data, "--format", "csv")
    assert done.stdout == "customers__region,orders__revenue\nnorth,35\nsouth,7\n,1.25\n"
    done = tessera_cli("query", "--model", MODEL, "--saved", "revenue_by_region", "--run", "--data", data,
                       "--format", "json")  # fmt: skip
    assert json.loads(done.stdout) == [
        {"customers__region": region, "orders__revenue": float(revenue)} for region, revenue in REGION_ROWS
    ]


def test_run_binds_the_params(data):
    # A value with a quote reaches the database as a bound value, never as SQL text.
    question = {
        "dimensions": ["customers.name"],
        "measures": ["orders.count"],
        "filters": [{"member": "customers.name", "operator": "equals", "values": ["O'Brien"]}],
    }
    done = tessera_cli("query", "--model", MODEL, "-q", json.dumps(question), "--run", "--data", data, "--format", "csv")
    assert done.returncode == 0, done.stderr
    assert done.stdout == "customers__name,orders__count\nO'Brien,1\n"


def test_run_on_a_duckdb_database(tmp_path):
    path = tmp_path / "shop.duckdb"
    con = duckdb.connect(str(path))
    con.execute("CREATE SCHEMA analytics")
    con.execute("CREATE TABLE analytics.orders (id INTEGER, customer_id INTEGER, status VARCHAR, amount DOUBLE, created_at DATE)")
    con.executemany("INSERT INTO analytics.orders VALUES (?, ?, ?, ?, ?)", ORDERS)
    con.close()
    question = {"dimensions": ["orders.status"], "measures": ["orders.count"], "order": [{"id": "orders.status"}]}
    done = tessera_cli("query", "--model", MODEL, "-q", json.dumps(question), "--run", "--database", path, "--format", "csv")
    assert done.returncode == 0, done.stderr
    assert done.stdout == "orders__status,orders__count\npaid,4\nrefunded,1\n"
    assert path.stat().st_size > 0


# Table names that quoting must keep as names: quotes, dots, spaces and a semicolon.
ODD_NAMES = ['we"ird', "it's", "a.b", "x; DROP TABLE t", "späce d"]


@pytest.mark.parametrize("schema", ODD_NAMES)
def test_data_file_paths_are_quoted_as_names(tmp_path, schema):
    data = tmp_path / "data"
    (data / schema).mkdir(parents=True)
    csv_name = "orders.csv"
    (data / schema / csv_name).write_text("id,status\n1,paid\n2,paid\n3,open\n", encoding="utf-8")
    model = tmp_path / "model"
    quoted = '"' + schema.replace('"', '""') + '".orders'
    write(model, "orders.view.yml", (
        "name: orders\n"
        f"table: {json.dumps(quoted)}\n"
        "dimensions:\n  - {name: status, type: string, expr: status}\n"
        "measures:\n  - {name: count, type: count}\n"
    ))  # fmt: skip
    question = {"dimensions": ["orders.status"], "measures": ["orders.count"], "order": [{"id": "orders.status"}]}
    done = tessera_cli("query", "--model", model, "-q", json.dumps(question), "--run", "--data", data, "--format", "csv")
    assert done.returncode == 0, done.stderr
    assert done.stdout == "orders__status,orders__count\nopen,1\npaid,2\n"


def test_data_setup_statements_quote_names_and_paths(tmp_path):
    path = tmp_path / "it's" / 'we"ird.parquet'
    [(_, statements)] = runner.data_setup_sql([runner.DataFile(path, ("it's", 'we"ird'), "read_parquet")])
    assert statements == [
        "CREATE SCHEMA IF NOT EXISTS \"it's\"",
        f"CREATE VIEW \"it's\".\"we\"\"ird\" AS SELECT * FROM read_parquet('{str(path).replace(chr(39), chr(39) * 2)}')",
    ]


def test_three_part_table_names(tmp_path):
    data = tmp_path / "data"
    (data / "wh" / "sales").mkdir(parents=True)
    (data / "wh" / "sales" / "orders.csv").write_text("id\n1\n2\n", encoding="utf-8")
    (data / "top.csv").write_text("id\n1\n", encoding="utf-8")
    model = tmp_path / "model"
    write(model, "o.view.yml", "name: o\ntable: wh.sales.orders\nmeasures:\n  - {name: count, type: count}\n")
    write(model, "t.view.yml", "name: t\ntable: top\nmeasures:\n  - {name: count, type: count}\n")
    for question, expected in [({"measures": ["o.count"]}, "2"), ({"measures": ["t.count"]}, "1")]:
        done = tessera_cli("query", "--model", model, "-q", json.dumps(question), "--run", "--data", data, "--format", "csv")
        assert done.returncode == 0, done.stderr
        assert done.stdout.splitlines()[1] == expected


@pytest.mark.parametrize(
    "files, message",
    [
        ({"analytics/o[1].parquet": None}, "error: cannot read {data}/analytics/o[1].parquet: DuckDB reads any of *?[]{{}} in a path as a pattern\n"),
        ({"analytics/orders.csv": "id\n1\n", "analytics/orders.parquet": None}, "error: {data}/analytics/orders.csv and {data}/analytics/orders.parquet are both the table analytics.orders\n"),
        ({"a/b/c/d.csv": "id\n1\n"}, "error: cannot name a table after {data}/a/b/c/d.csv: "),
        ({"notes.txt": "x"}, "error: no Parquet or CSV files in {data}\n"),
        ({"analytics/orders.parquet": "not parquet"}, "error: cannot read {data}/analytics/orders.parquet as the table analytics.orders: "),
    ],
    ids=["glob characters", "one name twice", "too deep", "no files", "not a parquet file"],
)
def test_data_folder_errors(tmp_path, files, message):
    data = tmp_path / "data"
    for name, text in files.items():
        path = data / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if text is None:
            duckdb.execute(f"COPY (SELECT 1 AS id) TO '{str(path).replace(chr(39), chr(39) * 2)}' (FORMAT parquet)")
        else:
            path.write_text(text, encoding="utf-8")
    done = tessera_cli("query", "--model", MODEL, "-q", '{"measures": ["orders.count"]}', "--run", "--data", data)
    assert (done.returncode, done.stdout) == (1, "")
    assert done.stderr.startswith(message.format(data=data)), done.stderr


@pytest.mark.parametrize(
    "target, message",
    [
        (["--data", "/nonexistent/data"], "error: data folder not found: /nonexistent/data\n"),
        (["--database", "/nonexistent/shop.duckdb"], "error: database file not found: /nonexistent/shop.duckdb\n"),
        ([], 'error: the statement failed on DuckDB: Catalog Error: Table with name "analytics.orders" does not exist'),
    ],
    ids=["missing data folder", "missing database", "failing statement"],
)
def test_run_errors(target, message):
    done = tessera_cli("query", "--model", MODEL, "-q", '{"measures": ["orders.count"]}', "--run", *target)
    assert (done.returncode, done.stdout) == (1, "")
    assert done.stderr.startswith(message), done.stderr


# ---------------------------------------------------------------------------
# query --run --dsn


@pytest.fixture
def postgres_dsn(postgres_connect_args):
    """A connection URL of the test server, with the analytics tables loaded in a schema of their own."""
    import psycopg

    with psycopg.connect(**postgres_connect_args, autocommit=True) as con:
        con.execute("DROP SCHEMA IF EXISTS analytics CASCADE")
        con.execute("CREATE SCHEMA analytics")
        con.execute("CREATE TABLE analytics.orders (id INTEGER, customer_id INTEGER, status TEXT, amount NUMERIC(10, 2), created_at DATE)")
        con.execute("CREATE TABLE analytics.customers (id INTEGER, name TEXT, region TEXT)")
        with con.cursor() as cursor:
            cursor.executemany("INSERT INTO analytics.orders VALUES (%s, %s, %s, %s, %s)", ORDERS)
            cursor.executemany("INSERT INTO analytics.customers VALUES (%s, %s, %s)", CUSTOMERS)
    a = postgres_connect_args
    yield f"postgresql://{a['user']}@/{a['dbname']}?host={a['host']}"
    with psycopg.connect(**postgres_connect_args, autocommit=True) as con:
        con.execute("DROP SCHEMA analytics CASCADE")


def test_run_on_postgresql(postgres_dsn):
    question = {**REGION_QUESTION, "filters": [{"member": "orders.status", "operator": "equals", "values": ["paid"]}]}
    done = tessera_cli("query", "--model", MODEL, "-q", json.dumps(question), "--run", "--dsn", postgres_dsn, "--format", "csv")
    assert done.returncode == 0, done.stderr
    assert done.stdout == "customers__region,orders__revenue\nnorth,35\n,1.25\n"


def test_postgresql_errors_never_show_the_password(postgres_dsn, tmp_path):
    secret = "s3cr%40t"
    with_password = postgres_dsn.replace("postgresql://postgres@", f"postgresql://postgres:{secret}@")
    nowhere = f"postgresql://analyst:{secret}@/shop?host=/nonexistent"
    for dsn, message in [
        (nowhere, "error: cannot connect to user=analyst password=*** dbname=shop host=/nonexistent: "),
        (f"host=/nonexistent user=analyst password={secret} dbname=shop", "error: cannot connect to user=analyst password=*** dbname=shop host=/nonexistent: "),
        (with_password.replace("?", "_x?"), "error: cannot connect to user=postgres password=*** dbname=postgres_x host="),
    ]:
        done = tessera_cli("query", "--model", MODEL, "-q", '{"measures": ["orders.count"]}', "--run", "--dsn", dsn)
        assert done.returncode == 1
        assert done.stderr.startswith(message), done.stderr
        assert secret not in done.stderr and "s3cr@t" not in done.stderr
    # A statement that fails on the server: the view names a table that does not exist.
    write(tmp_path, "gone.view.yml", "name: gone\ntable: no_such_schema.gone\nmeasures:\n  - {name: count, type: count}\n")
    done = tessera_cli("query", "--model", tmp_path, "-q", '{"measures": ["gone.count"]}', "--run", "--dsn", with_password)
    assert done.returncode == 1
    assert done.stderr.startswith('error: the statement failed on PostgreSQL: relation "no_such_schema.gone" does not exist')
    assert secret not in done.stderr


# ---------------------------------------------------------------------------
# dialects


def test_every_listed_dialect_name_is_accepted_by_the_module():
    view = "name: t\ntable: s.t\ndimensions:\n  - {name: a, type: string, expr: a}\nmeasures:\n  - {name: n, type: count}\n"
    question = json.dumps({"dimensions": ["t.a"], "measures": ["t.n"], "filters": [{"member": "t.a", "operator": "equals", "values": ["x"]}]})
    statements = {}
    for warehouse, names in dialects():
        for name in names + [names[0].upper()]:
            statements.setdefault(warehouse, set()).add(tessera.compile([view], question, name)["sql"])
    # The names of one warehouse write one statement.
    assert all(len(sqls) == 1 for sqls in statements.values()), statements
    with pytest.raises(ValueError, match="Unknown dialect: postgres9"):
        tessera.compile([view], question, "postgres9")


def test_dialects_command():
    done = tessera_cli("dialects")
    assert done.returncode == 0
    lines = done.stdout.splitlines()
    assert lines[0].split() == ["name", "writes", "for", "also", "accepted"]
    assert lines[2].split() == ["postgres", "PostgreSQL", "postgresql,", "pg"]
    assert len(lines) == 2 + len(dialects())
    done = tessera_cli("dialects", "--json")
    assert json.loads(done.stdout) == dict(dialects())
