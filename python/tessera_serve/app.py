"""The HTTP application: its routes, the gate every request passes, and the model and engine it
answers from.

Compiling is quick and holds the interpreter lock (the module is stateless and does its work in
one call), so it runs on the event loop; statements run on the engine from worker threads, so a
slow statement never holds up other requests. A process serves one model version at a time;
throughput comes from worker processes (`tessera serve --workers N`).
"""

from __future__ import annotations

import contextlib
import functools
import hmac
import importlib.resources
import json
import math
import os
import pathlib
import threading
import time
from collections.abc import AsyncIterator, Awaitable, Callable
from typing import Any

import anyio
import anyio.to_thread
import tessera
from starlette.applications import Starlette
from starlette.exceptions import HTTPException
from starlette.middleware import Middleware
from starlette.middleware.cors import CORSMiddleware
from starlette.requests import ClientDisconnect, Request
from starlette.responses import FileResponse, PlainTextResponse, Response
from starlette.routing import Mount, Route
from starlette.staticfiles import StaticFiles
from starlette.types import ASGIApp, Message, Receive, Scope, Send

from tessera_cli.engines import Engine, open_engine
from tessera_cli.errors import CliError
from tessera_cli.runner import Rows, StatementTimeout, timeout_message
from tessera_serve import log, openapi, problems, results
from tessera_serve.model_state import ModelHolder, ModelVersion, SavedQueryNotFound, StderrCapture
from tessera_serve.problems import Problem
from tessera_serve.settings import Settings, token_from_environment

STATIC = pathlib.Path(__file__).resolve().parent / "static"
# How long past its timeout a statement's thread is waited for, once the engine was asked to cancel it.
CANCEL_GRACE = 10.0
# Headers of every response: no sniffing, no framing, no referrer; the page loads only its own files.
SECURITY_HEADERS = [
    (b"x-content-type-options", b"nosniff"),
    (b"x-frame-options", b"DENY"),
    (b"referrer-policy", b"no-referrer"),
]
PAGE_POLICY = (
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"
)
# Paths anyone may read: the page and its files, the API's description, health.
OPEN_PREFIXES = ("/static/", "/problems/")
OPEN_PATHS = frozenset({"/", "/openapi.json", "/healthz", "/favicon.ico"})


def plotly_script() -> pathlib.Path | None:
    """plotly.js as the plotly package ships it: the chart library of the page, served from here."""
    try:
        found = importlib.resources.files("plotly") / "package_data" / "plotly.min.js"
    except ModuleNotFoundError:
        return None
    path = pathlib.Path(str(found))
    return path if path.is_file() else None


class Server:
    """What a worker process serves from: its settings, the model holder, the engine."""

    def __init__(self, settings: Settings, engine: Engine | None = None) -> None:
        self.settings = settings
        self.token = token_from_environment()
        self.capture = StderrCapture()
        self.holder = ModelHolder(settings.model, self.capture)
        self.engine = engine
        self._engine_owned = engine is None
        self._running = 0
        self._lock = threading.Lock()

    @property
    def running(self) -> int:
        return self._running

    # -- the model

    def compile(self, question: str, dialect: str) -> tuple[ModelVersion, dict[str, Any], list[str]]:
        version = self.holder.current
        try:
            result, warnings = version.compile(question, dialect, self.capture)
        except ValueError as error:
            raise problems.from_module(str(error)) from None
        except BaseException as error:
            # The module's internal-failure class derives from BaseException; anything else goes on.
            if type(error).__module__ != "tessera":
                raise
            raise Problem("internal-error", f"internal failure of the tessera module: {error}") from None
        return version, dict(result), warnings

    # -- the engine

    def _run_counted(self, sql: str, params: list[str]) -> Rows:
        assert self.engine is not None
        with self._lock:
            self._running += 1
        try:
            return self.engine.run(sql, params, timeout=self.settings.timeout)
        finally:
            with self._lock:
                self._running -= 1

    async def run(self, sql: str, params: list[str]) -> Rows:
        if self.engine is None:
            raise Problem("engine-unavailable", "the engine is not open yet")
        timeout = self.settings.timeout
        call = functools.partial(self._run_counted, sql, list(params))
        try:
            with anyio.move_on_after(timeout + CANCEL_GRACE):
                return await anyio.to_thread.run_sync(call, abandon_on_cancel=True)
        except StatementTimeout as error:
            raise Problem("statement-timeout", error.message) from None
        except CliError as error:
            raise Problem("engine-error", error.message) from None
        except KeyboardInterrupt:
            raise Problem("engine-error", "the statement was interrupted on the engine") from None
        log.emit("statement-abandoned", seconds=timeout + CANCEL_GRACE)
        raise Problem("statement-timeout", timeout_message(timeout) + " (the engine has not confirmed the cancel)")

    async def open(self) -> None:
        if self.engine is None:
            self.engine = await anyio.to_thread.run_sync(open_engine, self.settings.target)

    def close(self) -> None:
        if self.engine is not None and self._engine_owned:
            self.engine.close()
            self.engine = None


