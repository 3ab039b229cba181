"""`tessera serve`: its options, and the start of the server.

Everything a user can get wrong is checked before the socket opens and reported as one line
(`error: ...`, exit status 1): a model folder that does not validate, an engine that cannot be
reached, a port in use, a missing extra. The parser is built without importing the server's
dependencies, so `tessera --help` works without the `serve` extra.
"""

from __future__ import annotations

import argparse
import inspect
import os
import socket
import sys
from typing import Any

from tessera_cli.engines import Target, open_engine
from tessera_cli.errors import CliError, check_utf8
from tessera_cli.model import default_model_folder
from tessera_serve.settings import (
    DEFAULT_HOST,
    DEFAULT_MAX_BODY,
    DEFAULT_PORT,
    DEFAULT_RELOAD_INTERVAL,
    DEFAULT_TIMEOUT,
    SETTINGS_VARIABLE,
    Settings,
)

EXTRA = "pip install 'tessera[serve]'"

EPILOG = """\
examples:
  tessera serve --model examples/model --data warehouse/
  tessera serve --model models/ --dsn postgresql://analyst@db.internal/shop --workers 4
  tessera serve --model models/ --spark sc://spark.internal:15002
  tessera serve --model models/ --clickhouse chdb:///var/lib/shop
  TESSERA_TOKEN=secret tessera serve --model models/ --host 0.0.0.0 --port 9000

Then open http://127.0.0.1:8080/ for the playground, or ask the API:
  curl -s localhost:8080/v1/catalog
  curl -s localhost:8080/v1/query -H 'Content-Type: application/json' \\
       -d '{"query": {"measures": ["orders.revenue"], "dimensions": ["customers.region"]}}'

With TESSERA_TOKEN set, every /v1 request needs `Authorization: Bearer $TESSERA_TOKEN`.
docs/serve.md describes every endpoint, option and deployment.
"""


def _number(kind: type[int] | type[float], least: float, what: str) -> Any:
    def parse(text: str) -> int | float:
        try:
            value = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"not {what}: {text!r}") from None
        if value < least:
            raise argparse.ArgumentTypeError(f"must be at least {least:g}: {text!r}")
        return value

    return parse


