"""Planning across views: base view choice, join clauses, and which joins multiply rows."""

import json

import pytest

import tessera

from conftest import compile_error


def view(name, entities=(), dims=(), measures=()):
    lines = [f"name: {name}", f"table: {name}", "entities:"]
    lines += [f"  - {{name: {e}, type: {t}{', key: ' + k if k else ''}}}" for e, t, k in entities] or ["  []"]
    lines.append("dimensions:")
    lines += [f"  - {{name: {d}, type: string, expr: {d}}}" for d in dims] or ["  []"]
    lines.append("measures:")
    lines += [f"  - {{name: {m}, type: sum, expr: {m}}}" for m in measures] or ["  []"]
    return "\n".join(l.replace("entities:\n  []", "entities: []") for l in lines)


CUSTOMERS = view("customers", [("customer", "primary", "id")], ["id", "region"], ["credit"])
ORDERS = view("orders", [("order", "primary", "id"), ("customer", "foreign", "customer_id")], ["id", "customer_id", "status"], ["amount"])
ITEMS = view("items", [("order", "foreign", "order_id")], ["order_id", "sku"], ["quantity"])


def compile_query(views, query, dialect="postgres"):
    return tessera.compile(views, json.dumps(query), dialect)


error_of = compile_error


def test_joins_follow_the_entity_graph_from_the_base_view():
    sql = compile_query([CUSTOMERS, ORDERS, ITEMS], {"dimensions": ["customers.region"], "measures": ["items.quantity"]})["sql"]
    assert sql == (
        "SELECT\n"
        '  "customers"."region" AS "customers__region",\n'
        '  SUM("items"."quantity") AS "items__quantity"\n'
        "FROM\n"
        '  items AS "items"\n'
        'LEFT JOIN orders AS "orders" ON "items"."order_id" = "orders"."id"\n'
        'LEFT JOIN customers AS "customers" ON "orders"."customer_id" = "customers"."id"\n'
        "GROUP BY\n"
        "  1\n"
        "LIMIT 10000"
    )


@pytest.mark.parametrize(
    "query",
    [
        # The base (items) is on the many side: each order repeats once per item.
        {"dimensions": ["items.sku"], "measures": ["orders.amount"]},
        # One-to-many from the base: each customer repeats once per order.
        {"dimensions": ["orders.status"], "measures": ["customers.credit"]},
        # Beyond the one side: customers repeat once per item through orders.
        {"dimensions": ["items.sku"], "measures": ["customers.credit", "items.quantity"]},
    ],
)
def test_measures_of_repeated_views_never_take_the_plain_path(query):
    # Such queries leave the plain path for fan-out protection.
    try:
        result = compile_query([CUSTOMERS, ORDERS, ITEMS], query)
    except ValueError as error:
        assert "fan-out" in str(error)
    else:
        assert result["sql"].startswith("WITH")


@pytest.mark.parametrize(
    "query",
    [
        {"dimensions": ["b.y"], "measures": ["a.m"]},
        # Both views' measures: the joins repeat b's rows, so each fact is aggregated on its own.
        {"dimensions": ["a.x"], "measures": ["a.m", "b.n"]},
    ],
)
def test_entity_without_keys_cannot_be_joined(query):
    a = view("a", [("thing", "foreign", None)], ["x"], ["m"])
    b = view("b", [("thing", "primary", None)], ["y"], ["n"])
    assert error_of([a, b], query) == (
        "Join error: Cannot join 'a' to 'b' through entity 'thing': it declares no keys"
    )


def test_unconnected_views_fail_to_find_a_base():
    a = view("a", [], ["x"], ["m"])
    b = view("b", [], ["y"])
    assert error_of([a, b], {"dimensions": ["b.y"], "measures": ["a.m"]}) == (
        "Query error: No valid join tree found; using 'a' as base view: no path of entities joins 'a' to 'b'"
    )


def test_through_prefers_a_longer_path_through_the_named_entity():
    # sales reach regions directly (by region) and through stores (by store, then district).
    sales = view("sales", [("store", "foreign", "store_id"), ("region", "foreign", "region_id")], ["store_id", "region_id"], ["total"])
    stores = view("stores", [("store", "primary", "id"), ("district", "foreign", "region_id")], ["id", "region_id", "name"])
    regions = view("regions", [("region", "primary", "id"), ("district", "primary", "id")], ["id", "label"])
    query = {"dimensions": ["regions.label"], "measures": ["sales.total"]}
    direct = compile_query([sales, stores, regions], query)["sql"]
    assert 'LEFT JOIN regions AS "regions" ON "sales"."region_id" = "regions"."id"' in direct
    query["through"] = ["store", "district"]
    via_store = compile_query([sales, stores, regions], query)["sql"]
    assert 'LEFT JOIN stores AS "stores" ON "sales"."store_id" = "stores"."id"\n' in via_store
    assert 'LEFT JOIN regions AS "regions" ON "stores"."region_id" = "regions"."id"' in via_store


def test_a_template_reaching_an_unconnected_view_has_no_join_path():
    a = view("a", [], ["x"]) + "\n  - {name: scaled, type: sum, expr: '{{ b.y }} * 2'}"
    a = a.replace("measures:\n  []", "measures:")
    b = view("b", [], ["y"])
    assert error_of([a, b], {"measures": ["a.scaled"]}) == "Join error: No join path found between 'a' and 'b'"
