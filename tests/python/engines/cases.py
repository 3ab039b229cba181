"""The broad query set: every compiler path, each query with its answer computed in Python."""

from __future__ import annotations

from .case import Case, motifs_yaml, views_yaml
from .order_cases import ORDERING
from .path_cases import FAN_OUT, MOTIFS, SHIFTS
from .plain_cases import FILTERS, PLAIN, TIMES

ALL: list[Case] = [*PLAIN, *FILTERS, *TIMES, *MOTIFS, *FAN_OUT, *SHIFTS, *ORDERING]


def by_name() -> dict[str, Case]:
    names = [c.name for c in ALL]
    assert len(names) == len(set(names)), "case names must be unique"
    return {c.name: c for c in ALL}

__all__ = ["ALL", "Case", "by_name", "motifs_yaml", "views_yaml"]
