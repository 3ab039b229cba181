"""The catalog listing: every semantic object as a flat list of entry dicts."""

import pytest

import tessera

BUILTIN_MOTIFS = [
    {"description": "Year-over-year comparison (params: measure, time)", "kind": "motif", "member_type": "builtin", "name": "yoy"},
    {"description": "Quarter-over-quarter comparison (params: measure, time)", "kind": "motif", "member_type": "builtin", "name": "qoq"},
    {"description": "Month-over-month comparison (params: measure, time)", "kind": "motif", "member_type": "builtin", "name": "mom"},
    {"description": "Week-over-week comparison (params: measure, time)", "kind": "motif", "member_type": "builtin", "name": "wow"},
    {"description": "Day-over-day comparison (params: measure, time)", "kind": "motif", "member_type": "builtin", "name": "dod"},
    {
        "description": "Anomaly detection using z-score (params: measure, threshold)",
        "kind": "motif",
        "member_type": "builtin",
        "name": "anomaly",
    },
    {
        "description": "Contribution analysis \u2014 share of each row's measure relative to total (params: measure)",
        "kind": "motif",
        "member_type": "builtin",
        "name": "contribution",
    },
    {
        "description": "Linear trend (regression slope + intercept) (params: measure, time)",
        "kind": "motif",
        "member_type": "builtin",
        "name": "trend",
    },
    {
        "description": "Moving average over a sliding window (params: measure, time, window)",
        "kind": "motif",
        "member_type": "builtin",
        "name": "moving_average",
    },
    {"description": "Rank rows by measure descending (params: measure)", "kind": "motif", "member_type": "builtin", "name": "rank"},
    {
        "description": "Each row's measure as a percentage of the total (params: measure)",
        "kind": "motif",
        "member_type": "builtin",
        "name": "percent_of_total",
    },
    {"description": "Running cumulative sum (params: measure, time)", "kind": "motif", "member_type": "builtin", "name": "cumulative"},
]

ORDERS_ENTRIES = [
    {"description": "Customer orders", "kind": "view", "meta": {"owner": ["sales"], "tags": ["core", "finance"]}, "name": "orders"},
    {"description": "", "kind": "dimension", "member_type": "number", "name": "orders.id", "view": "orders"},
    {
        "description": "Order status",
        "kind": "dimension",
        "member_type": "string",
        "meta": {"tags": ["pii"]},
        "name": "orders.status",
        "view": "orders",
    },
    {"kind": "dimension", "member_type": "geo", "name": "orders.location", "view": "orders"},
    {"kind": "measure", "member_type": "count", "name": "orders.count", "view": "orders"},
    {
        "description": "Gross revenue",
        "kind": "measure",
        "member_type": "sum",
        "meta": {},
        "name": "orders.revenue",
        "view": "orders",
    },
    {"kind": "measure", "member_type": "median", "name": "orders.median_amount", "view": "orders"},
    {"description": "Completed only", "kind": "segment", "name": "orders.completed", "view": "orders"},
    {"description": "The order", "kind": "entity", "member_type": "primary", "name": "orders.order", "view": "orders"},
    {
        "kind": "entity",
        "member_type": "foreign",
        "meta": {"joins": ["customers"]},
        "name": "orders.customer",
        "view": "orders",
    },
]

CUSTOMERS_ENTRIES = [
    {"kind": "view", "name": "customers"},
    {"kind": "dimension", "member_type": "number", "name": "customers.id", "view": "customers"},
    {"kind": "measure", "member_type": "number", "name": "customers.lifetime_value", "view": "customers"},
    {"kind": "entity", "member_type": "primary", "name": "customers.customer", "view": "customers"},
]

SIMPLE_VIEW = """
name: orders
table: orders
dimensions:
  - {name: id, type: number, expr: id}
  - {name: status, type: string, expr: status}
measures:
  - {name: count, type: count}
"""


def test_view_members_in_group_order_then_builtin_motifs():
    entries = tessera.catalog_list([SIMPLE_VIEW])
    assert [(e["kind"], e["name"]) for e in entries[:4]] == [
        ("view", "orders"),
        ("dimension", "orders.id"),
        ("dimension", "orders.status"),
        ("measure", "orders.count"),
    ]
    assert entries[4:] == BUILTIN_MOTIFS


def test_entries_hold_only_present_fields_in_key_order(fixture):
    entries = tessera.catalog_list([fixture("cat_orders.view.yml"), fixture("cat_customers.view.yml")])
    assert entries == ORDERS_ENTRIES + CUSTOMERS_ENTRIES + BUILTIN_MOTIFS
    for entry in entries:
        assert list(entry) == sorted(entry)
        if "meta" in entry:
            assert list(entry["meta"]) == sorted(entry["meta"])


