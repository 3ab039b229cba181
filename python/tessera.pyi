"""Type stubs of the `tessera` extension module.

`ColumnInfo`, `CompileResult` and `CatalogEntry` exist only for type checkers: the module
returns plain dicts and lists. Import them under `if typing.TYPE_CHECKING:`.
"""

from collections.abc import Sequence
from typing import Literal, NotRequired, TypedDict, final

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

# Functions for tools built on the module (the command line, the server). They are module
# attributes, not part of `__all__`.

class PanicException(BaseException):
    """An internal invariant of the tessera engine was broken: a fault of the engine, never of
    the texts. Derived from `BaseException`, so `except Exception` does not catch it."""

class DialectEntry(TypedDict):
    """One dialect that `compile` accepts: the warehouse it writes for and its names."""

    names: list[str]
    warehouse: str

class SavedQueryStep(TypedDict):
    """One step of a saved query; `query` is what `json.dumps` turns into query JSON."""

    name: str
    query: dict[str, object]
    description: NotRequired[str]

class SavedQuery(TypedDict):
    """A saved query with its effective steps, in order."""

    name: str
    steps: list[SavedQueryStep]
    description: NotRequired[str]

def check_model(
    views_yaml: Sequence[str],
    topics_yaml: Sequence[str] | None = None,
    motifs_yaml: Sequence[str] | None = None,
    queries_yaml: Sequence[str] | None = None,
    dialect: str | None = None,
) -> Literal[True]:
    """Check a model as a compile would, before any question is asked."""

def saved_query(queries_yaml: Sequence[str], name: str) -> SavedQuery:
    """The saved query of that name with its steps."""

def dialects() -> list[DialectEntry]:
    """The dialects `compile` accepts."""

class ExplainedFact(TypedDict):
    """One fact of a query: its view, measures, join path and the bridges the path crosses."""

    view: str
    measures: list[str]
    joins: list[dict[str, str]]  # from, to, entity, relationship (many_to_one or one_to_many)
    bridges: list[str]
    cte: NotRequired[str]

class Explanation(TypedDict):
    """How `compile` answers a query."""

    route: Literal["plain", "pre-aggregation", "multi-fact", "shift"]
    facts: list[ExplainedFact]

def explain(
    views_yaml: Sequence[str],
    query_json: str,
    dialect: str,
    topics_yaml: Sequence[str] | None = None,
    motifs_yaml: Sequence[str] | None = None,
    queries_yaml: Sequence[str] | None = None,
) -> Explanation:
    """How `compile` answers the query."""

@final
class Model:
    """A model read, validated and joined once, for many questions; immutable, so threads may
    share it. Construction raises what `compile` raises for the same texts."""

    def __new__(
        cls,
        views_yaml: Sequence[str],
        topics_yaml: Sequence[str] | None = None,
        motifs_yaml: Sequence[str] | None = None,
        queries_yaml: Sequence[str] | None = None,
    ) -> Model: ...
    def compile(self, query_json: str, dialect: str) -> CompileResult:
        """What `tessera.compile` returns for the same texts; releases the interpreter lock."""
    def explain(self, query_json: str, dialect: str) -> Explanation:
        """What `tessera.explain` returns for the same texts."""
    def catalog(self) -> list[CatalogEntry]:
        """What `tessera.catalog_list` returns for the same texts."""
    def saved_query(self, name: str) -> SavedQuery:
        """What `tessera.saved_query` returns for the same texts."""
