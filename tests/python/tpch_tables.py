"""A few hand-made TPC-H rows, with the real table and column names, in DuckDB, SQLite or PostgreSQL
(the `tpch_tables` fixture).

Small enough to read, with the awkward spots on purpose: a region without nations, a nation
without a region, a supplier and a customer without a nation, a customer with no orders, an
order without a customer, an order without line items, an order without a priority, several
line items of one order with the same part and supplier, a line item without a supplier and one
without a part, a part that never sold, a part–supplier pair with stock that never sold and a
sold pair without a stock row, ship dates on both sides of the pricing summary's range.

The model's views name the tables without a schema: PostgreSQL finds them through the
connection's search_path, in a schema of their own on the shared server.
"""

from __future__ import annotations

import datetime as dt

from engine_tables import tables_fixture

POSTGRES_SCHEMA = "tpch_small"

# Columns per table: name and kind (int, text, money, date).
COLUMNS = {
    "region": [("r_regionkey", "int"), ("r_name", "text"), ("r_comment", "text")],
    "nation": [("n_nationkey", "int"), ("n_name", "text"), ("n_regionkey", "int"), ("n_comment", "text")],
    "supplier": [("s_suppkey", "int"), ("s_name", "text"), ("s_address", "text"), ("s_nationkey", "int"),
                 ("s_phone", "text"), ("s_acctbal", "money"), ("s_comment", "text")],
    "customer": [("c_custkey", "int"), ("c_name", "text"), ("c_address", "text"), ("c_nationkey", "int"),
                 ("c_phone", "text"), ("c_acctbal", "money"), ("c_mktsegment", "text"), ("c_comment", "text")],
    "part": [("p_partkey", "int"), ("p_name", "text"), ("p_mfgr", "text"), ("p_brand", "text"), ("p_type", "text"),
             ("p_size", "int"), ("p_container", "text"), ("p_retailprice", "money"), ("p_comment", "text")],
    "partsupp": [("ps_partkey", "int"), ("ps_suppkey", "int"), ("ps_availqty", "int"), ("ps_supplycost", "money"),
                 ("ps_comment", "text")],
    "orders": [("o_orderkey", "int"), ("o_custkey", "int"), ("o_orderstatus", "text"), ("o_totalprice", "money"),
               ("o_orderdate", "date"), ("o_orderpriority", "text"), ("o_clerk", "text"), ("o_shippriority", "int"),
               ("o_comment", "text")],
    "lineitem": [("l_orderkey", "int"), ("l_partkey", "int"), ("l_suppkey", "int"), ("l_linenumber", "int"),
                 ("l_quantity", "money"), ("l_extendedprice", "money"), ("l_discount", "money"), ("l_tax", "money"),
                 ("l_returnflag", "text"), ("l_linestatus", "text"), ("l_shipdate", "date"), ("l_commitdate", "date"),
                 ("l_receiptdate", "date"), ("l_shipinstruct", "text"), ("l_shipmode", "text"), ("l_comment", "text")],
}  # fmt: skip

D = dt.date


def _line(order, part, supp, number, quantity, price, discount, flag, status, ship, mode):
    return (order, part, supp, number, quantity, price, discount, "0.02", flag, status, ship,
            ship + dt.timedelta(days=10), ship + dt.timedelta(days=5), "NONE", mode, None)  # fmt: skip


