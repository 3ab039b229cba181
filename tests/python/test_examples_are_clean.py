"""The example model and the README's example compile without a warning: a user's first run
should show none, so that the warnings they later see mean something."""

import pathlib
import re

import tessera

REPO = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = REPO / "examples" / "model"


def texts(kind: str) -> list[str]:
    return [path.read_text() for path in sorted(EXAMPLES.rglob(f"*.{kind}.yml"))]


def test_the_example_model_checks_without_a_warning(capfd):
    capfd.readouterr()
    assert tessera.check_model(texts("view"), texts("topic"), texts("motif"), texts("query")) is True
    for step_of in (tessera.saved_query(texts("query"), entry["name"]) for entry in
                    tessera.catalog_list(texts("view"), None, None, texts("query")) if entry["kind"] == "saved_query"):
        assert step_of["steps"]
    assert capfd.readouterr().err == ""


def test_the_readme_example_runs_without_a_warning(capfd):
    readme = (REPO / "README.md").read_text()
    blocks = re.findall(r"```python\n(.*?)```", readme, flags=re.DOTALL)
    assert blocks, "the README shows the module in a python block"
    capfd.readouterr()
    namespace: dict = {}  # a later block goes on from the names of the earlier ones
    for block in blocks:
        exec(compile(block, "README.md", "exec"), namespace)  # noqa: S102 - the README's own example
    assert capfd.readouterr().err == ""
