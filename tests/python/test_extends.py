"""Role views (`extends`): one date table playing several roles, run on DuckDB and SQLite
against hand-written queries; the catalog of a role; role messages through every entry point."""

import json
import sqlite3

import duckdb
import pytest

import tessera

from conftest import fixture_text

VIEWS = [fixture_text(f"roles_{name}.view.yml") for name in ("date_dim", "sold_date", "returned_date", "store_sales", "store_returns")]

TABLES = {
    "date_dim": ("d_date_sk INTEGER, d_year INTEGER, d_moy INTEGER", [
        (1, 2019, 3), (2, 2019, 8), (3, 2020, 1), (4, 2020, 12), (5, 2021, 6), (6, 2021, 7),
    ]),
    # Sale 2 repeats sale 1; sale 6 has no date, sale 7 a date missing from date_dim.
    "store_sales": ("ss_id INTEGER, ss_sold_date_sk INTEGER, ss_amount INTEGER", [
        (1, 1, 10), (2, 1, 10), (3, 2, 5), (4, 4, 7), (5, 6, 3), (6, None, 100), (7, 99, 50),
    ]),
    # Returned and sold days differ on every row, so that a wrong role shows in the sums.
    "store_returns": ("sr_id INTEGER, sr_returned_date_sk INTEGER, sr_sold_date_sk INTEGER, sr_amount INTEGER", [
        (1, 3, 1, 4), (2, 3, 1, 4), (3, 5, 2, 2), (4, 6, 4, 1), (5, None, 6, 9), (6, 2, None, 8), (7, 4, 99, 6),
    ]),
}  # fmt: skip

CASES = [
    pytest.param(
        {"measures": ["store_sales.total"], "dimensions": ["sold_date.d_year"]},
        "SELECT d.d_year, SUM(s.ss_amount) FROM store_sales s "
        "LEFT JOIN date_dim d ON s.ss_sold_date_sk = d.d_date_sk GROUP BY d.d_year",
        id="sales-by-sold-year",
    ),
    pytest.param(
        {"measures": ["store_returns.refunded"], "dimensions": ["returned_date.d_year"]},
        "SELECT d.d_year, SUM(r.sr_amount) FROM store_returns r "
        "LEFT JOIN date_dim d ON r.sr_returned_date_sk = d.d_date_sk GROUP BY d.d_year",
        id="returns-by-returned-year",
    ),
    # The base's fiscal year names `date_dim` and its entity `date`: as a role it must read the
    # role's own join of the table.
    pytest.param(
        {"measures": ["store_sales.total"], "dimensions": ["sold_date.d_fiscal_year"]},
        "SELECT d.d_year + CASE WHEN d.d_moy >= 7 THEN 1 ELSE 0 END, SUM(s.ss_amount) FROM store_sales s "
        "LEFT JOIN date_dim d ON s.ss_sold_date_sk = d.d_date_sk GROUP BY 1",
        id="sales-by-sold-fiscal-year",
    ),
    # Both roles in one query: the table joins twice; the segment filters the returned day only.
    pytest.param(
        {
            "measures": ["store_returns.refunded"],
            "dimensions": ["returned_date.d_fiscal_year", "sold_date.d_year"],
            "segments": ["returned_date.second_half"],
        },
        "SELECT rd.d_year + CASE WHEN rd.d_moy >= 7 THEN 1 ELSE 0 END, sd.d_year, SUM(r.sr_amount) "
        "FROM store_returns r "
        "LEFT JOIN date_dim rd ON r.sr_returned_date_sk = rd.d_date_sk "
        "LEFT JOIN date_dim sd ON r.sr_sold_date_sk = sd.d_date_sk "
        "WHERE rd.d_moy >= 7 GROUP BY 1, 2",
        id="returns-by-both-roles",
    ),
    pytest.param(
        {"measures": ["sold_date.late_days"], "dimensions": ["sold_date.d_year"]},
        "SELECT d_year, SUM(CASE WHEN d_moy >= 7 THEN 1 ELSE 0 END) FROM date_dim GROUP BY d_year",
        id="role-measure-filter",
    ),
]


