"""`tessera.Model`: a model read once answers exactly as the stateless functions do, raises what
they raise, and may be shared by threads."""

import concurrent.futures
import gc
import json
import pathlib
import sys

import pytest

import tessera

from engines.cases import ALL, motifs_yaml, views_yaml

REPO = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = REPO / "examples" / "model"
sys.path.insert(0, str(REPO / "bench"))
import models  # noqa: E402

DIALECTS = [entry["names"][0] for entry in tessera.dialects()]


def texts(kind: str) -> list[str]:
    return [path.read_text() for path in sorted(EXAMPLES.rglob(f"*.{kind}.yml"))]


def outcome(call):
    """What a call gives: its result, or the type and text of what it raised."""
    try:
        return ("ok", call())
    except ValueError as error:
        return ("error", str(error))


@pytest.fixture(scope="module")
def example():
    return texts("view"), texts("topic"), texts("motif"), texts("query")


def example_questions(example):
    views, topics, motifs, queries = example
    questions = []
    for entry in tessera.catalog_list(views, topics, motifs, queries):
        if entry["kind"] == "saved_query":
            questions += [step["query"] for step in tessera.saved_query(queries, entry["name"])["steps"]]
        elif entry["kind"] == "measure":
            questions.append({"measures": [entry["name"]], "dimensions": ["customers.region"]})
    questions += [{"measures": ["orders.nope"]}, {"measures": ["orders.revenue"], "motif": "rnak"}, {"measure": []}]
    return questions


def test_the_example_model_answers_as_the_stateless_compile(example, capfd):
    views, topics, motifs, queries = example
    model = tessera.Model(views, topics, motifs, queries)
    for question in example_questions(example):
        text = json.dumps(question)
        for dialect in DIALECTS + ["Postgres", "oracle"]:
            capfd.readouterr()
            stateless = outcome(lambda: tessera.compile(views, text, dialect, topics, motifs, queries))
            stateless_err = capfd.readouterr().err
            prepared = outcome(lambda: model.compile(text, dialect))
            assert prepared == stateless, (question, dialect)
            assert capfd.readouterr().err == stateless_err, (question, dialect)
        assert outcome(lambda: model.explain(text, "duckdb")) == outcome(
            lambda: tessera.explain(views, text, "duckdb", topics, motifs, queries))  # fmt: skip
    assert model.catalog() == tessera.catalog_list(views, topics, motifs, queries)
    assert model.saved_query("region_review") == tessera.saved_query(queries, "region_review")
    assert outcome(lambda: model.saved_query("reveiw")) == outcome(lambda: tessera.saved_query(queries, "reveiw"))


@pytest.mark.parametrize("dialect", DIALECTS)
def test_the_engine_cases_answer_as_the_stateless_compile(dialect):
    views, motifs = views_yaml(), motifs_yaml()
    model = tessera.Model(views, motifs_yaml=motifs)
    for case in ALL:
        text = json.dumps(case.query)
        assert outcome(lambda: model.compile(text, dialect)) == outcome(
            lambda: tessera.compile(views, text, dialect, motifs_yaml=motifs)), case.name  # fmt: skip


@pytest.mark.parametrize(
    "files, question",
    [models.chain_model(20), models.star_model(20), models.deep_measures_model(40), models.wide_view_model(50),
     models.promoted_model(50), models.many_topics_model(30),
     *[(models.main_model(10), shape) for shape in models.QUERY_SHAPES.values()]],  # fmt: skip
)
def test_the_benchmark_models_answer_as_the_stateless_compile(files, question):
    def of_kind(suffix):
        return [text for name, text in sorted(files.items()) if name.endswith(suffix)] or None

    views, topics, motifs = of_kind(".view.yml"), of_kind(".topic.yml"), of_kind(".motif.yml")
    model = tessera.Model(views, topics, motifs)
    text = json.dumps(question)
    assert model.compile(text, "postgres") == tessera.compile(views, text, "postgres", topics, motifs)


ORDERS = "name: orders\ntable: orders\ndimensions:\n  - {name: status, type: string, expr: status}\n" \
         "measures:\n  - {name: count, type: count}\n"  # fmt: skip


@pytest.mark.parametrize(
    "views, topics, motifs, queries",
    [
        (["name: [\n"], None, None, None),
        ([ORDERS, ORDERS], None, None, None),
        ([ORDERS], ["name: t\nviews: [nowhere]\n"], None, None),
        ([ORDERS], None, ["name: m\n"], None),
        ([ORDERS], None, None, ["name: q\n"]),
        ([ORDERS + "measure: []\n"], None, None, None),  # a warning, no error
    ],
    ids=["unreadable view", "duplicate views", "unknown topic view", "motif without outputs", "query without steps",
         "unknown key"],
)
def test_construction_raises_and_warns_as_a_compile_does(capfd, views, topics, motifs, queries):
    capfd.readouterr()
    question = json.dumps({"measures": ["orders.count"]})
    stateless = outcome(lambda: tessera.compile(views, question, "duckdb", topics, motifs, queries) and None)
    stateless_err = capfd.readouterr().err
    prepared = outcome(lambda: tessera.Model(views, topics, motifs, queries) and None)
    assert prepared == stateless
    assert capfd.readouterr().err == stateless_err


def test_a_model_outlives_its_texts():
    views = [ORDERS.replace("orders", "orders" + str(i)) for i in range(3)]
    question = json.dumps({"measures": ["orders1.count"], "dimensions": ["orders1.status"]})
    expected = tessera.compile(views, question, "duckdb")
    model = tessera.Model(views)
    del views
    gc.collect()
    assert model.compile(question, "duckdb") == expected


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda: tessera.Model("name: v\n"), TypeError, "a single 'str' cannot be taken as a list of texts"),
        (lambda: tessera.Model([ORDERS], topics_yaml=[1]), TypeError, "'int' object is not an instance of 'str'"),
        (lambda: tessera.Model(), TypeError, "views_yaml"),
        (lambda: tessera.Model([ORDERS]).compile("{}"), TypeError, "missing 1 required positional argument: 'dialect'"),
        (lambda: tessera.Model([ORDERS]).compile(b"{}", "duckdb"), TypeError, "'bytes' object is not an instance"),
        (lambda: tessera.Model([ORDERS]).saved_query(None), TypeError, "'None' is not an instance of 'str'"),
    ],
    ids=["one text", "topic not a text", "no views", "no dialect", "bytes question", "no name"],
)
def test_bad_arguments_raise_type_errors(call, error, text):
    with pytest.raises(error, match=None) as raised:
        call()
    assert text in str(raised.value)


def test_eight_threads_share_one_model(example):
    views, topics, motifs, queries = example
    model = tessera.Model(views, topics, motifs, queries)
    work = [(json.dumps(q), d) for q in example_questions(example) for d in ("postgres", "bigquery", "mysql")]
    expected = [outcome(lambda: model.compile(text, dialect)) for text, dialect in work]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for _ in range(3):
            answers = list(pool.map(lambda item: outcome(lambda: model.compile(*item)), work))
            assert answers == expected
    assert repr(model) == "<tessera.Model: 4 views, 1 topic, 1 motif, 2 saved queries>"