# ---------------------------------------------------------------------------
# Reading requests


async def read_body(request: Request, limit: int) -> bytes:
    length = request.headers.get("content-length")
    if length is not None:
        try:
            declared = int(length)
        except ValueError:
            raise Problem("invalid-request", "Content-Length is not a number") from None
        if declared > limit:
            raise Problem("body-too-large", f"the request body has {declared} bytes; the server takes at most {limit}")
    # Read from the server's messages themselves: a body mostly comes in one.
    receive = request.receive
    chunks: list[bytes] = []
    size = 0
    while True:
        message = await receive()
        kind = message["type"]
        if kind == "http.disconnect":
            raise ClientDisconnect()
        if kind != "http.request":
            continue
        chunk = message.get("body", b"")
        size += len(chunk)
        if size > limit:
            raise Problem("body-too-large", f"the request body is larger than the {limit} bytes the server takes")
        chunks.append(chunk)
        if not message.get("more_body", False):
            return chunks[0] if len(chunks) == 1 else b"".join(chunks)


def _unique_pairs(pairs: list[tuple[str, Any]]) -> dict[str, Any]:
    seen: dict[str, Any] = {}
    for key, value in pairs:
        if key in seen:
            raise Problem("invalid-request", f"the request body gives the field '{key}' twice")
        seen[key] = value
    return seen


class _Unbounded(float):
    """A number of the body past a float's range, or NaN: orjson does not write it, so a question
    holding one goes to the module as the standard library writes it (Infinity, NaN), not as null."""


def _number(text: str) -> float:
    value = float(text)
    return value if math.isfinite(value) else _Unbounded(value)


# Made once: every field of every object once, numbers as they were written.
BODY_DECODER = json.JSONDecoder(object_pairs_hook=_unique_pairs, parse_float=_number, parse_constant=_Unbounded)


async def read_object(request: Request, server: Server, fields: tuple[str, ...]) -> dict[str, Any]:
    """The request body as a JSON object with only the given fields; {} for an empty body."""
    body = await read_body(request, server.settings.max_body)
    if not body.strip():
        return {}
    media = request.headers.get("content-type", "").split(";")[0].strip().lower()
    if media != "application/json" and not media.endswith("+json"):
        shown = media or "none"
        raise Problem("unsupported-media-type", f"the request body is JSON: Content-Type: application/json (not {shown})")
    try:
        value = BODY_DECODER.decode(body.decode("utf-8"))
    except UnicodeDecodeError as error:
        raise Problem("invalid-request", f"the request body is not UTF-8 text (byte {error.start})") from None
    except json.JSONDecodeError as error:
        raise Problem(
            "invalid-request", f"the request body is not JSON: {error.msg} at line {error.lineno} column {error.colno}"
        ) from None
    except RecursionError:
        raise Problem("invalid-request", "the request body nests too deeply") from None
    if not isinstance(value, dict):
        raise Problem("invalid-request", f"the request body is a JSON object with the fields {', '.join(fields)}")
    unknown = [key for key in value if key not in fields]
    if unknown:
        raise Problem("invalid-request", f"unknown field '{unknown[0]}' in the request body (fields: {', '.join(fields)})")
    return value