def test_topics_follow_views_and_precede_motifs(fixture):
    topics = [
        "name: sales\ndescription: Sales analytics\nviews: [orders, nowhere]\nmeta:\n  area: [revenue]\n",
        "name: ops\ndescription: ''\nviews: []\n",
    ]
    entries = tessera.catalog_list([fixture("cat_orders.view.yml")], topics)
    assert entries[len(ORDERS_ENTRIES) : len(ORDERS_ENTRIES) + 2] == [
        {"description": "Sales analytics", "kind": "topic", "meta": {"area": ["revenue"]}, "name": "sales"},
        {"kind": "topic", "name": "ops"},
    ]
    assert entries[len(ORDERS_ENTRIES) + 2 :] == BUILTIN_MOTIFS


@pytest.mark.parametrize(
    "motif, entry",
    [
        (
            None,
            {
                "description": "Step conversion (params: step, base) (outputs: conversion, drop_off)",
                "kind": "motif",
                "member_type": "custom",
                "meta": {"team": ["growth"]},
                "name": "funnel",
            },
        ),
        ("name: bare\n", {"kind": "motif", "member_type": "custom", "name": "bare"}),
        (
            "name: sparse\nadds:\n  - {name: x, expr: '1'}\n",
            {"description": " (outputs: x)", "kind": "motif", "member_type": "custom", "name": "sparse"},
        ),
        (
            "name: rank\ntype: builtin\ndescription: Our rank\n",
            {"description": "Our rank", "kind": "motif", "member_type": "builtin", "name": "rank"},
        ),
    ],
)
def test_custom_motifs_follow_the_builtin_ones(fixture, motif, entry):
    text = motif if motif is not None else fixture("cat_funnel.motif.yml")
    entries = tessera.catalog_list([SIMPLE_VIEW], motifs_yaml=[text])
    assert entries[4:-1] == BUILTIN_MOTIFS
    assert entries[-1] == entry


@pytest.mark.parametrize(
    "query, entry",
    [
        (
            None,
            {
                "description": "Revenue this quarter against last (steps: load, compare)",
                "kind": "saved_query",
                "member_type": "multi_step",
                "name": "compare_quarters",
            },
        ),
        (
            "name: one\ndescription: Just one\nsteps:\n  - name: only\n    query: {measures: [orders.count]}\n",
            {"description": "Just one", "kind": "saved_query", "member_type": "single_step", "name": "one"},
        ),
        (
            "name: inline\nmeasures: [orders.count]\nmeta: {}\n",
            {"kind": "saved_query", "member_type": "single_step", "meta": {}, "name": "inline"},
        ),
        (
            "name: nothing\nfilters:\n  - {member: orders.id, operator: set}\n",
            {"kind": "saved_query", "member_type": "single_step", "name": "nothing"},
        ),
        (
            "name: twice\nsteps:\n  - {name: a, query: {}}\n  - {name: a, query: {}}\n",
            {"description": " (steps: a, a)", "kind": "saved_query", "member_type": "multi_step", "name": "twice"},
        ),
    ],
)
def test_saved_queries_come_last(fixture, query, entry):
    text = query if query is not None else fixture("cat_compare.query.yml")
    entries = tessera.catalog_list([SIMPLE_VIEW], None, None, [text])
    assert entries[-1] == entry
    assert entries[-13:-1] == BUILTIN_MOTIFS


def test_empty_optional_lists_are_like_none():
    assert tessera.catalog_list([SIMPLE_VIEW], [], [], []) == tessera.catalog_list([SIMPLE_VIEW])


def test_no_views_lists_only_builtin_motifs():
    assert tessera.catalog_list([]) == BUILTIN_MOTIFS


@pytest.mark.parametrize(
    "kwargs, prefix",
    [
        ({"views_yaml": [SIMPLE_VIEW, "name: [unclosed"]}, "Failed to parse view YAML from <view_1>: "),
        ({"views_yaml": [SIMPLE_VIEW], "topics_yaml": ["views: []\n"]}, "Failed to parse topic YAML from <topic_0>: "),
        ({"views_yaml": [SIMPLE_VIEW], "motifs_yaml": ["name: m\n", "type: custom\n"]}, "Failed to parse motif YAML from <motif_1>: "),
        ({"views_yaml": [SIMPLE_VIEW], "queries_yaml": ["description: x\n"]}, "Failed to parse query YAML from <query_0>: "),
    ],
)
def test_reading_failures_are_reported_without_prefix(kwargs, prefix):
    with pytest.raises(ValueError) as raised:
        tessera.catalog_list(**kwargs)
    assert str(raised.value).startswith(prefix)


def test_views_are_read_before_other_kinds():
    with pytest.raises(ValueError) as raised:
        tessera.catalog_list(["name: [unclosed"], ["not a mapping"])
    assert str(raised.value).startswith("Failed to parse view YAML from <view_0>: ")


def test_catalog_does_not_validate(fixture, capfd):
    views = [fixture("cat_customers.view.yml"), fixture("cat_customers.view.yml").replace("customers", "clients")]
    entries = tessera.catalog_list(views)
    assert [e["name"] for e in entries if e["kind"] == "view"] == ["customers", "clients"]
    assert capfd.readouterr().err == ""
