"""Writes N view files for bench/yaml_readers.c.

Even-numbered views use flow mappings for their list items, odd-numbered views use
block mappings (both appear in real models). With the default five dimensions a view
is about 0.85 KiB; --dims 8 gives about 1.1 KiB.

    python3 bench/yaml_readers_models.py [--dims D] OUT_DIR N [N ...]

writes OUT_DIR/nN/view_00000.yml ... for each N and prints one line per folder.
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

# Each item is a list of (key, raw YAML scalar text) pairs, rendered as written.
Item = list[tuple[str, str]]


def view_sections(i: int, dims: int = 5, measures: int = 3) -> tuple[list[tuple[str, str]], list[tuple[str, list[Item]]]]:
    head = [("name", f"v{i}"), ("table", f"schema.t{i}")]
    entities: list[Item] = [[("name", f"e{i}"), ("type", "primary"), ("key", "id")]]
    if i > 0:
        entities.append([("name", f"e{i - 1}"), ("type", "foreign"), ("key", "parent_id")])
    dimensions: list[Item] = [
        [("name", "id"), ("type", "number"), ("expr", "id")],
        [("name", "created_at"), ("type", "datetime"), ("expr", "created_at")],
    ]
    for d in range(dims):
        dimensions.append(
            [("name", f"d{d}"), ("type", "string"), ("expr", f"col_{d}"), ("description", f"dimension {d} of view {i}")]
        )
    measure_items: list[Item] = [[("name", f"m{m}"), ("type", "sum"), ("expr", f"amount_{m}")] for m in range(measures)]
    measure_items.append([("name", "ratio"), ("type", "number"), ("expr", "'{{ m0 }} / NULLIF({{ m1 }}, 0)'")])
    return head, [("entities", entities), ("dimensions", dimensions), ("measures", measure_items)]


def make_view(i: int, block: bool, dims: int = 5) -> str:
    head, sections = view_sections(i, dims=dims)
    lines = [f"{key}: {value}" for key, value in head]
    for section, items in sections:
        lines.append(f"{section}:")
        for item in items:
            if block:
                for n, (key, value) in enumerate(item):
                    lines.append(f"  {'- ' if n == 0 else '  '}{key}: {value}")
            else:
                lines.append("  - {" + ", ".join(f"{key}: {value}" for key, value in item) + "}")
    return "\n".join(lines) + "\n"


def write_views(folder: Path, count: int, dims: int) -> int:
    folder.mkdir(parents=True, exist_ok=True)
    total = 0
    for i in range(count):
        text = make_view(i, block=i % 2 == 1, dims=dims)
        (folder / f"view_{i:05d}.yml").write_text(text)
        total += len(text.encode())
    return total


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description="Write view files for bench/yaml_readers.c.")
    parser.add_argument("--dims", type=int, default=5, help="dimensions per view (default 5)")
    parser.add_argument("out", type=Path)
    parser.add_argument("counts", type=int, nargs="+")
    args = parser.parse_args(argv[1:])
    for count in args.counts:
        folder = args.out / f"n{count}"
        total = write_views(folder, count, args.dims)
        print(f"{folder}: {count} views, {total} bytes, {total / count:.0f} bytes per view")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
