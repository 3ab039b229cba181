"""A small, fixed set of rows for the example model, written as Parquet files.

The tables are the ones the example views name (shop.customers, shop.orders, shop.order_items,
shop.products); the rows come from a seeded generator, so every run prints the same answers.

    python examples/demo_data.py DIR    # writes DIR/shop/customers.parquet, ...

`tessera query --run --data DIR` then reads each file as the table its path names.
"""

import datetime
import pathlib
import random
import sys

import duckdb

REGIONS = ["north", "south", "east", "west"]
STATUSES = ["placed", "shipped", "completed", "completed", "completed", "cancelled"]
PRODUCTS = [
    (1, "paperback", "books"),
    (2, "atlas", "books"),
    (3, "chess set", "games"),
    (4, "puzzle", "games"),
    (5, "trowel", "garden"),
    (6, "kettle", "kitchen"),
]

DDL = [
    "CREATE SCHEMA shop",
    "CREATE TABLE shop.customers (id INTEGER, name VARCHAR, region VARCHAR, signed_up_at TIMESTAMP)",
    "CREATE TABLE shop.products (id INTEGER, name VARCHAR, category VARCHAR)",
    "CREATE TABLE shop.orders (id INTEGER, customer_id INTEGER, status VARCHAR, amount DECIMAL(10, 2), "
    "created_at TIMESTAMP)",
    "CREATE TABLE shop.order_items (id INTEGER, order_id INTEGER, product_id INTEGER, quantity INTEGER, "
    "unit_price DECIMAL(10, 2))",
]


def shop_rows(seed: int = 7) -> dict[str, list[tuple]]:
    rng = random.Random(seed)
    start = datetime.datetime(2024, 1, 1)
    customers = [
        (i, f"customer {i}", REGIONS[i % len(REGIONS)], start - datetime.timedelta(days=rng.randrange(30, 400)))
        for i in range(1, 13)
    ]
    orders, items = [], []
    for i in range(1, 61):
        created = start + datetime.timedelta(days=rng.randrange(0, 182), minutes=rng.randrange(0, 24 * 60))
        lines = [(rng.randrange(1, len(PRODUCTS) + 1), rng.randrange(1, 4), rng.randrange(300, 4000) / 100)
                 for _ in range(rng.randrange(1, 4))]  # fmt: skip
        amount = round(sum(quantity * price for _, quantity, price in lines), 2)
        orders.append((i, rng.randrange(1, 13), STATUSES[rng.randrange(len(STATUSES))], amount, created))
        for product_id, quantity, price in lines:
            items.append((len(items) + 1, i, product_id, quantity, price))
    return {"customers": customers, "products": PRODUCTS, "orders": orders, "order_items": items}


def load_shop() -> duckdb.DuckDBPyConnection:
    con = duckdb.connect(":memory:")
    con.execute("SET TimeZone = 'UTC'")
    for statement in DDL:
        con.execute(statement)
    for table, rows in shop_rows().items():
        marks = ", ".join("?" for _ in rows[0])
        con.executemany(f"INSERT INTO shop.{table} VALUES ({marks})", rows)
    return con


def write_shop(folder: pathlib.Path) -> list[pathlib.Path]:
    """Writes one Parquet file per table under folder/shop/ and returns their paths."""
    (folder / "shop").mkdir(parents=True, exist_ok=True)
    con = load_shop()
    paths = []
    for table in shop_rows():
        path = folder / "shop" / f"{table}.parquet"
        con.execute(f"COPY shop.{table} TO '{path}' (FORMAT parquet)")
        paths.append(path)
    return paths


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: python examples/demo_data.py DIR")
    for written in write_shop(pathlib.Path(sys.argv[1])):
        print(written)