def question_text(body: dict[str, Any]) -> str:
    if "query" not in body:
        raise Problem("invalid-request", 'the request names no question: {"query": {"measures": [...], ...}}')
    value = body["query"]
    if isinstance(value, str):
        return value
    if isinstance(value, dict):
        return results.json_dumps(value, allow_nan=True).decode("utf-8")
    raise Problem("invalid-request", '"query" is the question: a JSON object, or its JSON text')


def optional_text(body: dict[str, Any], field: str) -> str | None:
    value = body.get(field)
    if value is None or isinstance(value, str):
        return value
    raise Problem("invalid-request", f'"{field}" is a text')


def with_limit(question: str, limit: Any) -> str:
    """The question with its limit replaced (a question that is no JSON object is left to the module)."""
    if limit is None:
        return question
    if isinstance(limit, bool) or not isinstance(limit, int) or limit < 1:
        raise Problem("invalid-request", '"limit" is a whole number of rows, 1 or more')
    try:
        request = json.loads(question)
    except (ValueError, RecursionError):
        return question
    if not isinstance(request, dict):
        return question
    return json.dumps({**request, "limit": limit}, ensure_ascii=False)


# ---------------------------------------------------------------------------
# Responses


def json_response(value: Any, status: int = 200, headers: dict[str, str] | None = None) -> Response:
    return Response(results.json_dumps(value), status_code=status, media_type="application/json", headers=headers)


def problem_response(problem: Problem, path: str) -> Response:
    headers = dict(problem.headers)
    headers["cache-control"] = "no-store"
    return Response(problem.body(path), status_code=problem.status, media_type=problems.MEDIA_TYPE, headers=headers)


def _note(request: Request, **fields: Any) -> None:
    """Fields for the request's log line."""
    note = request.scope.get("tessera.log")
    if isinstance(note, dict):
        note.update(fields)


Handler = Callable[[Request, Server], Awaitable[Response]]


async def answer(handler: Handler, request: Request, server: Server) -> Response:
    """The handler's response, or its problem as a problem document."""
    try:
        return await handler(request, server)
    except Problem as problem:
        _note(request, kind=problem.kind)
        return problem_response(problem, request.url.path)


def endpoint(handler: Handler, server: Server) -> Callable[[Request], Awaitable[Response]]:
    async def handle(request: Request) -> Response:
        return await answer(handler, request, server)

    return handle


# ---------------------------------------------------------------------------
# Endpoints


def _compiled(result: dict[str, Any], dialect: str, warnings: list[str], version: ModelVersion) -> dict[str, Any]:
    body = {
        "sql": result["sql"],
        "params": result["params"],
        "columns": result["columns"],
        "dialect": dialect,
        "default_limit_applied": result["default_limit_applied"],
        "warnings": warnings,
        "model_version": version.version,
    }
    for key, value in result.items():
        body.setdefault(key, value)
    return body


async def catalog(request: Request, server: Server) -> Response:
    version = server.holder.current
    return json_response({"model_version": version.version, "entries": version.catalog})


async def dialects(request: Request, server: Server) -> Response:
    listed = [
        {"name": entry["names"][0], "warehouse": entry["warehouse"], "also": entry["names"][1:]}
        for entry in tessera.dialects()
    ]
    return json_response({"engine": server.settings.target.dialect, "dialects": listed})


async def health(request: Request, server: Server) -> Response:
    holder = server.holder
    engine = server.engine
    body = {
        "status": "ok" if holder.problem is None else "model-error",
        "model": holder.current.summary(),
        "model_error": holder.problem.describe() if holder.problem is not None else None,
        "engine": {"description": engine.description if engine else None, "dialect": server.settings.target.dialect},
        "statements_running": server.running,
        "worker": {"pid": os.getpid()},
    }
    return json_response(body, headers={"cache-control": "no-store"})


