"""Reading the YAML texts: source labels, the four reading-error wrappers, inherit-form
entries without globals, and hostile documents, through every entry point."""

import pytest

import tessera

VIEW = "name: orders\ntable: analytics.orders\nmeasures:\n  - name: count\n    type: count\n"
TOPIC = "name: sales\nviews: [orders]\n"
MOTIF = "name: share\noutputs:\n  - name: pct\n    expr: \"1\"\n"
SAVED = "name: weekly\nmeasures: [orders.count]\n"
QUERY = '{"measures": ["orders.count"]}'


def compile_views(views, **more):
    return tessera.compile(views, QUERY, "postgres", **more)


def raised(call):
    with pytest.raises(ValueError) as info:
        call()
    return str(info.value)


@pytest.mark.parametrize(
    "call",
    [
        lambda views: compile_views(views),
        lambda views: tessera.validate(views),
        lambda views: tessera.catalog_list(views),
    ],
    ids=["compile", "validate", "catalog_list"],
)
@pytest.mark.parametrize(
    "views, message",
    [
        (
            [VIEW, "name: [\n"],
            "Failed to parse view YAML from <view_1>: did not find expected node content at line 2 column 1, "
            "while parsing a flow node at line 2 column 1",
        ),
        ([""], "Failed to parse view YAML from <view_0>: EOF while parsing a value"),
        (
            [VIEW + "---\nname: second\n"],
            "Failed to parse view YAML from <view_0>: "
            "deserializing from YAML containing more than one document is not supported",
        ),
        (["table: t\n"], "Failed to parse view YAML from <view_0>: missing field `name` at line 1 column 1"),
        (
            ["name: v\ntable: t\nmeasures:\n  - name: m\n    type: avg\n"],
            "Failed to parse view YAML from <view_0>: "
            "measures[0]: data did not match any variant of untagged enum MeasureItem at line 4 column 5; as a measure: "
            "type: unknown variant `avg`, expected one of `count`, `sum`, `average`, `min`, `max`, `count_distinct`, "
            "`count_distinct_approx`, `median`, `custom`, `number` at line 5 column 11",
        ),
        (
            ["name: v\ntable: t\nmeasures:\n  - name: total\n"],
            "Failed to parse view YAML from <view_0>: "
            "measures[0]: measure 'total' is missing required field `type` at line 4 column 5",
        ),
        (
            ["name: v\ntable: t\nrefresh_key: {}\n"],
            "Failed to parse view YAML from <view_0>: "
            "refresh_key: refresh_key must have exactly one of `sql` or `every` keys at line 3 column 14",
        ),
        (
            ["name: v\ntable: t\ndimensions:\n  - inherits_from: globals.semantics.dimensions.revenue\n"],
            "No globals loaded, but dimension 'revenue' references globals",
        ),
        (
            ["name: v\ntable: t\ndimensions:\n  - inherits_from: globals.dimensions.revenue\n"],
            "Invalid dimension inheritance path: 'globals.dimensions.revenue'. "
            "Expected: globals.semantics.dimensions.<name>",
        ),
        (
            ["[" * 100_000],
            "Failed to parse view YAML from <view_0>: recursion limit exceeded at line 1 column 129",
        ),
    ],
    ids=[
        "syntax",
        "empty",
        "two-documents",
        "missing-name",
        "measure-type-avg",
        "measure-without-type",
        "refresh-key",
        "no-globals",
        "bad-path",
        "deep-nesting",
    ],
)
def test_view_reading_errors_come_first(call, views, message):
    assert raised(lambda: call(views)) == message


def alias_bomb(levels):
    lines = ['l0: &l0 ["lol", "lol", "lol", "lol", "lol", "lol", "lol", "lol", "lol", "lol"]']
    for level in range(1, levels + 1):
        aliases = ", ".join([f"*l{level - 1}"] * 10)
        lines.append(f"l{level}: &l{level} [{aliases}]")
    return "name: bomb\n" + "\n".join(lines) + "\n"


def test_alias_bomb_is_refused():
    message = raised(lambda: tessera.catalog_list([alias_bomb(9)]))
    assert message.startswith("Failed to parse view YAML from <view_0>: repetition limit exceeded at line ")


def test_topic_errors_are_labelled_and_read_after_views():
    bad_topic = "name: t\nviews: []\ndefault_filters:\n  - field: orders.status\n    in: {}\n"
    expected = (
        "Failed to parse topic YAML from <topic_1>: "
        "default_filters[0].in: missing field `values` at line 5 column 9"
    )
    assert raised(lambda: tessera.validate([VIEW], [TOPIC, bad_topic])) == expected
    assert raised(lambda: tessera.catalog_list([VIEW], topics_yaml=[TOPIC, bad_topic])) == expected
    assert raised(lambda: compile_views([VIEW], topics_yaml=[TOPIC, bad_topic])) == expected
    # A broken view is reported before a broken topic.
    assert raised(lambda: tessera.validate(["x: 1\n"], [bad_topic])).startswith(
        "Failed to parse view YAML from <view_0>: "
    )


def test_topic_without_operator():
    topic = "name: t\nviews: [orders]\ndefault_filters:\n  - field: orders.status\n"
    assert raised(lambda: tessera.validate([VIEW], [topic])) == (
        "Failed to parse topic YAML from <topic_0>: "
        "default_filters[0]: no variant of enum TopicFilterType found in flattened data at line 4 column 5"
    )


@pytest.mark.parametrize(
    "call",
    [
        lambda motifs, queries: compile_views([VIEW], motifs_yaml=motifs, queries_yaml=queries),
        lambda motifs, queries: tessera.catalog_list([VIEW], motifs_yaml=motifs, queries_yaml=queries),
    ],
    ids=["compile", "catalog_list"],
)
def test_motif_and_saved_query_errors(call):
    both = "name: m\noutputs: []\nadds: []\n"
    assert raised(lambda: call([MOTIF, both], [SAVED])) == (
        "Failed to parse motif YAML from <motif_1>: duplicate field `outputs` at line 3 column 1"
    )
    assert raised(lambda: call([MOTIF], [SAVED, "name: q\nsteps:\n  - name: one\n"])) == (
        "Failed to parse query YAML from <query_1>: steps[0]: missing field `query` at line 3 column 5"
    )
    # Motifs are read before saved queries.
    assert raised(lambda: call(["type: custom\n"], ["a: 1\n---\n"])) == (
        "Failed to parse motif YAML from <motif_0>: missing field `name` at line 1 column 1"
    )


def test_view_keys_keep_the_text_of_plain_scalars():
    entries = tessera.catalog_list(["name: 2024\ntable: t\ndescription: 1.50\n"])
    views = [entry for entry in entries if entry["kind"] == "view"]
    assert views == [{"kind": "view", "name": "2024", "description": "1.50"}]
