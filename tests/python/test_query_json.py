"""Reading the query JSON through the module: messages, and no crash on any text."""

import json

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import tessera

BARE_VIEW = "name: v\ntable: t\n"
VIEW = """
name: orders
table: shop.orders
dimensions:
  - name: status
    type: string
    expr: status
measures:
  - name: count
    type: count
"""

OPERATORS = (
    "`equals`, `notEquals`, `contains`, `notContains`, `startsWith`, `notStartsWith`, `endsWith`, "
    "`notEndsWith`, `gt`, `gte`, `lt`, `lte`, `set`, `notSet`, `inDateRange`, `notInDateRange`, "
    "`beforeDate`, `beforeOrOnDate`, `afterDate`, `afterOrOnDate`, `onTheDate`"
)


@pytest.mark.parametrize(
    "query, detail",
    [
        ('{"measures": null}', "invalid type: null, expected a sequence at line 1 column 17"),
        ('{"limit": -1}', "invalid value: integer `-1`, expected u64 at line 1 column 12"),
        ('{"limit": 10.0}', "invalid type: floating point `10.0`, expected u64 at line 1 column 14"),
        (
            '{"filters": [{"member": "orders.status", "operator": "equals", "values": [1]}]}',
            "invalid type: integer `1`, expected a string at line 1 column 75",
        ),
        (
            '{"filters": [{"member": "a.x", "operator": "Equals"}]}',
            f"unknown variant `Equals`, expected one of {OPERATORS} at line 1 column 51",
        ),
        ('{"time_dimensions": [{"granularity": "day"}]}', "missing field `dimension` at line 1 column 43"),
        ('{"measures": [], "measures": []}', "duplicate field `measures` at line 1 column 27"),
        ('{"order": [[]]}', "invalid length 0, expected struct OrderBy with 2 elements at line 1 column 13"),
        ("[1]", "invalid type: integer `1`, expected a sequence at line 1 column 2"),
        ('"orders.count"', 'invalid type: string "orders.count", expected struct QueryRequest at line 1 column 14'),
        ("", "EOF while parsing a value at line 1 column 0"),
        ("{} {}", "trailing characters at line 1 column 4"),
        ('{"measures": ["a"]', "EOF while parsing an object at line 1 column 18"),
        ('{"measures": ["\\ud800"]}', "unexpected end of hex escape at line 1 column 22"),
        ("[" * 128 + "]" * 128, "recursion limit exceeded at line 1 column 128"),
    ],
)
@pytest.mark.parametrize("view", [BARE_VIEW, VIEW])
def test_bad_query_text_is_reported_with_its_detail(view, query, detail):
    with pytest.raises(ValueError) as error:
        tessera.compile([view], query, "postgres")
    assert str(error.value) == f"Invalid query JSON: {detail}"


@pytest.mark.parametrize(
    "query",
    [
        '{"measures": ["orders.count"]}',
        '{"measures": ["orders.count"], "timezone": null, "limit": 0, "unknown": {"deep": [1, 2]}}',
        '{"measures": ["orders.count"], "filters": [{"member": "orders.status", "operator": {"notSet": null}}]}',
        '{"dimensions": ["orders.status"], "order": [["orders.status", true]], "motif_params": {"w": 7, "w": 14}}',
        '[["orders.count"], [], [], [], [], [], 5, null, null, false, [], null]',
    ],
)
def test_accepted_query_texts_compile(query):
    result = tessera.compile([VIEW], query, "postgres")
    assert result["sql"].startswith("SELECT")


def test_a_limit_of_zero_is_kept():
    result = tessera.compile([VIEW], '{"measures": ["orders.count"], "limit": 0}', "postgres")
    assert result["sql"].endswith("LIMIT 0")
    assert result["default_limit_applied"] is False


def compile_any(query):
    """Compiles; a refusal must be an ordinary error, never a crash or another exception."""
    try:
        tessera.compile([VIEW], query, "postgres")
    except (ValueError, TypeError):
        pass


json_values = st.recursive(
    st.none() | st.booleans() | st.integers() | st.floats(allow_nan=False) | st.text(),
    lambda children: st.lists(children, max_size=4) | st.dictionaries(st.text(max_size=12), children, max_size=4),
    max_leaves=30,
)
query_keys = st.sampled_from(
    ["measures", "dimensions", "filters", "segments", "time_dimensions", "order", "limit", "offset",
     "timezone", "ungrouped", "through", "motif", "motif_params", "member", "operator", "values", "and",
     "or", "dimension", "granularity", "date_range", "id", "desc", "equals"]
)
query_like = st.recursive(
    st.none() | st.booleans() | st.integers() | st.sampled_from(["orders.count", "orders.status", "equals", "day"]),
    lambda children: st.lists(children, max_size=4) | st.dictionaries(query_keys, children, max_size=5),
    max_leaves=25,
)


@settings(max_examples=300, suppress_health_check=[HealthCheck.too_slow], deadline=None)
@given(st.text())
def test_any_text_is_read_or_refused(text):
    compile_any(text)


@settings(max_examples=300, suppress_health_check=[HealthCheck.too_slow], deadline=None)
@given(st.binary(), st.sampled_from(["replace", "surrogateescape", "ignore"]))
def test_any_bytes_are_read_or_refused(data, errors):
    compile_any(data.decode("utf-8", errors=errors))


@settings(max_examples=300, suppress_health_check=[HealthCheck.too_slow], deadline=None)
@given(json_values | query_like)
def test_any_json_document_is_read_or_refused(value):
    compile_any(json.dumps(value))


@settings(max_examples=100, suppress_health_check=[HealthCheck.too_slow], deadline=None)
@given(query_like, st.integers(min_value=0), st.integers(min_value=1, max_value=40))
def test_damaged_documents_are_read_or_refused(value, seed, cut):
    text = json.dumps(value)
    position = seed % (len(text) + 1)
    compile_any(text[:position] + text[position + cut:])
    compile_any(text[:position])


@pytest.mark.parametrize(
    "text",
    [
        "[" * 100000,
        "{" * 100000,
        '{"a":' * 100000,
        "[" * 100000 + "]" * 100000,
        '{"filters": [' + '{"or": [' * 5000,
        '"' + "\\" * 99999,
        "9" * 100000,
        "1e" + "9" * 100000,
        '["' + "x" * 1000000 + '"]',
    ],
    ids=["arrays", "objects", "keys", "closed-arrays", "filter-groups", "escapes", "digits", "exponent", "long-string"],
)
def test_hostile_texts_are_refused_quickly(text):
    with pytest.raises(ValueError) as error:
        tessera.compile([VIEW], text, "postgres")
    assert str(error.value).startswith("Invalid query JSON: ")