async def validate(request: Request, server: Server) -> Response:
    body = await read_object(request, server, ("query", "dialect"))
    if "query" not in body:
        # No question: the model folder as it is now on disk.
        outcome = server.holder.refresh(force=True)
        if outcome is not None:
            _log_model(server, outcome)
        current = server.holder.current
        if server.holder.problem is not None:
            problem = Problem("schema-error", server.holder.problem.message)
            return json_response({"valid": False, "problem": problem.document(), "serving": current.summary()})
        return json_response({"valid": True, "model": current.summary(), "warnings": current.warnings})
    dialect = optional_text(body, "dialect") or server.settings.target.dialect
    question = question_text(body)
    try:
        version, result, warnings = server.compile(question, dialect)
    except Problem as problem:
        if problem.status != 400:
            raise
        _note(request, kind=problem.kind)
        return json_response({"valid": False, "problem": problem.document()})
    return json_response(
        {"valid": True, "columns": result["columns"], "warnings": warnings, "model_version": version.version}
    )


async def sql(request: Request, server: Server) -> Response:
    body = await read_object(request, server, ("query", "dialect", "explain"))
    dialect = optional_text(body, "dialect") or server.settings.target.dialect
    question = question_text(body)
    explain = body.get("explain", False)
    if not isinstance(explain, bool):
        raise Problem("invalid-request", '"explain" is true or false')
    version, result, warnings = server.compile(question, dialect)
    answer = _compiled(result, dialect, warnings, version)
    if explain:
        # A second pass of the module over the texts: asked for, not given by default.
        try:
            answer.update(version.explain(question, dialect, server.capture))
        except ValueError as error:
            raise problems.from_module(str(error)) from None
    return json_response(answer)


async def _answer(request: Request, server: Server, question: str) -> Response:
    shape = results.negotiate(request.headers.get("accept"))
    dialect = server.settings.target.dialect
    version, result, warnings = server.compile(question, dialect)
    rows = await server.run(result["sql"], result["params"])
    _note(request, rows=len(rows.rows), engine_seconds=round(rows.seconds, 6))
    headers = {"tessera-model-version": version.version, "tessera-row-count": str(len(rows.rows))}
    if shape == "csv":
        return Response(results.csv_body(rows), media_type="text/csv; charset=utf-8", headers=headers)
    if shape == "arrow":
        return Response(results.arrow_body(rows), media_type=results.ARROW, headers=headers)
    compiled = result["columns"]
    same = len(compiled) == len(rows.names)
    columns = [
        {"name": name, **({"member": compiled[i]["member"], "kind": compiled[i]["kind"]} if same else {})}
        for i, name in enumerate(rows.names)
    ]
    return json_response(
        {
            "columns": columns,
            "rows": results.json_rows(rows.rows),
            "row_count": len(rows.rows),
            "default_limit_applied": result["default_limit_applied"],
            "seconds": round(rows.seconds, 6),
            "sql": result["sql"],
            "params": result["params"],
            "dialect": dialect,
            "warnings": warnings,
            "model_version": version.version,
        },
        headers=headers,
    )


async def query(request: Request, server: Server) -> Response:
    body = await read_object(request, server, ("query",))
    return await _answer(request, server, question_text(body))


async def saved_query(request: Request, server: Server) -> Response:
    name = request.path_params["name"]
    body = await read_object(request, server, ("step", "limit"))
    step = optional_text(body, "step")
    if step is None:
        step = request.query_params.get("step")
    try:
        question = server.holder.current.saved_question(name, step, server.capture)
    except SavedQueryNotFound:
        known = ", ".join(server.holder.current.saved_queries) or "none"
        raise Problem("saved-query-not-found", f"no saved query named '{name}' (saved queries: {known})") from None
    except CliError as error:
        raise Problem("saved-query-error", error.message) from None
    except ValueError as error:
        raise Problem("saved-query-error", str(error)) from None
    return await _answer(request, server, with_limit(question, body.get("limit")))


async def openapi_document(request: Request, server: Server) -> Response:
    return json_response(openapi.document())


async def problem_page(request: Request, server: Server) -> Response:
    text = problems.kind_page(request.path_params["kind"])
    if text is None:
        raise Problem("not-found", f"no problem kind named '{request.path_params['kind'][:100]}'")
    return PlainTextResponse(text)


async def page(request: Request, server: Server) -> Response:
    return FileResponse(STATIC / "index.html", headers={"content-security-policy": PAGE_POLICY})


