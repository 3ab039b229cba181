"""Compile latency for a small and a large model, beside the cost of just reading the YAML.

`catalog_list` reads every text and builds no layer, so it approximates the reading cost that
every call pays; `compile` adds validation, the layer, and SQL generation.

The chains join every view of a long line of foreign keys in one query: each doubling of the
length should at most about double the compile time (the growth column).
"""

import json
import statistics
import sys
import time

import tessera


def make_view(i, dims, measures, views):
    lines = [f"name: v{i}", f"table: schema.t{i}", "entities:", f"  - {{name: e{i}, type: primary, key: id}}"]
    if i > 0:
        lines.append(f"  - {{name: e{(i - 1)}, type: foreign, key: parent_id}}")
    lines.append("dimensions:")
    lines.append("  - {name: id, type: number, expr: id}")
    lines.append("  - {name: parent_id, type: number, expr: parent_id}")
    lines.append("  - {name: created_at, type: datetime, expr: created_at}")
    for d in range(dims):
        lines.append(f"  - {{name: d{d}, type: string, expr: col_{d}, description: dimension {d} of view {i}}}")
    lines.append("measures:")
    for m in range(measures):
        lines.append(f"  - {{name: m{m}, type: sum, expr: amount_{m}}}")
    lines.append(f"  - {{name: ratio, type: number, expr: '{{{{ m0 }}}} / NULLIF({{{{ m1 }}}}, 0)'}}")
    return "\n".join(lines) + "\n"


def timed(fn, repeat):
    samples = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        samples.append(time.perf_counter() - start)
    return statistics.median(samples) * 1e6


def run(label, views, query, repeat):
    text = json.dumps(query)
    tessera.compile(views, text, "postgres")
    read_us = timed(lambda: tessera.catalog_list(views), repeat)
    compile_us = timed(lambda: tessera.compile(views, text, "postgres"), repeat)
    size_kb = sum(len(v) for v in views) / 1024
    print(f"{label:<32} {len(views):>4} views {size_kb:>8.1f} KiB   read {read_us:>9.1f} us   compile {compile_us:>9.1f} us"
          f"   compile/read {compile_us / read_us:>5.2f}", end="")
    return compile_us


def make_chain_view(i, length):
    """Link i of a chain: a foreign key to link i - 1; only the last link has measures."""
    lines = [f"name: v{i}", f"table: schema.t{i}", "entities:", f"  - {{name: e{i}, type: primary, key: id}}"]
    if i > 0:
        lines.append(f"  - {{name: e{i - 1}, type: foreign, key: parent_id}}")
    lines.append("dimensions:")
    lines.append("  - {name: id, type: number, expr: id}")
    lines.append("  - {name: parent_id, type: number, expr: parent_id}")
    lines.append("  - {name: d0, type: string, expr: col_0}")
    if i == length - 1:
        lines.append("measures:")
        lines.append("  - {name: m0, type: sum, expr: amount_0}")
    return "\n".join(lines) + "\n"


def run_chains(lengths, repeat):
    previous = None
    for length in lengths:
        views = [make_chain_view(i, length) for i in range(length)]
        query = {"dimensions": ["v0.d0"], "measures": [f"v{length - 1}.m0"]}
        compile_us = run(f"chain ({length} views joined)", views, query, repeat)
        print(f"   growth x{compile_us / previous:.2f}" if previous else "")
        previous = compile_us


def main():
    repeat = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    small = [make_view(i, 5, 3, 2) for i in range(2)]
    run("small (2 views, join, filter)", small,
        {"dimensions": ["v0.d0"], "measures": ["v1.m0", "v1.ratio"],
         "filters": [{"member": "v1.d1", "operator": "equals", "values": ["x"]}],
         "time_dimensions": [{"dimension": "v1.created_at", "granularity": "month", "date_range": ["last 3 months"]}]},
        repeat)
    print()
    large = [make_view(i, 40, 20, 60) for i in range(60)]
    run("large (60 views, 5-hop join)", large,
        {"dimensions": ["v50.d3", "v55.d7"], "measures": ["v55.m4", "v55.ratio"],
         "filters": [{"member": "v52.d1", "operator": "contains", "values": ["a", "b"]}]},
        max(repeat // 10, 5))
    print()
    run_chains([320, 640, 1280], max(repeat // 40, 3))


if __name__ == "__main__":
    main()
