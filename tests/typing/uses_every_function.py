"""Code that uses every function of the module, checked with `mypy --strict` against the stubs.

It also runs: `python tests/typing/uses_every_function.py` prints a statement and the catalog.
"""

from __future__ import annotations

import json
from typing import TYPE_CHECKING

import tessera

if TYPE_CHECKING:
    from tessera import CatalogEntry, ColumnInfo, CompileResult

ORDERS = """
name: orders
table: analytics.orders
dimensions:
  - {name: status, type: string, expr: status}
measures:
  - {name: revenue, type: sum, expr: amount}
"""


def revenue_by_status(views: list[str], dialect: str) -> CompileResult:
    query = {"dimensions": ["orders.status"], "measures": ["orders.revenue"]}
    return tessera.compile(views, json.dumps(query), dialect, topics_yaml=None, motifs_yaml=[], queries_yaml=())


def aliases(columns: list[ColumnInfo]) -> list[str]:
    return [c["alias"] for c in columns if c["kind"] != "MotifComputed"]


def measures(entries: list[CatalogEntry]) -> dict[str, str]:
    return {e["name"]: e.get("description", "") for e in entries if e["kind"] == "measure"}


def revenue_or_report(views: list[str], dialect: str) -> CompileResult:
    try:
        return revenue_by_status(views, dialect)
    except tessera.PanicException as failure:
        print(f"tessera broke an invariant: {failure}")
        raise


def main() -> None:
    views = [ORDERS]
    ok: bool = tessera.validate(views, topics_yaml=None)
    assert ok
    result = revenue_or_report(views, "postgres")
    sql: str = result["sql"]
    params: list[str] = result["params"]
    limited: bool = result["default_limit_applied"]
    print(sql, params, limited, aliases(result["columns"]))
    print(measures(tessera.catalog_list(views, None, None, None)))
    checked: bool = tessera.check_model(views, None, None, None, dialect="postgres")
    assert checked
    saved = tessera.saved_query(["name: top\nmeasures: [orders.revenue]\n"], "top")
    print(saved["name"], [json.dumps(step["query"]) for step in saved["steps"]])
    print({entry["warehouse"]: entry["names"] for entry in tessera.dialects()})
    explained = tessera.explain(views, json.dumps({"measures": ["orders.revenue"]}), "duckdb")
    print(explained["route"], [(fact["view"], fact["joins"], fact["bridges"]) for fact in explained["facts"]])
    model = tessera.Model(views, topics_yaml=None, motifs_yaml=None, queries_yaml=None)
    prepared: CompileResult = model.compile(json.dumps({"measures": ["orders.revenue"]}), "postgres")
    print(prepared["sql"], model.explain(json.dumps({"measures": ["orders.revenue"]}), "duckdb")["route"])
    print(len(model.catalog()), repr(model))


if __name__ == "__main__":
    main()
