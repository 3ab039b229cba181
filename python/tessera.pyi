"""Type stubs of the `tessera` extension module.

`ColumnInfo`, `CompileResult` and `CatalogEntry` exist only for type checkers: the module
returns plain dicts and lists. Import them under `if typing.TYPE_CHECKING:`.
"""

from collections.abc import Sequence
from typing import Literal, NotRequired, TypedDict

__all__ = ["compile", "validate", "catalog_list"]

ColumnKind = Literal["Dimension", "Measure", "TimeDimension", "MotifComputed"]
CatalogKind = Literal["view", "dimension", "measure", "segment", "entity", "motif", "saved_query", "topic"]

class ColumnInfo(TypedDict):
    """One result column of a compiled statement."""

    alias: str
    kind: ColumnKind
    member: str

class CompileResult(TypedDict):
    """The statement that `compile` returns, with its bound values and result columns."""

    columns: list[ColumnInfo]
    default_limit_applied: bool
    params: list[str]
    sql: str

class CatalogEntry(TypedDict):
    """One semantic object listed by `catalog_list`; absent fields have no key."""

    kind: CatalogKind
    name: str
    description: NotRequired[str]
    member_type: NotRequired[str]
    meta: NotRequired[dict[str, list[str]]]
    view: NotRequired[str]

def compile(
    views_yaml: Sequence[str],
    query_json: str,
    dialect: str,
    topics_yaml: Sequence[str] | None = None,
    motifs_yaml: Sequence[str] | None = None,
    queries_yaml: Sequence[str] | None = None,
) -> CompileResult:
    """Compile a semantic query to SQL."""

def validate(views_yaml: Sequence[str], topics_yaml: Sequence[str] | None = None) -> Literal[True]:
    """Validate view YAML without compiling a query."""

def catalog_list(
    views_yaml: Sequence[str],
    topics_yaml: Sequence[str] | None = None,
    motifs_yaml: Sequence[str] | None = None,
    queries_yaml: Sequence[str] | None = None,
) -> list[CatalogEntry]:
    """List all semantic objects (views, dimensions, measures, motifs, etc.)."""
