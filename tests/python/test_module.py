"""The module's surface: argument binding and conversion, messages and result shapes."""

import importlib
import inspect

import pytest

import tessera

VIEW = """
name: orders
table: analytics.orders
dimensions:
  - name: status
    type: string
    expr: status
measures:
  - name: count
    type: count
"""
QUERY = '{"measures": ["orders.count"]}'


def test_all_lists_the_three_functions_in_order():
    assert tessera.__all__ == ["compile", "validate", "catalog_list"]
    assert tessera.__doc__ == "The tessera Python module."
    for name in tessera.__all__:
        assert getattr(tessera, name).__module__ == "tessera"


def test_panic_exception_is_a_base_exception_importable_by_name():
    panic = tessera.PanicException
    assert issubclass(panic, BaseException)
    assert not issubclass(panic, Exception)
    assert (panic.__module__, panic.__qualname__) == ("tessera", "PanicException")
    assert panic.__doc__ == "An internal invariant of the tessera engine was broken."
    assert "PanicException" not in tessera.__all__
    from tessera import PanicException

    assert PanicException is panic
    assert importlib.import_module("tessera").PanicException is panic
    assert importlib.reload(tessera).PanicException is panic


@pytest.mark.parametrize(
    "fn, signature",
    [
        (tessera.compile, "(views_yaml, query_json, dialect, topics_yaml=None, motifs_yaml=None, queries_yaml=None)"),
        (tessera.validate, "(views_yaml, topics_yaml=None)"),
        (tessera.catalog_list, "(views_yaml, topics_yaml=None, motifs_yaml=None, queries_yaml=None)"),
    ],
)
def test_signatures_come_from_the_doc_strings(fn, signature):
    assert str(inspect.signature(fn)) == signature


def test_doc_strings_are_exact():
    assert tessera.compile.__doc__ == (
        "Compile a semantic query to SQL.\n\n"
        "Args:\n"
        "    views_yaml: List of .view.yml file contents (YAML strings).\n"
        "    query_json: Query as JSON string (same format as ``tessera query -q``).\n"
        '    dialect: SQL dialect string (e.g., "postgres", "bigquery", "duckdb").\n'
        "    topics_yaml: Optional list of .topic.yml file contents.\n"
        "    motifs_yaml: Optional list of .motif.yml file contents.\n"
        "    queries_yaml: Optional list of .query.yml file contents (saved queries).\n\n"
        "Returns:\n"
        "    dict with ``sql``, ``params``, ``columns``, and ``default_limit_applied`` keys.\n\n"
        "Raises:\n"
        "    ValueError: If inputs are invalid or compilation fails."
    )
    assert tessera.validate.__doc__ == (
        "Validate view YAML without compiling a query.\n\n"
        "Args:\n"
        "    views_yaml: List of .view.yml file contents (YAML strings).\n"
        "    topics_yaml: Optional list of .topic.yml file contents.\n\n"
        "Returns:\n"
        "    True if all views parse and validate successfully.\n\n"
        "Raises:\n"
        "    ValueError: If validation fails."
    )
    assert tessera.catalog_list.__doc__ == (
        "List all semantic objects (views, dimensions, measures, motifs, etc.).\n\n"
        "Args:\n"
        "    views_yaml: List of .view.yml file contents (YAML strings).\n"
        "    topics_yaml: Optional list of .topic.yml file contents.\n"
        "    motifs_yaml: Optional list of .motif.yml file contents.\n"
        "    queries_yaml: Optional list of .query.yml file contents (saved queries).\n\n"
        "Returns:\n"
        "    list of dicts, each with ``kind``, ``name``, ``description``, ``view``,\n"
        "    ``member_type``, and ``meta`` keys.\n\n"
        "Raises:\n"
        "    ValueError: If inputs are invalid."
    )


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: tessera.compile([VIEW], QUERY), "compile() missing 1 required positional argument: 'dialect'"),
        (lambda: tessera.compile([VIEW]), "compile() missing 2 required positional arguments: 'query_json' and 'dialect'"),
        (lambda: tessera.compile(), "compile() missing 3 required positional arguments: 'views_yaml', 'query_json', and 'dialect'"),
        (lambda: tessera.validate(), "validate() missing 1 required positional argument: 'views_yaml'"),
        (lambda: tessera.compile(*range(7)), "compile() takes from 3 to 6 positional arguments but 7 were given"),
        (lambda: tessera.validate(1, 2, 3), "validate() takes from 1 to 2 positional arguments but 3 were given"),
        (lambda: tessera.catalog_list(*range(5)), "catalog_list() takes from 1 to 4 positional arguments but 5 were given"),
        (lambda: tessera.validate([VIEW], views=[]), "validate() got an unexpected keyword argument 'views'"),
        (lambda: tessera.validate([VIEW], views_yaml=[]), "validate() got multiple values for argument 'views_yaml'"),
    ],
)
def test_binding_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message
    assert not getattr(info.value, "__notes__", None)


class NotASequence:
    pass


@pytest.mark.parametrize(
    "call, message, parameter",
    [
        (lambda: tessera.compile([VIEW], None, "postgres"), "'None' is not an instance of 'str'", "query_json"),
        (lambda: tessera.compile([VIEW], QUERY, 5), "'int' object is not an instance of 'str'", "dialect"),
        (lambda: tessera.compile({VIEW}, QUERY, "postgres"), "'set' object is not an instance of 'Sequence'", "views_yaml"),
        (lambda: tessera.validate([VIEW, 3]), "'int' object is not an instance of 'str'", "views_yaml"),
        (lambda: tessera.validate([VIEW], NotASequence()), "'NotASequence' object is not an instance of 'Sequence'", "topics_yaml"),
        (lambda: tessera.catalog_list([VIEW], None, None, [b"x"]), "'bytes' object is not an instance of 'str'", "queries_yaml"),
    ],
)
def test_conversion_errors_carry_a_note(call, message, parameter):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message
    assert info.value.__notes__ == [f"while processing '{parameter}'"]


def test_a_single_text_is_not_a_list_of_texts():
    with pytest.raises(TypeError) as info:
        tessera.validate(VIEW)
    assert "list" in str(info.value)
    assert info.value.__notes__ == ["while processing 'views_yaml'"]


def test_conversion_runs_left_to_right():
    with pytest.raises(TypeError) as info:
        tessera.compile("not a list", None, None)
    assert info.value.__notes__ == ["while processing 'views_yaml'"]


def test_lone_surrogates_fail_with_the_encoding_error():
    with pytest.raises(UnicodeEncodeError) as info:
        tessera.compile([VIEW], "\ud800", "postgres")
    assert info.value.__notes__ == ["while processing 'query_json'"]


def test_validate_returns_the_true_singleton_for_tuples_and_lists():
    assert tessera.validate([VIEW]) is True
    assert tessera.validate((VIEW,)) is True
    assert tessera.validate([VIEW], topics_yaml=[]) is True


def test_unknown_dialect_is_a_value_error():
    with pytest.raises(ValueError) as info:
        tessera.compile([VIEW], QUERY, "postgre")
    assert str(info.value) == (
        "Unknown dialect: postgre; did you mean 'postgres'? Dialects: postgres, postgresql, pg, mysql, bigquery, bq, "
        "snowflake, sf, duckdb, duck, motherduck, gsheets, kestrel, kestrel_managed, clickhouse, ch, databricks, "
        "redshift, rs, sqlite, domo, presto, trino"
    )