def connect(engine):
    con = duckdb.connect() if engine == "duckdb" else sqlite3.connect(":memory:")
    for table, (columns, rows) in TABLES.items():
        con.execute(f"CREATE TABLE {table} ({columns})")
        con.executemany(f"INSERT INTO {table} VALUES ({', '.join('?' * (columns.count(',') + 1))})", rows)
    return con


def sorted_rows(rows):
    return sorted((tuple(row) for row in rows), key=lambda row: [(value is None, value or 0) for value in row])


@pytest.mark.parametrize("engine", ["duckdb", "sqlite"])
@pytest.mark.parametrize("query, reference", CASES)
def test_roles_answer_like_hand_written_joins(engine, query, reference, capfd):
    con = connect(engine)
    result = tessera.compile(VIEWS, json.dumps(query), engine)
    got = con.execute(result["sql"], result["params"]).fetchall()
    assert sorted_rows(got) == sorted_rows(con.execute(reference).fetchall())
    assert capfd.readouterr().err == ""


def test_catalog_lists_a_role_with_the_members_it_inherits():
    entries = tessera.catalog_list(VIEWS)

    def members(view):
        return [(e["kind"], e["name"]) for e in entries if e.get("view") == view]

    assert {"description": "The day of the sale.", "kind": "view", "name": "sold_date"} in entries
    # The base's dimensions, measures and segments under the role's name; its own entities only.
    inherited = [(kind, name.replace("date_dim.", "sold_date.")) for kind, name in members("date_dim") if kind != "entity"]
    assert [member for member in members("sold_date") if member[0] != "entity"] == inherited
    assert ("segment", "sold_date.second_half") in inherited
    assert [member for member in members("sold_date") if member[0] == "entity"] == [("entity", "sold_date.sold_date")]
    # A role without a description of its own shows its base's.
    assert {"description": "One row per calendar day.", "kind": "view", "name": "returned_date"} in entries


ROLE_ERRORS = [
    pytest.param(
        "name: sold_date\nextends: date_dmi\nentities:\n  - {name: sold_date, key: d_date_sk}\n",
        "[sold_date] `extends: date_dmi` in <view_5> names a view that does not exist; did you mean 'date_dim'?",
        id="unknown-base",
    ),
    pytest.param(
        "name: ship_date\nextends: ship_date\n",
        "[ship_date] `extends: ship_date` in <view_5> names the view itself; a view cannot extend itself",
        id="itself",
    ),
    pytest.param(
        "name: ship_date\nextends: date_dim\nmeasures:\n  - {name: d_year, type: max, expr: d_year}\n",
        "[ship_date] measure 'd_year' in <view_5> overrides dimension 'd_year' of base view 'date_dim'; an override "
        "must keep the member's kind",
        id="kind",
    ),
]


@pytest.mark.parametrize(
    "call",
    [
        lambda views: tessera.compile(views, '{"measures": ["store_sales.total"]}', "duckdb"),
        lambda views: tessera.validate(views),
        lambda views: tessera.catalog_list(views),
    ],
    ids=["compile", "validate", "catalog_list"],
)
@pytest.mark.parametrize("role, message", ROLE_ERRORS)
def test_role_errors_end_every_entry_point(call, role, message):
    with pytest.raises(ValueError) as info:
        call(VIEWS + [role])
    assert str(info.value) == message


@pytest.mark.parametrize(
    "role, message",
    [
        # The role's own source replaces the base's whole: no table-and-sql conflict.
        ("name: ship_date\nextends: date_dim\nsql: SELECT * FROM date_dim\n", None),
        (
            "name: ship_date\nextends: date_dim\nentities:\n  - {name: ship_date, key: d_day}\n",
            "[ship_date] Entity 'ship_date' references key 'd_day' which is not a dimension",
        ),
        (
            "name: ship_date\nextends: date_dim\nmeasures:\n  - {name: shipped, type: sum}\n",
            "[ship_date] Measure 'shipped' of type sum requires an expr",
        ),
    ],
)
def test_a_role_is_validated_as_the_view_it_becomes(role, message):
    if message is None:
        tessera.validate(VIEWS + [role])
        return
    with pytest.raises(ValueError) as info:
        tessera.validate(VIEWS + [role])
    assert str(info.value) == message
