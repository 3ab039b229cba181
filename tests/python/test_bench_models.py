"""The compile benchmark's generated models stay valid: every shape compiles, without warnings
(a warning written on every call would be timed with the compile)."""

import json
import pathlib
import sys

import pytest

import tessera

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "bench"))
import models  # noqa: E402


def compile_files(files, query):
    def of_kind(suffix):
        return [text for name, text in sorted(files.items()) if name.endswith(suffix)] or None

    return tessera.compile(of_kind(".view.yml"), json.dumps(query), "postgres", topics_yaml=of_kind(".topic.yml"),
                           motifs_yaml=of_kind(".motif.yml"))


@pytest.mark.parametrize("shape", sorted(models.QUERY_SHAPES))
def test_every_query_shape_compiles_on_the_main_model(shape, capfd):
    result = compile_files(models.main_model(10), models.QUERY_SHAPES[shape])
    assert result["sql"].startswith(("SELECT", "WITH"))
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize(
    "model",
    [
        lambda: models.chain_model(20),
        lambda: models.star_model(20),
        lambda: models.deep_measures_model(60),
        lambda: models.wide_view_model(50),
        lambda: models.wide_request_model(50),
        lambda: models.promoted_model(50),
        lambda: models.many_topics_model(30),
        lambda: (models.libyaml_model(10), models.QUERY_SHAPES["three joins"]),
    ],
    ids=["chain", "star", "deep measures", "wide view", "wide request", "promoted measures", "many topics",
         "texts libyaml reads"],
)
def test_every_adversarial_shape_compiles(model, capfd):
    files, query = model()
    result = compile_files(files, query)
    assert "{{" not in result["sql"]
    assert capfd.readouterr().err == ""