async def chart_library(request: Request, server: Server) -> Response:
    path = plotly_script()
    if path is None:
        raise Problem("not-found", "the chart library comes with plotly: pip install 'tessera[serve]'")
    return FileResponse(path, media_type="text/javascript", headers={"cache-control": "public, max-age=86400"})


# ---------------------------------------------------------------------------
# The gate: one log line per request, the bearer token, failures as problem documents.


class Gate:
    """Outermost: security headers on every response, any failure as a problem document
    without a traceback, and one log line per request."""

    def __init__(self, app: ASGIApp) -> None:
        self.app = app

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        if scope["type"] != "http":
            await self.app(scope, receive, send)
            return
        start = time.perf_counter()
        note: dict[str, Any] = {}
        scope["tessera.log"] = note
        state = {"status": 500, "started": False}

        async def send_with_headers(message: Message) -> None:
            if message["type"] == "http.response.start":
                state["status"] = message["status"]
                state["started"] = True
                message["headers"] = list(message.get("headers", [])) + SECURITY_HEADERS
            await send(message)

        try:
            await self.app(scope, receive, send_with_headers)
        except Exception as error:  # noqa: BLE001 - the last line of defence: no traceback leaves
            note["kind"] = "internal-error"
            note["error"] = type(error).__name__
            if not state["started"]:
                problem = Problem("internal-error", "the server failed to answer this request")
                await problem_response(problem, scope.get("path", ""))(scope, receive, send_with_headers)
        finally:
            route = scope.get("route")
            line: dict[str, Any] = {
                "method": scope.get("method"),
                "route": getattr(route, "path", None),
                "status": state["status"],
                "ms": round((time.perf_counter() - start) * 1000, 3),
            }
            if line["route"] is None:
                line["path"] = scope.get("path", "")[:200]
            line.update(note)
            log.emit("request", **line)


class Auth:
    """The bearer token of TESSERA_TOKEN on every /v1 request, compared in constant time."""

    def __init__(self, app: ASGIApp, server: Server) -> None:
        self.app = app
        self.server = server

    def _authorised(self, scope: Scope) -> bool:
        token = self.server.token
        path = scope.get("path", "")
        if token is None or path in OPEN_PATHS or path.startswith(OPEN_PREFIXES):
            return True
        for name, value in scope.get("headers", []):
            if name == b"authorization":
                scheme, _, given = value.partition(b" ")
                if scheme.lower() == b"bearer":
                    return hmac.compare_digest(given.strip(), token.encode("utf-8"))
        return False

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        if scope["type"] != "http" or self._authorised(scope):
            await self.app(scope, receive, send)
            return
        problem = Problem(
            "unauthorized", "this server wants a bearer token (Authorization: Bearer ...)",
            headers={"www-authenticate": 'Bearer realm="tessera"'},
        )  # fmt: skip
        note = scope.get("tessera.log")
        if isinstance(note, dict):
            note["kind"] = problem.kind
        await problem_response(problem, scope.get("path", ""))(scope, receive, send)


class Direct:
    """Innermost: a request for a route of a fixed path, with the method the route takes, is
    answered by calling its handler here. Everything else (paths with parameters, the static
    files, a method a route does not take, no route at all) goes on to Starlette's router, which
    answers as before. The router's layers (its exception handling, the route search, the
    wrapping of each handler) cost about 10 µs a request, most of what compiling a small
    question takes."""

    def __init__(self, app: ASGIApp, server: Server, routes: dict[tuple[str, str], tuple[Route, Handler]]) -> None:
        self.app = app
        self.server = server
        self.routes = routes

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        found = self.routes.get((scope["path"], scope["method"])) if scope["type"] == "http" else None
        if found is None:
            await self.app(scope, receive, send)
            return
        route, handler = found
        scope["route"] = route  # for the log line, as the router sets it
        request = Request(scope, receive, send)
        response = await answer(handler, request, self.server)
        await response(scope, receive, send)