# MIDDLE EAST has no nation, ATLANTIS no region. Supplier 3 and customer 4 have no nation;
# customer 6 has no orders, order 5 no customer, order 6 no line items, order 9 no priority.
# Order 1 has two AIR lines of part 1 from supplier 1; line 5/1 has no supplier, line 8/1 no
# part. Part 4 never sold; pair (4, 4) is stocked and never sold, pair (3, 2) sold without stock.
# Lines 7/1 and 8/1 ship outside 1992-01-01..1998-09-02.
ROWS = {
    "region": [(0, "AFRICA", None), (1, "AMERICA", None), (2, "EUROPE", None), (4, "MIDDLE EAST", None)],
    "nation": [(0, "ALGERIA", 0, None), (1, "ARGENTINA", 1, None), (2, "BRAZIL", 1, None), (6, "FRANCE", 2, None),
               (7, "GERMANY", 2, None), (30, "ATLANTIS", None, None)],
    "supplier": [(1, "Supplier#1", "a", 6, "1", "100.00", None), (2, "Supplier#2", "b", 1, "2", "-50.25", None),
                 (3, "Supplier#3", "c", None, "3", "20.00", None), (4, "Supplier#4", "d", 7, "4", "0.00", None)],
    "customer": [(1, "Customer#1", "a", 6, "1", "500.00", "BUILDING", None),
                 (2, "Customer#2", "b", 6, "2", "120.50", "AUTOMOBILE", None),
                 (3, "Customer#3", "c", 1, "3", "-20.00", "BUILDING", None),
                 (4, "Customer#4", "d", None, "4", "75.00", "MACHINERY", None),
                 (5, "Customer#5", "e", 30, "5", "10.00", "BUILDING", None),
                 (6, "Customer#6", "f", 7, "6", "0.00", "HOUSEHOLD", None),
                 (7, "Customer#7", "g", 2, "7", None, "AUTOMOBILE", None)],
    "part": [(1, "bolt", "Manufacturer#1", "Brand#11", "PROMO BRUSHED", 5, "SM BOX", "10.00", None),
             (2, "nut", "Manufacturer#1", "Brand#11", "STANDARD POLISHED", 15, "LG BOX", "11.00", None),
             (3, "gear", "Manufacturer#2", "Brand#22", "PROMO PLATED", 3, "SM BAG", "15.00", None),
             (4, "spring", "Manufacturer#2", "Brand#22", "LARGE ANODIZED", 30, "LG BAG", "9.00", None),
             (5, "washer", "Manufacturer#3", "Brand#33", "ECONOMY BURNISHED", 7, "SM PKG", "10.00", None)],
    "partsupp": [(1, 1, 100, "10.00", None), (1, 2, 50, "11.00", None), (2, 1, 70, "5.50", None),
                 (3, 3, 20, "2.00", None), (4, 4, 30, "8.00", None), (5, 2, 0, "1.00", None)],
    "orders": [(1, 1, "F", "300.00", D(1995, 1, 10), "1-URGENT", "Clerk#1", 0, None),
               (2, 1, "O", "150.00", D(1995, 1, 25), "2-HIGH", "Clerk#1", 0, None),
               (3, 2, "F", "80.00", D(1996, 3, 5), "1-URGENT", "Clerk#2", 0, None),
               (4, 3, "O", "60.00", D(1996, 3, 31), "3-MEDIUM", "Clerk#2", 0, None),
               (5, None, "F", "45.00", D(1995, 2, 14), "1-URGENT", "Clerk#3", 0, None),
               (6, 4, "P", "99.99", D(1997, 7, 1), "2-HIGH", "Clerk#3", 0, None),
               (7, 5, "F", "20.00", D(1998, 12, 1), "1-URGENT", "Clerk#1", 0, None),
               (8, 3, "F", "33.00", D(1995, 1, 3), "5-LOW", "Clerk#2", 0, None),
               (9, 7, "O", "12.00", D(1996, 3, 10), None, "Clerk#3", 0, None)],
    "lineitem": [_line(1, 1, 1, 1, "10", "100.00", "0.05", "N", "O", D(1995, 1, 15), "AIR"),
                 _line(1, 1, 1, 2, "5", "50.00", "0.10", "N", "O", D(1995, 1, 16), "AIR"),
                 _line(1, 3, 2, 3, "2", "30.00", "0.00", "R", "F", D(1995, 1, 20), "MAIL"),
                 _line(2, 2, 1, 1, "7", "70.00", "0.02", "A", "F", D(1995, 2, 1), "TRUCK"),
                 _line(3, 1, 2, 1, "3", "33.00", "0.00", "N", "F", D(1996, 3, 10), "AIR"),
                 _line(3, 5, 2, 2, "4", "40.00", "0.10", "N", "F", D(1996, 3, 12), "MAIL"),
                 _line(4, 3, 3, 1, "1", "15.00", "0.05", "R", "F", D(1996, 4, 2), "SHIP"),
                 _line(5, 1, None, 1, "6", "60.00", "0.00", "A", "O", D(1995, 2, 20), "AIR"),
                 _line(5, 2, 1, 2, "2", "20.00", "0.04", "A", "O", D(1995, 2, 21), "AIR"),
                 _line(7, 5, 2, 1, "8", "80.00", "0.00", "N", "O", D(1998, 12, 20), "RAIL"),
                 _line(8, None, 3, 1, "1", "9.99", "0.00", "N", "F", D(1991, 12, 31), "FOB"),
                 _line(9, 2, 1, 1, "2", "22.00", "0.01", "N", "O", D(1996, 3, 15), "AIR")],
}  # fmt: skip


tpch_tables = tables_fixture(POSTGRES_SCHEMA, COLUMNS, ROWS, qualified=False)
