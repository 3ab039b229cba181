"""The dialect names that `tessera.compile` accepts, grouped by the warehouse they write for.

The module does not list its names, so they are kept here; a test compiles with every one of
them so that the list cannot drift from the module. Names are compared case-insensitively.
"""

# (warehouse, accepted names; the first is the name the command line prints and suggests)
DIALECTS: list[tuple[str, list[str]]] = [
    ("PostgreSQL", ["postgres", "postgresql", "pg"]),
    ("MySQL", ["mysql"]),
    ("BigQuery", ["bigquery", "bq"]),
    ("Snowflake", ["snowflake", "sf"]),
    ("DuckDB", ["duckdb", "duck", "motherduck", "gsheets", "kestrel", "kestrel_managed"]),
    ("ClickHouse", ["clickhouse", "ch"]),
    ("Databricks", ["databricks"]),
    ("Redshift", ["redshift", "rs"]),
    ("SQLite", ["sqlite"]),
    ("Domo", ["domo"]),
    ("Presto", ["presto", "trino"]),
]


def warehouse_of(name: str) -> str | None:
    """The warehouse a dialect name writes for, or None for a name the module does not accept."""
    for warehouse, names in DIALECTS:
        if name.lower() in names:
            return warehouse
    return None
