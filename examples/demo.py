"""Compiles the example queries against the example model and prints the SQL."""

import json
import pathlib

import tessera

HERE = pathlib.Path(__file__).resolve().parent
DIALECTS = ["postgres", "bigquery", "snowflake"]


def main() -> None:
    views = [p.read_text(encoding="utf-8") for p in sorted((HERE / "model").glob("*.view.yml"))]
    tessera.validate(views)
    for query_file in sorted((HERE / "queries").glob("*.json")):
        query = query_file.read_text(encoding="utf-8")
        print(f"=== {query_file.stem}")
        print(json.dumps(json.loads(query)))
        for dialect in DIALECTS:
            result = tessera.compile(views, query, dialect)
            print(f"--- {dialect}  params={result['params']}")
            print(result["sql"])
        print()


if __name__ == "__main__":
    main()
