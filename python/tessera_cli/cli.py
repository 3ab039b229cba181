"""The `tessera` command: argument parsing and the five commands.

Every failure ends as one message on standard error and exit status 1; argparse reports usage
errors with status 2. No traceback is printed for anything the user can cause.
"""

from __future__ import annotations

import argparse
import contextlib
import importlib.metadata
import json
import os
import pathlib
import sys
import tempfile
import tomllib
from collections.abc import Callable, Iterator, Sequence
from typing import TYPE_CHECKING, BinaryIO

import tessera
from tessera_cli import engines, output, render, runner
from tessera_cli.dialects import dialects, warehouse_of
from tessera_cli.errors import CliError, check_utf8
from tessera_cli.model import Model, default_model_folder, load_model
from tessera_cli.saved import saved_query_json
from tessera_serve import command as serve_command

if TYPE_CHECKING:
    from tessera import CompileResult, Explanation

PROG = "tessera"
# The most a question may hold: a question is a few lines of JSON, and a file or pipe without
# end (`-f /dev/zero`) must not be read into memory.
QUESTION_LIMIT = 16 * 1024 * 1024
# The limit the module applies to a query that gives none.
DEFAULT_LIMIT = 10_000

MAIN_EPILOG = """\
examples:
  tessera validate --model examples/model
  tessera catalog --model examples/model
  tessera query --model examples/model -q '{"measures": ["orders.revenue"], "dimensions": ["orders.status"]}'
  tessera query --model examples/model -f question.json --run --data warehouse/

Run `tessera COMMAND --help` for the options of a command.
"""

VALIDATE_EPILOG = """\
example:
  tessera validate --model examples/model

Prints the model's warnings, then "OK: ..." with what the folder holds, or every problem
found (exit status 1).
"""

CATALOG_EPILOG = """\
examples:
  tessera catalog --model examples/model
  tessera catalog --model examples/model --json | jq '.[] | select(.kind == "measure") | .name'
"""

QUERY_EPILOG = """\
examples:
  tessera query -q '{"measures": ["orders.revenue"], "dimensions": ["customers.region"]}'
  tessera query -f question.json --dialect bigquery
  echo '{"measures": ["orders.count"]}' | tessera query --format json
  tessera query --saved monthly_revenue --run --data warehouse/
  tessera query -f question.json --run --database shop.duckdb --format csv
  tessera query -f question.json --run --data warehouse/ --limit 100000 --output rows.parquet
  tessera query -f question.json --run --dsn postgresql://analyst@db.internal/shop

With --data DIR every Parquet or CSV file under DIR is a table named by its path:
DIR/analytics/orders.parquet is analytics.orders, DIR/orders.csv is orders.
"""

DIALECTS_EPILOG = """\
example:
  tessera dialects
"""

TABLES_EPILOG = """\
example:
  tessera tables --data warehouse/
"""


def version() -> str:
    """The installed package's version; in the source tree, the one pyproject.toml gives."""
    try:
        return importlib.metadata.version("tessera")
    except importlib.metadata.PackageNotFoundError:
        pyproject = pathlib.Path(__file__).resolve().parents[2] / "pyproject.toml"
        with open(pyproject, "rb") as handle:
            found: str = tomllib.load(handle)["project"]["version"]
        return found


def _positive(kind: type[int] | type[float]) -> Callable[[str], int | float]:
    def parse(text: str) -> int | float:
        try:
            value = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
        if not value > 0:
            raise argparse.ArgumentTypeError(f"must be more than 0: {text!r}")
        return value

    return parse


class _Parser(argparse.ArgumentParser):
    """An argument parser whose help keeps the examples' line breaks."""

    def __init__(self, **kwargs: object) -> None:
        kwargs.setdefault("formatter_class", argparse.RawDescriptionHelpFormatter)
        super().__init__(**kwargs)  # type: ignore[arg-type]


