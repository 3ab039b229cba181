"""Compiles the example queries against the example model, prints the SQL, and runs it on DuckDB."""

import datetime
import decimal
import json
import pathlib

import tessera
from demo_data import load_shop

HERE = pathlib.Path(__file__).resolve().parent
DIALECTS = ["postgres", "bigquery", "snowflake"]


def cell_text(value) -> str:
    if value is None:
        return "NULL"
    if isinstance(value, (float, decimal.Decimal)):
        return f"{value:,.2f}"
    if isinstance(value, datetime.datetime) and value.time() == datetime.time():
        return value.date().isoformat()
    return str(value)


def print_table(header: list[str], rows: list[tuple]) -> None:
    cells = [[cell_text(v) for v in row] for row in rows]
    widths = [max([len(h)] + [len(r[i]) for r in cells]) for i, h in enumerate(header)]
    numeric = [all(isinstance(row[i], (int, float, decimal.Decimal)) or row[i] is None for row in rows)
               for i in range(len(header))]  # fmt: skip

    def line(values):
        return "  ".join(v.rjust(w) if n else v.ljust(w) for v, w, n in zip(values, widths, numeric)).rstrip()

    print(line(header))
    print("  ".join("-" * w for w in widths))
    for row in cells:
        print(line(row))
    print(f"({len(rows)} row{'s' if len(rows) != 1 else ''})")


def main() -> None:
    views = [p.read_text(encoding="utf-8") for p in sorted((HERE / "model").glob("*.view.yml"))]
    tessera.validate(views)
    shop = load_shop()
    for query_file in sorted((HERE / "queries").glob("*.json")):
        query = query_file.read_text(encoding="utf-8")
        print(f"=== {query_file.stem}")
        print(json.dumps(json.loads(query)))
        for dialect in DIALECTS:
            result = tessera.compile(views, query, dialect)
            print(f"--- {dialect}  params={result['params']}")
            print(result["sql"])
        result = tessera.compile(views, query, "duckdb")
        print(f"--- result on DuckDB  params={result['params']}")
        cursor = shop.execute(result["sql"], result["params"])
        print_table([c["alias"] for c in result["columns"]], cursor.fetchall())
        print()


if __name__ == "__main__":
    main()