async def http_exception(request: Request, exc: Exception) -> Response:
    assert isinstance(exc, HTTPException)
    if exc.status_code == 405:
        problem = Problem("method-not-allowed", f"{request.method} is not a method of {request.url.path}", headers=exc.headers)
    elif exc.status_code == 404:
        problem = Problem("not-found", f"no endpoint at {request.url.path[:200]}")
    else:
        problem = Problem("invalid-request", str(exc.detail))
        problem.status = exc.status_code
    _note(request, kind=problem.kind)
    return problem_response(problem, request.url.path)


def _log_model(server: Server, outcome: str) -> None:
    holder = server.holder
    if outcome == "reloaded":
        log.emit("model-reloaded", **holder.current.summary(), warnings=holder.current.warnings)
    elif outcome == "failed" and holder.problem is not None:
        log.emit("model-error", detail=holder.problem.message, serving=holder.current.version)


async def _watch(server: Server) -> None:
    """Looks at the model folder every reload interval for as long as the server runs."""
    while True:
        await anyio.sleep(server.settings.reload_interval)
        try:
            outcome = server.holder.refresh()
        except Exception as error:  # noqa: BLE001 - a failed look is logged; the next one may pass
            log.emit("model-error", detail=f"cannot look at the model folder: {type(error).__name__}: {error}")
            continue
        if outcome is not None:
            _log_model(server, outcome)


def create_app(settings: Settings, engine: Engine | None = None) -> Starlette:
    """The application for these settings. The model is read and checked here (a ModelError
    ends the start); the engine, unless given, is opened when the server starts."""
    server = Server(settings, engine)

    @contextlib.asynccontextmanager
    async def lifespan(app: Starlette) -> AsyncIterator[None]:
        await server.open()
        log.emit(
            "worker-ready", model=server.holder.current.summary(), warnings=server.holder.current.warnings,
            engine=server.engine.description if server.engine else None, token=server.token is not None,
        )  # fmt: skip
        async with anyio.create_task_group() as tasks:
            tasks.start_soon(_watch, server)
            try:
                yield
            finally:
                tasks.cancel_scope.cancel()
        await anyio.to_thread.run_sync(server.close)
        log.flush()

    # Routes of a fixed path are also answered without the router (Direct, below).
    direct: dict[tuple[str, str], tuple[Route, Handler]] = {}

    def route(path: str, handler: Handler, method: str) -> Route:
        made = Route(path, endpoint(handler, server), methods=[method])
        if not made.param_convertors:
            direct[(path, method)] = (made, handler)
        return made

    # The routes of the API first: a request is matched against them in this order.
    routes = [
        route("/v1/sql", sql, "POST"),
        route("/v1/query", query, "POST"),
        route("/v1/query/saved/{name}", saved_query, "POST"),
        route("/v1/catalog", catalog, "GET"),
        route("/v1/dialects", dialects, "GET"),
        route("/v1/validate", validate, "POST"),
        route("/healthz", health, "GET"),
        route("/", page, "GET"),
        route("/static/vendor/plotly.min.js", chart_library, "GET"),
        Mount("/static", app=StaticFiles(directory=STATIC), name="static"),
        route("/openapi.json", openapi_document, "GET"),
        route("/problems/{kind}", problem_page, "GET"),
    ]
    # Outermost first: the log sees every request; CORS answers preflights and marks every
    # answer, refusals of the token included.
    middleware = [Middleware(Gate)]
    if settings.cors_origins:
        middleware.append(
            Middleware(
                CORSMiddleware, allow_origins=list(settings.cors_origins), allow_methods=["GET", "POST"],
                allow_headers=["Authorization", "Content-Type", "Accept"],
                expose_headers=["Tessera-Model-Version", "Tessera-Row-Count"],
            )
        )  # fmt: skip
    middleware.append(Middleware(Auth, server=server))
    middleware.append(Middleware(Direct, server=server, routes=direct))
    app = Starlette(
        routes=routes, middleware=middleware, exception_handlers={HTTPException: http_exception}, lifespan=lifespan
    )
    app.state.server = server
    return app


def create_app_from_environment() -> Starlette:
    """uvicorn's factory in each worker process of `tessera serve --workers N`."""
    return create_app(Settings.from_environment())
