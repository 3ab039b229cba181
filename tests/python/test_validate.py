"""The validation entry: schema errors without a kind, warnings on standard error."""

import pytest

import tessera

SHOP = ["val_orders.view.yml", "val_returns.view.yml", "val_customers.view.yml", "val_accounts.view.yml"]
COUNT_QUERY = '{"measures": ["orders.count"]}'

BROKEN_ERRORS = [
    "[broken] View must have either 'table' or 'sql'",
    "[broken] Measure 'total' references unknown entity/view 'ghost' in expr",
    "[broken] shift measure 'total_prior' has an invalid `by`: unknown interval unit 'fortnight' in '1 fortnight'",
]

SHOP_WARNINGS = (
    "Warning: [customers] explicit measure 'count' shadows promoted measure(s) from "
    "orders[customer], returns[customer] \u2014 the induced measure is not exposed. Ask for it on its own view "
    "('orders.count'); to silence this warning, give the explicit measure another name.\n"
    "Warning: [accounts] measure 'count' is induced from multiple source views "
    "(orders[customer\u2192account], returns[customer\u2192account], customers[account]). "
    "Queries must use `through` to disambiguate.\n"
    "Warning: [accounts] measure 'revenue' is induced from multiple source views "
    "(orders[customer\u2192account], returns[customer\u2192account]). Queries must use `through` to disambiguate.\n"
    "Warning: [customers] measure 'revenue' is induced from multiple source views "
    "(orders[customer], returns[customer]). Queries must use `through` to disambiguate.\n"
)

STORES_WARNING = (
    "Warning: [stores] Foreign entity 'region' has no matching primary entity in any view "
    "\u2014 join will not be available\n"
)


def texts(fixture, names):
    return [fixture(name) for name in names]


def test_valid_schema_returns_the_true_singleton_silently(fixture, capfd):
    assert tessera.validate(texts(fixture, ["val_customers.view.yml", "val_accounts.view.yml"])) is True
    assert capfd.readouterr().err == ""


def test_promotion_findings_are_warned_shadows_first(fixture, capfd):
    assert tessera.validate(texts(fixture, SHOP)) is True
    assert capfd.readouterr().err == SHOP_WARNINGS


def test_foreign_entity_without_primary_warns(fixture, capfd):
    assert tessera.validate([fixture("val_stores.view.yml")]) is True
    assert capfd.readouterr().err == STORES_WARNING


def test_all_errors_are_joined_without_a_kind_prefix(fixture, capfd):
    with pytest.raises(ValueError) as raised:
        tessera.validate([fixture("val_stores.view.yml"), fixture("val_broken.view.yml")])
    assert raised.value.args == ("\n".join(BROKEN_ERRORS),)
    # Warnings are written even when validation fails.
    assert capfd.readouterr().err == STORES_WARNING


def test_compile_reports_the_same_failure_as_a_schema_error(fixture, capfd):
    views = [fixture("val_stores.view.yml"), fixture("val_broken.view.yml")]
    with pytest.raises(ValueError) as raised:
        tessera.compile(views, COUNT_QUERY, "postgres")
    assert str(raised.value) == "Schema error: " + "\n".join(BROKEN_ERRORS)
    # Promotion runs twice in compile, but its warnings are written once.
    assert capfd.readouterr().err == STORES_WARNING


def test_compile_writes_promotion_warnings_once(fixture, capfd):
    try:
        tessera.compile(texts(fixture, SHOP), COUNT_QUERY, "postgres")
    except ValueError as error:
        assert not str(error).startswith("Schema error: ")
    assert capfd.readouterr().err == SHOP_WARNINGS


def test_duplicate_view_names_come_before_per_view_checks():
    view = "name: orders\ndimensions:\n  - name: id\n    type: number\n    expr: id\n"
    with pytest.raises(ValueError) as raised:
        tessera.validate([view, view])
    assert str(raised.value) == (
        "Duplicate view name: 'orders' (in <view_0> and <view_1>)\n"
        "[orders] View must have either 'table' or 'sql'\n"
        "[orders] View must have either 'table' or 'sql'"
    )


@pytest.mark.parametrize(
    "topic, message",
    [
        ("name: sales\nviews: [orders, customers]\nbase_view: orders\n", None),
        (
            "name: sales\nviews: [orders, tickets]\nbase_view: tickets\n",
            "[topic:sales] References unknown view: 'tickets'\n[topic:sales] base_view 'tickets' is not a known view",
        ),
    ],
)
def test_topics_must_name_known_views(fixture, topic, message):
    views = texts(fixture, ["val_orders.view.yml", "val_customers.view.yml", "val_accounts.view.yml"])
    if message is None:
        assert tessera.validate(views, [topic]) is True
    else:
        with pytest.raises(ValueError) as raised:
            tessera.validate(views, topics_yaml=[topic])
        assert str(raised.value) == message


def test_empty_topic_list_is_like_none(fixture):
    views = [fixture("val_orders.view.yml"), fixture("val_customers.view.yml"), fixture("val_accounts.view.yml")]
    assert tessera.validate(views, []) is True
    assert tessera.validate(views, None) is True


def test_reading_failures_name_their_label_without_prefix(fixture):
    with pytest.raises(ValueError) as raised:
        tessera.validate([fixture("val_accounts.view.yml"), "name: [unclosed"])
    assert str(raised.value).startswith("Failed to parse view YAML from <view_1>: ")
    with pytest.raises(ValueError) as raised:
        tessera.validate([fixture("val_accounts.view.yml")], ["views: [accounts]\n"])
    assert str(raised.value).startswith("Failed to parse topic YAML from <topic_0>: missing field `name`")


@pytest.mark.parametrize(
    "motif, query, message",
    [
        (
            "name: empty\ntype: custom\n",
            None,
            "[motif:empty] Custom motif must have at least one 'outputs' entry",
        ),
        (
            "name: ratio\noutputs:\n  - name: r\n    expr: '{{ measure }} / {{ cap }}'\n",
            None,
            "[motif:ratio] outputs column 'r' references undeclared param '{{cap}}' in expr",
        ),
        ("name: growth\ntype: builtin\n", None, "[motif:growth] Unknown builtin motif name"),
        (
            None,
            "name: filtered\nfilters:\n  - member: orders.id\n    operator: set\n",
            "[query:filtered] Query must have at least one step or inline query fields",
        ),
    ],
)
def test_compile_checks_motifs_and_saved_queries(fixture, motif, query, message):
    views = [fixture("val_accounts.view.yml")]
    with pytest.raises(ValueError) as raised:
        tessera.compile(
            views,
            '{"measures": ["accounts.id"]}',
            "postgres",
            motifs_yaml=[motif] if motif else None,
            queries_yaml=[query] if query else None,
        )
    assert str(raised.value) == "Schema error: " + message
