"""A saved query's step as the query JSON it stands for, read by the module."""

from __future__ import annotations

import json
from typing import TYPE_CHECKING

import tessera
from tessera_cli.errors import CliError

if TYPE_CHECKING:
    from tessera import SavedQuery


def saved_query_json(queries: list[str], name: str, step: str | None) -> str:
    """The query JSON of one step of the saved query `name`. The module's own failure (a text
    that does not read, an unknown name) is raised as its ValueError."""
    return step_json(tessera.saved_query(queries, name), step)


def step_json(entry: SavedQuery, step: str | None) -> str:
    """The query JSON of one step of a saved query as the module gives it."""
    name = entry["name"]
    steps = entry["steps"]
    names = ", ".join(s["name"] for s in steps)
    if step is None:
        if len(steps) != 1:
            raise CliError(f"saved query '{name}' has {len(steps)} steps ({names}): choose one with --step")
        return json.dumps(steps[0]["query"], ensure_ascii=False)
    for found in steps:
        if found["name"] == step:
            return json.dumps(found["query"], ensure_ascii=False)
    raise CliError(f"saved query '{name}' has no step '{step}' (its steps: {names})")
