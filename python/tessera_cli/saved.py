"""Saved queries as query JSON.

The module reads, validates and lists saved queries but compiles only JSON queries, so the
command line turns a saved query's step into the query JSON it stands for. The YAML is read
with the core schema of YAML 1.2, the one the module reads with: `yes`, `on` and `2024-01-01`
stay texts and `010` is ten, so a step means here what it means to the module's validation.
"""

from __future__ import annotations

import json
import math
import re
from typing import Any

import yaml

from tessera_cli.errors import CliError

# The keys of a query request; in a saved query they stand at the top level (the inline query)
# or under a step's `query`.
QUERY_KEYS = (
    "measures",
    "dimensions",
    "filters",
    "segments",
    "time_dimensions",
    "order",
    "limit",
    "offset",
    "timezone",
    "ungrouped",
    "through",
    "motif",
    "motif_params",
)


class CoreSchemaLoader(yaml.SafeLoader):
    """SafeLoader with the implicit types of the YAML 1.2 core schema only."""


CoreSchemaLoader.yaml_implicit_resolvers = {}
_CORE_TYPES = [
    ("tag:yaml.org,2002:null", r"^(?:~|null|Null|NULL|)$", ["~", "n", "N", ""]),
    ("tag:yaml.org,2002:bool", r"^(?:true|True|TRUE|false|False|FALSE)$", list("tTfF")),
    ("tag:yaml.org,2002:int", r"^(?:[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+)$", list("-+0123456789")),
    (
        "tag:yaml.org,2002:float",
        r"^(?:[-+]?(?:\.[0-9]+|[0-9]+(?:\.[0-9]*)?)(?:[eE][-+]?[0-9]+)?|[-+]?\.(?:inf|Inf|INF)|\.(?:nan|NaN|NAN))$",
        list("-+.0123456789"),
    ),
]
for _tag, _pattern, _first in _CORE_TYPES:
    CoreSchemaLoader.add_implicit_resolver(_tag, re.compile(_pattern), _first)


def _core_int(loader: yaml.SafeLoader, node: yaml.Node) -> int:
    text = str(loader.construct_scalar(node))  # type: ignore[arg-type]
    if text.startswith("0x"):
        return int(text[2:], 16)
    if text.startswith("0o"):
        return int(text[2:], 8)
    return int(text, 10)


def _core_float(loader: yaml.SafeLoader, node: yaml.Node) -> float:
    text = str(loader.construct_scalar(node)).lower()  # type: ignore[arg-type]
    if text.endswith(".inf"):
        return -math.inf if text.startswith("-") else math.inf
    if text == ".nan":
        return math.nan
    return float(text)


CoreSchemaLoader.add_constructor("tag:yaml.org,2002:int", _core_int)
CoreSchemaLoader.add_constructor("tag:yaml.org,2002:float", _core_float)


def _read_yaml(text: str, where: str) -> Any:
    try:
        return yaml.load(text, Loader=CoreSchemaLoader)  # noqa: S506 - a safe loader
    except (yaml.YAMLError, RecursionError) as error:
        raise CliError(f"cannot read {where}: {error}") from None


def effective_steps(record: dict[str, Any]) -> list[tuple[str, dict[str, Any]]]:
    """(step name, query mapping) of every step the saved query runs, in order."""
    steps = record.get("steps")
    if isinstance(steps, list) and steps:
        found = []
        for step in steps:
            if isinstance(step, dict) and isinstance(step.get("query"), dict):
                found.append((str(step.get("name")), step["query"]))
        return found
    inline = {key: record[key] for key in QUERY_KEYS if key in record}
    if inline.get("measures") or inline.get("dimensions"):
        return [(str(record.get("name")), inline)]
    return []


def saved_query_json(text: str, where: str, name: str, step: str | None) -> str:
    """The query JSON of one step of the saved query `name`, read from its file's text."""
    record = _read_yaml(text, where)
    if not isinstance(record, dict):
        raise CliError(f"cannot read {where}: a saved query is a YAML mapping")
    steps = effective_steps(record)
    names = ", ".join(n for n, _ in steps)
    if step is None:
        if len(steps) != 1:
            raise CliError(f"saved query '{name}' has {len(steps)} steps ({names}): choose one with --step")
        query = steps[0][1]
    else:
        chosen = [q for n, q in steps if n == step]
        if not chosen:
            raise CliError(f"saved query '{name}' has no step '{step}' (its steps: {names})")
        query = chosen[0]
    picked = {key: query[key] for key in QUERY_KEYS if key in query}
    try:
        return json.dumps(picked, allow_nan=False)
    except (TypeError, ValueError, RecursionError) as error:
        raise CliError(f"cannot turn saved query '{name}' of {where} into query JSON: {error}") from None
