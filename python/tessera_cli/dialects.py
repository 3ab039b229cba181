"""The dialect names that `tessera.compile` accepts, as the module lists them, grouped by the
warehouse they write for. Names are compared case-insensitively."""

from __future__ import annotations

import tessera


def dialects() -> list[tuple[str, list[str]]]:
    """(warehouse, accepted names; the first is the name the command line prints and suggests)."""
    return [(entry["warehouse"], entry["names"]) for entry in tessera.dialects()]


def warehouse_of(name: str) -> str | None:
    """The warehouse a dialect name writes for, or None for a name the module does not accept."""
    for warehouse, names in dialects():
        if name.lower() in names:
            return warehouse
    return None
