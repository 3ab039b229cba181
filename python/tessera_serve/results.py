"""Rows as the client asks for them by its Accept header: JSON, CSV or an Arrow IPC stream."""

from __future__ import annotations

import datetime
import decimal
import json
import math
from collections.abc import Callable, Sequence
from typing import Any

from tessera_cli import render
from tessera_cli.runner import Rows
from tessera_serve.problems import Problem

_fast_dumps: Callable[[Any], bytes] | None
try:
    from orjson import dumps as _fast_dumps
except ImportError:  # the serve extra installs it; the standard library writes the same JSON, slower
    _fast_dumps = None

JSON = "application/json"
CSV = "text/csv"
ARROW = "application/vnd.apache.arrow.stream"
FORMATS = {JSON: "json", CSV: "csv", ARROW: "arrow"}
# Ranges and wildcards, and what they stand for.
WILDCARDS = {"*/*": "json", "application/*": "json", "text/*": "csv"}


def negotiate(accept: str | None) -> str:
    """The format of the first acceptable media type of highest quality; JSON without a header."""
    if not accept or not accept.strip():
        return "json"
    choices: list[tuple[float, int, str]] = []
    for position, part in enumerate(accept.split(",")):
        fields = [f.strip() for f in part.split(";")]
        media = fields[0].lower()
        quality = 1.0
        for parameter in fields[1:]:
            name, _, value = parameter.partition("=")
            if name.strip().lower() == "q":
                try:
                    quality = float(value)
                except ValueError:
                    quality = 0.0
        found = FORMATS.get(media) or WILDCARDS.get(media)
        if found is not None and quality > 0:
            choices.append((-quality, position, found))
    if not choices:
        raise Problem("not-acceptable", f"cannot send rows as {accept.strip()[:200]}: {JSON}, {CSV} or {ARROW}")
    return min(choices)[2]


def json_cell(value: Any) -> Any:
    if value is None or isinstance(value, (bool, int, str)):
        return value
    if isinstance(value, float):
        return value if math.isfinite(value) else None
    if isinstance(value, decimal.Decimal):
        return render.json_value(value) if value.is_finite() else None
    if isinstance(value, datetime.datetime):
        return value.isoformat()
    if isinstance(value, (list, tuple)):
        return [json_cell(v) for v in value]
    if isinstance(value, dict):
        return {str(k): json_cell(v) for k, v in value.items()}
    return render.json_value(value)


def json_rows(rows: Sequence[Sequence[Any]]) -> list[list[Any]]:
    return [[json_cell(v) for v in row] for row in rows]


def csv_body(rows: Rows) -> bytes:
    return render.rows_csv(rows.names, rows.rows).encode("utf-8")


def arrow_body(rows: Rows) -> bytes:
    try:
        import pyarrow as pa  # type: ignore[import-untyped]  # pyarrow ships no stubs
    except ImportError:
        raise Problem("not-acceptable", f"{ARROW} needs pyarrow: pip install 'tessera[serve]'") from None
    columns = list(zip(*rows.rows)) if rows.rows else [() for _ in rows.names]
    arrays = []
    for column in columns:
        try:
            arrays.append(pa.array(list(column)))
        except (pa.ArrowException, TypeError, ValueError, OverflowError):
            # Values of mixed kinds in one column: sent as their text.
            arrays.append(pa.array([None if v is None else render.plain_text(v) for v in column], type=pa.string()))
    # Names may repeat in a result; Arrow takes them as they are.
    table = pa.Table.from_arrays(arrays, names=list(rows.names))
    sink = pa.BufferOutputStream()
    with pa.ipc.new_stream(sink, table.schema) as writer:
        writer.write_table(table)
    return bytes(sink.getvalue().to_pybytes())


def json_dumps(value: Any, allow_nan: bool = False) -> bytes:
    """Compact UTF-8 JSON. orjson writes it about ten times as fast as the standard library; what
    orjson does not take (integers past 64 bits, keys that are not texts, the body's unbounded
    numbers) is written by the standard library, as is everything when orjson is not installed."""
    if _fast_dumps is not None:
        try:
            return _fast_dumps(value)
        except TypeError:
            pass
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), allow_nan=allow_nan).encode("utf-8")
