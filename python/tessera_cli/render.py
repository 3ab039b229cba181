"""Text the command line prints: aligned tables, compiled statements, rows as CSV or JSON."""

from __future__ import annotations

import csv
import datetime
import decimal
import io
import json
import uuid
from collections.abc import Sequence
from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    from tessera import CompileResult, Explanation


def cell_text(value: Any) -> str:
    """A value as one table cell: NULL for None, control characters escaped, floats rounded."""
    if value is None:
        return "NULL"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, decimal.Decimal):
        return decimal_text(value)
    if isinstance(value, float):
        # Twelve digits are plenty to read; csv and json keep every digit.
        return f"{value:.12g}"
    if isinstance(value, datetime.datetime):
        return value.isoformat(sep=" ")
    if isinstance(value, (datetime.date, datetime.time)):
        return value.isoformat()
    if isinstance(value, (bytes, bytearray, memoryview)):
        return "\\x" + bytes(value).hex()
    if isinstance(value, (list, tuple, dict)):
        return json.dumps(value, default=json_value, ensure_ascii=False)
    text = str(value)
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")


def decimal_text(value: decimal.Decimal) -> str:
    """A decimal without trailing zeros: 35.00 is 35, 1.250 is 1.25."""
    if not value.is_finite():
        return str(value)
    text = format(value, "f")
    return text.rstrip("0").rstrip(".") if "." in text else text


def plain_text(value: Any) -> str:
    """A value as text where a text column needs one: lists and objects as JSON."""
    if isinstance(value, str):
        return value
    if isinstance(value, (list, tuple, dict)):
        return json.dumps(value, default=json_value, ensure_ascii=False)
    return str(value)


def _is_midnight(value: Any) -> bool:
    return isinstance(value, datetime.datetime) and value.timetz().replace(tzinfo=None) == datetime.time()


def readable(rows: Sequence[Sequence[Any]]) -> list[tuple[Any, ...]]:
    """The rows with each column of timestamps that all fall on midnight (a day, week, month or
    year bucket) shown as dates."""
    width = len(rows[0]) if rows else 0
    dates = [
        any(row[i] is not None for row in rows) and all(row[i] is None or _is_midnight(row[i]) for row in rows)
        for i in range(width)
    ]
    return [tuple(v.date() if dates[i] and v is not None else v for i, v in enumerate(row)) for row in rows]


def is_number(value: Any) -> bool:
    return isinstance(value, (int, float, decimal.Decimal)) and not isinstance(value, bool)


# A table is for reading: a longer cell is cut, or one long text would pad every row to its width
# (CSV and JSON keep every value whole).
CELL_WIDTH = 80


def cut(text: str) -> str:
    """The text, or its first CELL_WIDTH - 1 characters and an ellipsis."""
    return text if len(text) <= CELL_WIDTH else text[: CELL_WIDTH - 1] + "…"


def table(header: Sequence[str], rows: Sequence[Sequence[Any]]) -> str:
    """An aligned table: numbers right-aligned, everything else left-aligned, long cells cut."""
    cells = [[cut(cell_text(v)) for v in row] for row in readable(rows)]
    titles = [cut(cell_text(h)) for h in header]
    widths = [max([len(t)] + [len(r[i]) for r in cells]) for i, t in enumerate(titles)]
    numeric = [bool(rows) and all(is_number(row[i]) or row[i] is None for row in rows) for i in range(len(header))]

    def line(values: Sequence[str]) -> str:
        parts = [v.rjust(w) if n else v.ljust(w) for v, w, n in zip(values, widths, numeric)]
        return "  ".join(parts).rstrip()

    lines = [line(titles), "  ".join("-" * w for w in widths)]
    lines += [line(row) for row in cells]
    return "\n".join(lines)


def row_count(count: int, seconds: float) -> str:
    return f"({count} row{'' if count == 1 else 's'}, {seconds:.3f} s)"


def json_value(value: Any) -> Any:
    """JSON for the values a database returns that `json` does not know."""
    if isinstance(value, decimal.Decimal):
        return int(value) if value == value.to_integral_value() and abs(value) < 2**63 else float(value)
    if isinstance(value, (datetime.date, datetime.time)):
        return value.isoformat()
    if isinstance(value, datetime.timedelta):
        return value.total_seconds()
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value).hex()
    if isinstance(value, uuid.UUID):
        return str(value)
    return str(value)


def rows_json(header: Sequence[str], rows: Sequence[Sequence[Any]]) -> str:
    records = [dict(zip(header, row)) for row in rows]
    return json.dumps(records, default=json_value, ensure_ascii=False, indent=2)


def rows_csv(header: Sequence[str], rows: Sequence[Sequence[Any]]) -> str:
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(header)
    for row in readable(rows):
        writer.writerow([_csv_value(v) for v in row])
    return out.getvalue()


def _csv_value(value: Any) -> Any:
    if value is None:
        return ""
    if isinstance(value, datetime.datetime):
        return value.isoformat(sep=" ")
    if isinstance(value, decimal.Decimal):
        return decimal_text(value)
    return value


def compiled_text(result: CompileResult) -> str:
    """The statement, then its params and result columns as SQL comments."""
    lines = [result["sql"], "", "-- params: " + json.dumps(result["params"], ensure_ascii=False)]
    lines.append("-- columns:")
    columns = result["columns"]
    alias_width = max((len(c["alias"]) for c in columns), default=0)
    kind_width = max((len(c["kind"]) for c in columns), default=0)
    for c in columns:
        lines.append(f"--   {c['alias'].ljust(alias_width)}  {c['kind'].ljust(kind_width)}  {c['member']}".rstrip())
    if result["default_limit_applied"]:
        lines.append("-- the query gives no limit: the default limit applies")
    return "\n".join(lines)


def explanation_text(explanation: Explanation) -> str:
    """How the module answers a question: its route, then each fact with its measures, the
    joins of its path and the bridges that path crosses."""
    lines = [f"route: {explanation['route']}"]
    for fact in explanation["facts"]:
        named = f" as {fact['cte']}" if "cte" in fact else ""
        lines.append(f"fact {fact['view']}{named}: {', '.join(fact['measures']) or 'no measures'}")
        for join in fact["joins"]:
            relationship = join["relationship"].replace("_", " ")
            lines.append(f"  join {join['from']} -> {join['to']} on {join['entity']} ({relationship})")
        if fact["bridges"]:
            lines.append(f"  bridges: {', '.join(fact['bridges'])}")
    return "\n".join(lines)