def _positive_float(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not value > 0 or value == float("inf"):
        raise argparse.ArgumentTypeError(f"must be more than 0: {text!r}")
    return value


def add_parser(commands: Any) -> argparse.ArgumentParser:
    serve: argparse.ArgumentParser = commands.add_parser(
        "serve", help="answer questions over HTTP, with a playground page in the browser",
        description="Serve the model over HTTP: an API (/v1/...) for apps, and a playground page at /. "
        "Needs tessera[serve].",
        epilog=EPILOG,
    )  # fmt: skip
    serve.add_argument(
        "--model", metavar="DIR",
        help="the model folder (default: the current folder if it holds model files, else its models/ folder); "
        "re-read when a file changes",
    )  # fmt: skip
    target = serve.add_mutually_exclusive_group()
    target.add_argument("--data", metavar="DIR", help="run statements on DuckDB over a folder of Parquet and CSV files")
    target.add_argument("--database", metavar="FILE", help="run statements on a DuckDB database file, opened read-only")
    target.add_argument("--dsn", metavar="URL", help="run statements on PostgreSQL (needs tessera[postgres])")
    target.add_argument(
        "--spark", metavar="URL", help="run statements on Spark: sc://host:port (Spark Connect) or local (needs tessera[spark])"
    )
    target.add_argument(
        "--clickhouse", metavar="URL",
        help="run statements on ClickHouse: clickhouse://user@host:8123/db, or chdb:///path for chDB embedded "
        "(needs tessera[clickhouse])",
    )  # fmt: skip
    serve.add_argument("--host", default=DEFAULT_HOST, help=f"the address to listen on (default: {DEFAULT_HOST})")
    serve.add_argument(
        "--port", type=_number(int, 0, "a port number"), default=DEFAULT_PORT,
        help=f"the port (default: {DEFAULT_PORT}; 0 picks a free one, printed at the start)",
    )  # fmt: skip
    serve.add_argument(
        "--workers", type=_number(int, 1, "a whole number"), default=1, metavar="N",
        help="worker processes (default: 1); each compiles on its own core",
    )  # fmt: skip
    serve.add_argument(
        "--timeout", type=_positive_float, default=DEFAULT_TIMEOUT, metavar="SECONDS",
        help=f"cancel a statement on the engine after SECONDS (default: {DEFAULT_TIMEOUT:g})",
    )  # fmt: skip
    serve.add_argument(
        "--max-body", type=_number(int, 1, "a number of bytes"), default=DEFAULT_MAX_BODY, metavar="BYTES",
        help=f"the largest request body taken (default: {DEFAULT_MAX_BODY})",
    )  # fmt: skip
    serve.add_argument(
        "--cors-origin", action="append", default=[], metavar="ORIGIN",
        help="let pages of ORIGIN (https://app.example.com) call the API from a browser; repeat for more (default: none)",
    )  # fmt: skip
    serve.add_argument(
        "--reload-interval", type=_positive_float, default=DEFAULT_RELOAD_INTERVAL, metavar="SECONDS",
        help=f"how often the model folder is looked at for changes (default: {DEFAULT_RELOAD_INTERVAL:g})",
    )  # fmt: skip
    return serve


def settings_of(args: argparse.Namespace) -> Settings:
    for option in ("model", "host", "cors_origin"):
        value = getattr(args, option, None)
        for text in value if isinstance(value, list) else [value]:
            if text is not None:
                check_utf8(f"--{option.replace('_', '-')}", text)
    target = Target.of(args)
    target.check()
    return Settings(
        model=args.model if args.model is not None else default_model_folder(),
        target=target,
        host=args.host,
        port=args.port,
        workers=args.workers,
        timeout=args.timeout,
        max_body=args.max_body,
        cors_origins=tuple(args.cors_origin),
        reload_interval=args.reload_interval,
    )


def _listen(host: str, port: int, shared: bool = False) -> socket.socket:
    try:
        infos = socket.getaddrinfo(host, port, type=socket.SOCK_STREAM, flags=socket.AI_PASSIVE)
    except socket.gaierror as error:
        raise CliError(f"cannot listen on {host}: {error.strerror}") from None
    family, kind, proto, _, address = infos[0]
    sock = socket.socket(family, kind, proto)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        sock.bind(address)
        if shared:
            # Set after the bind, so that a port another server holds is still refused, and
            # before listening, so that the workers' own sockets may join it (WorkerSocket).
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        sock.listen(2048)
    except OSError as error:
        sock.close()
        raise CliError(f"cannot listen on {host} port {port}: {error.strerror}") from None
    sock.set_inheritable(True)
    return sock


# Linux spreads the connections to a port over the sockets listening on it with SO_REUSEPORT.
OWN_SOCKETS = sys.platform.startswith("linux") and hasattr(socket, "SO_REUSEPORT")


def _own_socket(shared: socket.socket) -> socket.socket:
    """In a worker: a socket of its own on the address of the shared one (bound; uvicorn listens)."""
    own = socket.socket(shared.family, socket.SOCK_STREAM)
    try:
        own.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        own.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        own.bind(shared.getsockname())
    except OSError:
        own.close()
        return shared.dup()  # the worker then takes connections from the shared socket only
    return own


class WorkerSocket:
    """Stands in the list of sockets uvicorn hands to each worker process, and becomes a socket of
    that worker's own when it is unpickled there. With one shared socket, whichever worker wakes
    first takes a burst of new connections, and a client that keeps its connections open (a
    proxy's pool, a load test) may end up on one worker with the others idle; sockets of their
    own get the kernel's even spread. The shared socket stays in the list: it is what listens from
    the start, and it gets its share of the connections too."""

    def __init__(self, shared: socket.socket) -> None:
        self.shared = shared

    def __reduce__(self) -> tuple[Any, ...]:
        return (_own_socket, (self.shared,))


def _url(sock: socket.socket) -> str:
    host, port = sock.getsockname()[:2]
    shown = f"[{host}]" if ":" in host else host
    return f"http://{shown}:{port}"


def run(args: argparse.Namespace, parser: argparse.ArgumentParser) -> int:
    try:
        import starlette  # noqa: F401
        import uvicorn
    except ImportError:
        raise CliError(f"tessera serve needs its extra: {EXTRA}") from None
    from uvicorn.supervisors import Multiprocess

    from tessera_serve import log
    from tessera_serve.app import create_app
    from tessera_serve.model_state import ModelError, StderrCapture, load_version
    from tessera_cli.spark import is_local

    settings = settings_of(args)
    if settings.workers > 1 and settings.target.spark is not None and is_local(settings.target.spark):
        parser.error("--spark local runs Spark inside the server process: it takes --workers 1 (a Spark Connect URL takes more)")
    # The model and the engine are checked before the socket opens: a mistake is one line.
    try:
        version = load_version(settings.model, StderrCapture())
    except ModelError as error:
        raise CliError(str(error)) from None
    engine = open_engine(settings.target)
    sock = _listen(settings.host, settings.port, shared=settings.workers > 1 and OWN_SOCKETS)
    options: dict[str, Any] = {
        "log_config": log.uvicorn_log_config(), "access_log": False, "server_header": False,
        "timeout_graceful_shutdown": 5, "lifespan": "on",
    }  # fmt: skip
    log.emit(
        "listening", url=_url(sock), workers=settings.workers, model=settings.model, model_version=version.version,
        engine=engine.description, token=os.environ.get("TESSERA_TOKEN", "") != "", cors=list(settings.cors_origins),
    )  # fmt: skip
    try:
        if settings.workers == 1:
            config = uvicorn.Config(create_app(settings, engine), **options)
            uvicorn.Server(config).run(sockets=[sock])
        else:
            # Each worker opens its own engine; this one was only a check.
            engine.close()
            os.environ[SETTINGS_VARIABLE] = settings.to_json()
            config = uvicorn.Config(
                "tessera_serve.app:create_app_from_environment", factory=True, workers=settings.workers, **options
            )
            sockets: list[Any] = [sock, WorkerSocket(sock)] if OWN_SOCKETS else [sock]
            # uvicorn's supervisor took the function each worker runs until 0.55; it knows it itself since.
            supervisor: Any = Multiprocess
            if "target" in inspect.signature(Multiprocess).parameters:
                supervisor(config, target=uvicorn.Server(config).run, sockets=sockets).run()
            else:
                supervisor(config, sockets=sockets).run()
    finally:
        if settings.workers == 1:
            engine.close()
        sock.close()
        log.emit("stopped")
    return 0