def build_parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog=PROG,
        description="Validate a tessera model folder, list what it offers, compile questions to SQL and run them.",
        epilog=MAIN_EPILOG,
    )
    parser.add_argument("--version", action="version", version=f"{PROG} {version()}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=_Parser)
    commands.required = True

    def with_model(sub: argparse.ArgumentParser) -> None:
        sub.add_argument(
            "--model",
            metavar="DIR",
            help="the model folder: *.view.yml, *.topic.yml, *.motif.yml and *.query.yml files, "
            "read recursively (default: the current folder if it holds model files, else its models/ folder)",
        )
        sub.add_argument("--quiet", action="store_true", help="print no warnings or notes")

    validate = commands.add_parser(
        "validate", help="check the model folder", description="Check every file of the model folder.",
        epilog=VALIDATE_EPILOG,
    )  # fmt: skip
    with_model(validate)

    catalog = commands.add_parser(
        "catalog", help="list the views, members, topics, motifs and saved queries",
        description="List every object of the model: kind, name, type and description.", epilog=CATALOG_EPILOG,
    )  # fmt: skip
    with_model(catalog)
    catalog.add_argument("--json", action="store_true", help="print the catalog entries as JSON")

    query = commands.add_parser(
        "query", help="compile a question to SQL, and run it with --run",
        description="Compile a JSON question against the model to one SQL statement; with --run, run it and "
        "print the rows.",
        epilog=QUERY_EPILOG,
    )  # fmt: skip
    with_model(query)
    source = query.add_mutually_exclusive_group()
    source.add_argument("-q", "--query", metavar="JSON", help="the question as JSON text")
    source.add_argument("-f", "--file", metavar="FILE", help="a file holding the question as JSON ('-' for standard input)")
    source.add_argument("--saved", metavar="NAME", help="a saved query of the model folder")
    query.add_argument("--step", metavar="STEP", help="the step of a saved query that has several")
    query.add_argument(
        "--dialect", metavar="D",
        help="the SQL dialect (default: duckdb; postgres with --dsn); `tessera dialects` lists them",
    )  # fmt: skip
    query.add_argument(
        "--format", choices=["text", "sql", "json", "table", "csv"],
        help="text (default), sql or json; with --run: table (default), csv or json",
    )  # fmt: skip
    query.add_argument(
        "--limit", metavar="N", type=_positive(int),
        help=f"at most N rows (replaces the question's limit; without either, {DEFAULT_LIMIT:,})",
    )  # fmt: skip
    query.add_argument("--run", action="store_true", help="run the statement and print its rows")
    query.add_argument(
        "--explain", action="store_true",
        help="also print how the question is answered: the route, each fact's joins and the bridges they cross "
        "(on standard error with --run)",
    )  # fmt: skip
    query.add_argument(
        "--output", metavar="FILE",
        help="with --run: write the rows to FILE, as CSV, JSON or Parquet by its extension (.csv, .json, .parquet)",
    )  # fmt: skip
    query.add_argument(
        "--timeout", metavar="SECONDS", type=_positive(float),
        help="with --run: cancel the statement on the database after SECONDS",
    )  # fmt: skip
    target = query.add_mutually_exclusive_group()
    target.add_argument("--database", metavar="FILE", help="with --run: a DuckDB database file, opened read-only")
    target.add_argument(
        "--data", metavar="DIR", help="with --run: a folder of Parquet and CSV files, each a table named by its path"
    )
    target.add_argument(
        "--dsn", metavar="URL", help="with --run: a PostgreSQL connection string (needs tessera[postgres])"
    )
    target.add_argument("--spark", metavar="URL", help="with --run: Spark, sc://host:port or local (needs tessera[spark])")
    target.add_argument(
        "--clickhouse", metavar="URL", help="with --run: ClickHouse, a server URL or chdb:///path (needs tessera[clickhouse])"
    )

    dialects = commands.add_parser(
        "dialects", help="list the accepted dialect names", description="List the dialect names --dialect accepts.",
        epilog=DIALECTS_EPILOG,
    )  # fmt: skip
    dialects.add_argument("--json", action="store_true", help="print the names as JSON")

    tables = commands.add_parser(
        "tables", help="list the tables a data folder gives --run --data",
        description="List the tables of a folder of Parquet and CSV files, each named by its path.",
        epilog=TABLES_EPILOG,
    )  # fmt: skip
    tables.add_argument("--data", metavar="DIR", required=True, help="a folder of Parquet and CSV files")
    serve_command.add_parser(commands)
    for name, sub in commands.choices.items():
        sub.set_defaults(run_command=COMMANDS[name], command_parser=sub)
    return parser


# ---------------------------------------------------------------------------
# Calls into the module, with file paths in place of source labels.


def _module_error(model: Model, error: ValueError) -> CliError:
    return CliError(model.explain(str(error)))


def _catalog(model: Model, quiet: bool) -> list[tessera.CatalogEntry]:
    try:
        with _module_warnings(model, quiet):
            return tessera.catalog_list(
                model.texts("view"), model.texts("topic"), model.texts("motif"), model.texts("query")
            )
    except ValueError as error:
        raise _module_error(model, error) from None


def _compile(model: Model, query_json: str, dialect: str, quiet: bool) -> CompileResult:
    try:
        with _module_warnings(model, quiet):
            return tessera.compile(
                model.texts("view"), query_json, dialect, model.texts("topic"), model.texts("motif"), model.texts("query")
            )
    except ValueError as error:
        raise _module_error(model, error) from None


def _explained(model: Model, query_json: str, dialect: str, quiet: bool) -> tuple[CompileResult, Explanation]:
    """The compiled question and how it is answered, from one reading of the model."""
    try:
        with _module_warnings(model, quiet):
            prepared = tessera.Model(model.texts("view"), model.texts("topic"), model.texts("motif"), model.texts("query"))
            return prepared.compile(query_json, dialect), prepared.explain(query_json, dialect)
    except ValueError as error:
        raise _module_error(model, error) from None


def _load(args: argparse.Namespace) -> Model:
    return load_model(args.model if args.model is not None else default_model_folder())


@contextlib.contextmanager
def _module_warnings(model: Model, quiet: bool) -> Iterator[None]:
    """The module writes its warnings to the descriptor of standard error: they are caught there
    and shown after the call with file paths in place of source labels (or not at all, quiet)."""
    sys.stderr.flush()
    saved = os.dup(2)
    with tempfile.TemporaryFile() as caught:
        try:
            os.dup2(caught.fileno(), 2)
            yield
        finally:
            os.dup2(saved, 2)
            os.close(saved)
            if not quiet:
                caught.seek(0)
                text = caught.read().decode("utf-8", errors="replace")
                if text:
                    sys.stderr.write(model.explain(text))
                    sys.stderr.flush()


# ---------------------------------------------------------------------------
# Commands


def _plural(count: int, noun: str, plural: str | None = None) -> str:
    return f"{count} {noun if count == 1 else plural or noun + 's'}"


def cmd_validate(args: argparse.Namespace, parser: argparse.ArgumentParser) -> int:
    model = _load(args)
    try:
        with _module_warnings(model, args.quiet):
            tessera.check_model(model.texts("view"), model.texts("topic"), model.texts("motif"), model.texts("query"))
    except ValueError as error:
        raise _module_error(model, error) from None
    entries = _catalog(model, quiet=True)  # its warnings were shown by the check
    members = {kind: sum(1 for e in entries if e["kind"] == kind) for kind in ("dimension", "measure", "segment", "entity")}
    detail = ", ".join(_plural(members[k], k, "entities" if k == "entity" else None) for k in members)
    print(
        f"OK: {_plural(len(model.views), 'view')} ({detail}), {_plural(len(model.topics), 'topic')}, "
        f"{_plural(len(model.motifs), 'motif')}, {_plural(len(model.queries), 'saved query', 'saved queries')}"
    )
    return 0


def cmd_catalog(args: argparse.Namespace, parser: argparse.ArgumentParser) -> int:
    model = _load(args)
    entries = _catalog(model, args.quiet)
    if args.json:
        print(json.dumps(entries, indent=2, ensure_ascii=False))
        return 0
    rows = [(e["kind"], e["name"], e.get("member_type", ""), e.get("description", "")) for e in entries]
    print(render.table(["kind", "name", "type", "description"], rows))
    return 0


def cmd_dialects(args: argparse.Namespace, parser: argparse.ArgumentParser) -> int:
    if args.json:
        print(json.dumps(dict(dialects()), indent=2))
        return 0
    rows = [(names[0], warehouse, ", ".join(names[1:])) for warehouse, names in dialects()]
    print(render.table(["name", "writes for", "also accepted"], rows))
    return 0


def cmd_tables(args: argparse.Namespace, parser: argparse.ArgumentParser) -> int:
    files = runner.data_files(args.data)
    print(render.table(["table", "file"], [(".".join(f.name), str(f.path)) for f in files]))
    return 0


def _read_question(handle: BinaryIO, where: str) -> str:
    data = handle.read(QUESTION_LIMIT + 1)
    if len(data) > QUESTION_LIMIT:
        raise CliError(f"cannot read {where}: a question holds at most {QUESTION_LIMIT // 1024 // 1024} MiB")
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise CliError(f"cannot read {where}: not UTF-8 text (byte {error.start})") from None


def _question(args: argparse.Namespace, parser: argparse.ArgumentParser, model: Model) -> str:
    if args.query is not None:
        text: str = args.query
        return text
    if args.file is not None:
        if args.file == "-":
            return _read_question(sys.stdin.buffer, "standard input")
        try:
            with open(args.file, "rb") as handle:
                return _read_question(handle, args.file)
        except OSError as error:
            raise CliError(f"cannot read {args.file}: {error.strerror}") from None
    if args.saved is not None:
        return _saved_question(model, args.saved, args.step)
    if sys.stdin is None or sys.stdin.isatty():
        parser.error("give the question with -q JSON, -f FILE, --saved NAME or on standard input")
    return _read_question(sys.stdin.buffer, "standard input")


def _saved_question(model: Model, name: str, step: str | None) -> str:
    try:
        with _module_warnings(model, quiet=True):
            return saved_query_json(model.texts("query"), name, step)
    except ValueError as error:
        raise _module_error(model, error) from None


def _dialect_for(args: argparse.Namespace, parser: argparse.ArgumentParser) -> str:
    """The dialect to compile for, after the checks of options that do not go together."""
    if args.step is not None and args.saved is None:
        parser.error("--step goes with --saved")
    if not args.run:
        for option in ("database", "data", "dsn", "spark", "clickhouse", "output", "timeout"):
            if getattr(args, option) is not None:
                parser.error(f"--{option} goes with --run")
        if args.format in ("table", "csv"):
            parser.error(f"--format {args.format} goes with --run (without it: text, sql or json)")
        dialect: str = args.dialect or "duckdb"
        return dialect
    if args.format in ("text", "sql"):
        parser.error(f"--format {args.format} does not go with --run (with it: table, csv or json)")
    if args.output is not None:
        if output.format_of(args.output) is None:
            parser.error(f"--output {args.output}: the file name ends in .csv, .json or .parquet")
        if args.format is not None:
            parser.error("--output writes the format its extension names: --format does not go with it")
    engine = engines.Target.of(args).dialect
    if args.dialect is not None and warehouse_of(args.dialect) != warehouse_of(engine):
        parser.error(f"--run compiles for {warehouse_of(engine)}: --dialect {args.dialect} does not go with it")
    return engine


def _with_limit(question: str, limit: int) -> str:
    """The question with its limit replaced. A text that is not a plain JSON object is left for
    the module to report on, as are duplicate fields (which a reading here would hide)."""

    def unique(pairs: list[tuple[str, object]]) -> dict[str, object]:
        if len({key for key, _ in pairs}) != len(pairs):
            raise ValueError("duplicate field")
        return dict(pairs)

    try:
        request = json.loads(question, object_pairs_hook=unique)
    except (ValueError, RecursionError):
        return question
    if not isinstance(request, dict):
        return question
    return json.dumps({**request, "limit": limit}, ensure_ascii=False)


def _note_cut(result: CompileResult, count: int, args: argparse.Namespace) -> None:
    if result["default_limit_applied"] and count >= DEFAULT_LIMIT and not args.quiet:
        print(
            f"note: the rows stop at the default limit of {DEFAULT_LIMIT:,}; --limit N gives more", file=sys.stderr
        )


def cmd_query(args: argparse.Namespace, parser: argparse.ArgumentParser) -> int:
    dialect = _dialect_for(args, parser)
    for option in ("query", "saved", "step", "dialect", "dsn"):
        if getattr(args, option) is not None:
            check_utf8(f"--{option}", getattr(args, option))
    model = _load(args)
    question = _question(args, parser, model)
    if args.limit is not None:
        question = _with_limit(question, args.limit)
    if args.explain:
        result, explanation = _explained(model, question, dialect, args.quiet)
        print(render.explanation_text(explanation) + "\n", file=sys.stderr if args.run else sys.stdout)
    else:
        result = _compile(model, question, dialect, args.quiet)
    if not args.run:
        if args.format == "json":
            print(json.dumps(result, indent=2, ensure_ascii=False))
        elif args.format == "sql":
            print(result["sql"])
        else:
            print(render.compiled_text(result))
        return 0
    shape = args.format or "table"
    progress = sys.stderr if sys.stderr.isatty() and not args.quiet else None
    rows = engines.run_once(engines.Target.of(args), result["sql"], result["params"], timeout=args.timeout, progress=progress)
    if args.output is not None:
        output.write(rows, args.output)
        print(f"{_plural(len(rows.rows), 'row')} written to {args.output} ({rows.seconds:.3f} s)")
    elif shape == "json":
        print(render.rows_json(rows.names, rows.rows))
    elif shape == "csv":
        sys.stdout.write(render.rows_csv(rows.names, rows.rows))
    else:
        print(render.table(rows.names, rows.rows))
        print(render.row_count(len(rows.rows), rows.seconds))
    _note_cut(result, len(rows.rows), args)
    return 0


# ---------------------------------------------------------------------------


COMMANDS: dict[str, Callable[[argparse.Namespace, argparse.ArgumentParser], int]] = {
    "validate": cmd_validate,
    "catalog": cmd_catalog,
    "query": cmd_query,
    "dialects": cmd_dialects,
    "tables": cmd_tables,
    "serve": serve_command.run,
}


def main(argv: Sequence[str] | None = None) -> int:
    args = build_parser().parse_args(argv)
    try:
        status: int = args.run_command(args, args.command_parser)
        return status
    except CliError as error:
        print(f"error: {error.message}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        return 130
    except BrokenPipeError:
        # The reader went away (`tessera catalog | head`): nothing more to say.
        with contextlib.suppress(OSError):
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0
    except BaseException as error:
        # The module's internal-failure class derives from BaseException; anything else goes on.
        if type(error).__module__ != "tessera":
            raise
        print(f"error: internal failure of the tessera module: {error}", file=sys.stderr)
        return 1
