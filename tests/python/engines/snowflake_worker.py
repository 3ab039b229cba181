"""Runs statements on fakesnow (Snowflake's SQL on DuckDB) for the engine suite.

It runs in its own virtual environment (.venv-snowflake/, from requirements-snowflake.txt), whose
sqlglot is the one fakesnow pins, so it imports nothing of the suite or of tessera. One request a
line on standard input, one answer a line on standard output:

    {"sql": "...", "params": ["...", ...]}  ->  {"names": [...], "rows": [[cell, ...], ...]}
                                             or {"error": "ProgrammingError: ..."}

Params are bound with the `qmark` style, as the compiler writes them (`?`). Cells that JSON has no
type for come tagged: ["decimal", "12.50"], ["datetime", "2024-01-01T00:00:00"], ["date", "2024-01-01"].
"""

from __future__ import annotations

import datetime as dt
import json
import os
import sys
import time
import warnings
from decimal import Decimal


def _cell(value):
    if isinstance(value, Decimal):
        return ["decimal", str(value)]
    if isinstance(value, dt.datetime):
        return ["datetime", value.isoformat()]
    if isinstance(value, dt.date):
        return ["date", value.isoformat()]
    if isinstance(value, (dt.time, bytes)):
        return ["text", str(value)]
    return value


def _rows(cursor) -> list[list]:
    """The rows read column by column from the result's Arrow batches.

    fakesnow's fetchall builds each row from a dict keyed by column name, so a result with a
    repeated name (a motif's `s.*` beside the stage's own columns) loses cells; Snowflake's own
    connector keeps them.
    """
    rows = []
    for batch in cursor.get_result_batches() or []:
        columns = [column.to_pylist() for column in batch._batch.columns]
        rows.extend([_cell(v) for v in row] for row in zip(*columns))
    return rows


def main() -> None:
    # The protocol owns standard output: anything a library prints goes to standard error.
    out = sys.stdout
    sys.stdout = sys.stderr

    # The session runs in UTC, as the servers do (fakesnow has no ALTER SESSION SET TIMEZONE).
    os.environ["TZ"] = "UTC"
    time.tzset()

    # fakesnow reads each result through DuckDB's Arrow export, which warns about the copy.
    warnings.filterwarnings("ignore", message="Arrow output on a DB-API result")

    import fakesnow
    import snowflake.connector

    with fakesnow.patch():
        con = snowflake.connector.connect(database="TESSERA", schema="PUBLIC", paramstyle="qmark")
        cursor = con.cursor()
        for line in sys.stdin:
            request = json.loads(line)
            try:
                cursor.execute(request["sql"], request.get("params") or None)
                names = [d[0] for d in cursor.description or []]
                rows = _rows(cursor) if names else []
                answer = {"names": names, "rows": rows}
            except Exception as error:  # noqa: BLE001 - every failure goes back to the test with its text
                answer = {"error": f"{type(error).__name__}: {error}"}
            out.write(json.dumps(answer) + "\n")
            out.flush()


if __name__ == "__main__":
    main()
