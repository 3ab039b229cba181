"""Running compiled statements on ClickHouse, with the `clickhouse` dialect: a server reached by
its URL (`clickhouse://user@host:8123/db`, `https://...`), or chDB, ClickHouse embedded in this
process (`chdb:///path/to/data` or `chdb://memory`). Both go through clickhouse-connect.

The compiler writes ClickHouse's own query parameters (`{p1:String}`, ...), which the server
binds; every statement runs with `readonly = 2` (no writes; settings may change), and a timeout
is the server's `max_execution_time`, so the statement is cancelled on ClickHouse itself.
"""

from __future__ import annotations

import math
import time
import urllib.parse
from collections.abc import Sequence
from typing import Any, TextIO

from tessera_cli.errors import CliError
from tessera_cli.runner import Progress, Rows, StatementTimeout, timeout_message
from tessera_cli.spark import mask

EXTRA = "pip install 'tessera[clickhouse]'"
SCHEMES = ("clickhouse", "clickhouses", "http", "https", "chdb")
# URL parameters that hold secrets, beside the password of the URL's user part.
SECRET_PARAMETERS = frozenset({"password", "access_token", "token", "jwt"})
TIMEOUT_EXCEEDED = "Code: 159."
# Ways a failure shows that the statement ran out of time (the server's code, or the client
# giving up on the answer a few seconds after the server should have stopped it).
TIMEOUT_SIGNS = (TIMEOUT_EXCEEDED, "(TIMEOUT_EXCEEDED)", "Read timed out")


def url_secrets(url: str) -> list[str]:
    parsed = urllib.parse.urlsplit(url)
    found = []
    if parsed.password:
        found += [parsed.password, urllib.parse.unquote(parsed.password)]
    for key, value in urllib.parse.parse_qsl(parsed.query, keep_blank_values=False):
        if key.lower() in SECRET_PARAMETERS or "password" in key.lower():
            found.append(value)
    return [s for s in found if s]


def masked_url(url: str) -> str:
    return mask(url, url_secrets(url))


def is_chdb(url: str) -> bool:
    return url.startswith("chdb:")


class ClickHouseEngine:
    """One clickhouse-connect client, shared by every statement of this process (it is safe to
    use from several threads: no ClickHouse session is kept between statements)."""

    dialect = "clickhouse"

    def __init__(self, url: str) -> None:
        self._secrets = url_secrets(url)
        shown = masked_url(url)
        scheme = urllib.parse.urlsplit(url).scheme.lower() if "://" in url else url.partition(":")[0].lower()
        if scheme not in SCHEMES:
            raise CliError(
                f"--clickhouse takes a server URL (clickhouse://user@host:8123/db, https://...) or chdb:///path "
                f"for ClickHouse embedded, not {shown!r}"
            )
        self.description = f"chDB {shown}" if is_chdb(url) else f"ClickHouse {shown}"
        try:
            import clickhouse_connect
        except ImportError:
            raise CliError(f"--clickhouse needs clickhouse-connect: {EXTRA}") from None
        options: dict[str, Any] = {"settings": {"readonly": 2}}
        if not is_chdb(url):
            # Concurrent statements of one ClickHouse session are refused: keep none.
            options["autogenerate_session_id"] = False
        dsn = url.replace("clickhouses://", "https://", 1) if url.startswith("clickhouses://") else url
        if dsn.startswith("clickhouse://"):
            dsn = "http://" + dsn[len("clickhouse://") :]
        try:
            self.client: Any = clickhouse_connect.get_client(dsn=dsn, **options)
        except ImportError:
            raise CliError(f"--clickhouse {shown} needs chDB: {EXTRA}") from None
        except Exception as error:  # noqa: BLE001 - connection faults come in many classes
            raise CliError(mask(f"cannot connect to {self.description}: {_text(error)}", self._secrets)) from None

    def run(self, sql: str, params: Sequence[str], *, timeout: float | None, progress: TextIO | None = None) -> Rows:
        bound = {f"p{i + 1}": value for i, value in enumerate(params)}
        settings: dict[str, Any] = {}
        if timeout is not None:
            # Whole seconds are what every ClickHouse version takes; a shorter timeout rounds up.
            settings["max_execution_time"] = math.ceil(timeout)
        start = time.perf_counter()
        try:
            with Progress(progress):
                result = self.client.query(sql, parameters=bound or None, settings=settings or None)
        except Exception as error:  # noqa: BLE001 - clickhouse-connect and chDB errors
            text = _text(error)
            if timeout is not None and any(sign in text for sign in TIMEOUT_SIGNS):
                raise StatementTimeout(timeout_message(timeout)) from None
            raise CliError(mask(f"the statement failed on {self.description}: {text}", self._secrets)) from None
        rows = [tuple(row) for row in result.result_rows]
        return Rows(list(result.column_names), rows, time.perf_counter() - start, None)

    def close(self) -> None:
        try:
            self.client.close()
        except Exception:  # noqa: BLE001 - nothing is left to do with a client that will not close
            pass


def _text(error: BaseException) -> str:
    """The first paragraph of a ClickHouse message: the statement text it repeats and the
    server's stack trace are left out."""
    text = str(error).strip()
    for marker in ("\nStack trace", "Stack trace:", "\n\n"):
        text = text.partition(marker)[0]
    return " ".join(line.strip() for line in text.splitlines() if line.strip()) or type(error).__name__
