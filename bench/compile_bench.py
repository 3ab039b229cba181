"""Compile cost against the floor of a compile: the bare libyaml parse of the same texts.

Every call reads, validates and builds its whole model afresh, so the parse of its YAML is the
least a compile can cost. The driver (bench/driver, built by `make build`) times a compile and a
bare libyaml event loop over the same texts alternately, call by call in one loop, and reports the
median ratio; a second build of it wraps the allocator and reports the peak bytes one compile
holds (and the bare parse's own peak: libyaml's buffers, a fixed 64 KiB or so). With --instructions
the same ratios are counted in instructions under callgrind.

Cells: generated models of 10 to 1,000 views (about 1 KiB of YAML each) times five query shapes,
the same models with texts the fast reader declines (a tab in a comment), which libyaml reads,
then adversarial shapes (long chains, a request naming every measure of a wide view, a wide star,
deep measure references, a wide view, many topics).
The last column of a chain and of the wide request is the compile time over the shape half as
long (half as wide): linear work gives 2.
The reader gain is what the fast YAML reader (rapidyaml) buys: a compile with libyaml's reader
(the compile less the fast reading of every text plus libyaml's reading of them, each timed in the
same loop) over the compile.
The memory goal: a model under 100 KiB of YAML peaks under 1 MiB (the bytes one compile holds,
which the interpreter's own do not include); a larger one at most 8x its YAML. The summary checks
it over the query shapes and the texts libyaml reads, and gives the same figures for the
adversarial shapes.
The output is Markdown, as kept in bench/README.md.
"""

import argparse
import json
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import models  # noqa: E402

SIZES = [10, 50, 200, 500, 1000]
DIALECT = "postgres"
SMALL_MODEL_BYTES = 100 * 1024
SMALL_MODEL_PEAK_GOAL = 1024 * 1024
LARGE_MODEL_RATIO_GOAL = 8.0


def driver_paths(build):
    base = pathlib.Path(build) / "bench" / "driver"
    return base / "tessera_bench", base / "tessera_bench_memory"


def run_json(command):
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def callgrind_instructions(driver, folder, rounds):
    """Instructions of `rounds` compiles and of as many bare parses, run alternately in one process
    (so both see the same state of the allocator) and counted only inside the driver's loops."""
    out_file = folder / "callgrind.out"
    subprocess.run(
        ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}", "--collect-atstart=no",
         "--toggle-collect=tessera_bench::run_*", str(driver), str(folder), str(folder / "query.json"), DIALECT, "run",
         "both", str(rounds)],
        check=True, capture_output=True, text=True)
    annotated = subprocess.run(["callgrind_annotate", "--inclusive=yes", str(out_file)], check=True,
                               capture_output=True, text=True).stdout
    counts = {}
    loops = ("run_compiles", "run_parses", "run_fast_reads", "run_libyaml_reads")
    for line in annotated.splitlines():
        for loop in loops:
            if f"tessera_bench::{loop}(" in line:
                counts[loop] = int(line.split()[0].replace(",", ""))
    if len(counts) != len(loops):
        raise RuntimeError(f"callgrind gave no count: {annotated[-500:]}")
    return [counts[loop] for loop in loops]


class Bench:
    def __init__(self, args):
        self.args = args
        self.timer, self.memory = driver_paths(args.build)
        for path in (self.timer, self.memory):
            if not path.exists():
                sys.exit(f"{path} is missing: run `make build` first")
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="tessera-bench-"))
        self.ratios = []

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def cell(self, name, files, query):
        folder = self.root / name.replace(" ", "_")
        if folder.exists():
            shutil.rmtree(folder)
        models.write(folder, files, query)
        command = [str(self.timer), str(folder), str(folder / "query.json"), DIALECT]
        timed = run_json(command + ["time", str(self.args.seconds)])
        memory = run_json([str(self.memory), str(folder), str(folder / "query.json"), DIALECT, "memory"])
        row = {
            "median": timed["compile_median_us"],
            "p90": timed["compile_p90_us"],
            "parse": timed["parse_median_us"],
            "ratio": timed["ratio_median"],
            "gain": timed["reader_gain_median"],
            "kib": timed["yaml_bytes"] / 1024,
            "yaml_bytes": timed["yaml_bytes"],
            "peak_bytes": memory["peak_bytes"],
            "memory": memory["peak_bytes"] / timed["yaml_bytes"],
            "parse_memory": memory["parse_peak_bytes"] / timed["yaml_bytes"],
        }
        if self.args.instructions:
            # Enough rounds that the one-off start of the loop does not count.
            rounds = max(2, min(50, 2_000_000 // timed["yaml_bytes"]))
            compile_ir, parse_ir, fast_ir, libyaml_ir = callgrind_instructions(self.timer, folder, rounds)
            row["instructions"] = compile_ir / parse_ir
            row["gain_instructions"] = (compile_ir - fast_ir + libyaml_ir) / compile_ir
        shutil.rmtree(folder)
        return row


def header(instructions, growth=False):
    columns = ["shape", "views", "KiB", "median µs", "p90 µs", "parse µs", "× parse (time)"]
    if instructions:
        columns.append("× parse (instructions)")
    columns += ["peak KiB", "peak memory / YAML", "parse's peak / YAML", "reader gain (time)"]
    if instructions:
        columns.append("reader gain (instructions)")
    if growth:
        columns.append("time / half as long")
    print("| " + " | ".join(columns) + " |")
    print("|" + "|".join(["---"] * len(columns)) + "|")


def print_row(shape, views, row, instructions, growth=None):
    cells = [shape, str(views), f"{row['kib']:.0f}", f"{row['median']:.0f}", f"{row['p90']:.0f}", f"{row['parse']:.0f}",
             f"{row['ratio']:.2f}"]
    if instructions:
        cells.append(f"{row['instructions']:.2f}")
    cells += [f"{row['peak_bytes'] / 1024:.0f}", f"{row['memory']:.1f}", f"{row['parse_memory']:.1f}",
              f"{row['gain']:.2f}"]
    if instructions:
        cells.append(f"{row['gain_instructions']:.2f}")
    if growth is not None:
        cells.append(growth)
    print("| " + " | ".join(cells) + " |", flush=True)


def memory_line(label, rows, judged):
    """Peak memory over these cells: bytes for the models under 100 KiB, the ratio to the YAML
    for larger ones, each against its goal when `judged`."""
    small = [row for row in rows if row["yaml_bytes"] < SMALL_MODEL_BYTES]
    large = [row for row in rows if row["yaml_bytes"] >= SMALL_MODEL_BYTES]
    parts = []
    if small:
        peak = max(row["peak_bytes"] for row in small)
        goal = f" (goal: under 1 MiB, {'met' if peak < SMALL_MODEL_PEAK_GOAL else 'MISSED'})" if judged else ""
        parts.append(f"under 100 KiB of YAML max {peak / 1024:.0f} KiB{goal}")
    if large:
        ratio = max(row["memory"] for row in large)
        goal = f" (goal: at most 8, {'met' if ratio <= LARGE_MODEL_RATIO_GOAL else 'MISSED'})" if judged else ""
        parts.append(f"larger ones max {ratio:.1f} × their YAML{goal}")
    return f"- peak memory, {label}: " + "; ".join(parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/dev", help="the CMake build folder that holds bench/driver")
    parser.add_argument("--seconds", type=float, default=1.0, help="time spent on each cell")
    parser.add_argument("--instructions", action="store_true", help="also count instructions under callgrind")
    parser.add_argument("--sizes", type=int, nargs="*", default=SIZES, help="model sizes in views")
    args = parser.parse_args()
    if args.instructions and shutil.which("valgrind") is None:
        sys.exit("--instructions needs valgrind")

    bench = Bench(args)
    try:
        print("## Query shapes\n")
        header(args.instructions)
        ratios, instruction_ratios, gains, instruction_gains, memory_rows = [], [], [], [], []
        for views in args.sizes:
            files = models.main_model(views)
            for shape, query in models.QUERY_SHAPES.items():
                row = bench.cell(f"{shape} {views}", files, query)
                print_row(shape, views, row, args.instructions)
                ratios.append(row["ratio"])
                gains.append(row["gain"])
                memory_rows.append(row)
                if args.instructions:
                    instruction_ratios.append(row["instructions"])
                    instruction_gains.append(row["gain_instructions"])

        print("\n## Texts libyaml reads (the fast reader declines a tab)\n")
        header(args.instructions)
        for views in args.sizes:
            row = bench.cell(f"libyaml {views}", models.libyaml_model(views), models.QUERY_SHAPES["three joins"])
            print_row("three joins", views, row, args.instructions)
            memory_rows.append(row)

        print("\n## Adversarial shapes\n")
        header(args.instructions, growth=True)
        previous = None
        for length in (320, 640, 1280):
            files, query = models.chain_model(length)
            row = bench.cell(f"chain {length}", files, query)
            print_row("chain", length, row, args.instructions, f"{row['median'] / previous:.2f}" if previous else "")
            previous = row["median"]
        previous = None
        for measures in (1000, 2000, 4000):
            files, query = models.wide_request_model(measures)
            row = bench.cell(f"asked {measures}", files, query)
            print_row(f"{measures} measures asked", 1, row, args.instructions,
                      f"{row['median'] / previous:.2f}" if previous else "")
            previous = row["median"]
        # The other adversarial shapes: (label, views, model) per size, without a growth figure.
        shapes = [
            *(("wide star", points + 1, f"star {points}", models.star_model(points)) for points in (500, 1000)),
            *((f"{depth} measures deep", 1, f"deep {depth}", models.deep_measures_model(depth)) for depth in (30, 60)),
            *((f"{members}+{members} members", 1, f"wide {members}", models.wide_view_model(members))
              for members in (1000, 4000)),
            *((f"{measures} measures promoted", 2, f"promoted {measures}", models.promoted_model(measures))
              for measures in (1000, 2000)),
            *((f"{topics} topics", 50, f"topics {topics}", models.many_topics_model(topics)) for topics in (500, 2000)),
        ]
        adversarial_rows = []
        for label, views, name, (files, query) in shapes:
            adversarial_rows.append(bench.cell(name, files, query))
            print_row(label, views, adversarial_rows[-1], args.instructions, "")

        print("\n## Summary\n")
        print(f"- compile / bare parse, time: median {statistics.median(ratios):.2f}, max {max(ratios):.2f}")
        if instruction_ratios:
            print(f"- compile / bare parse, instructions: median {statistics.median(instruction_ratios):.2f}, "
                  f"max {max(instruction_ratios):.2f}")
        print(memory_line("query shapes and texts libyaml reads", memory_rows, judged=True))
        print(memory_line("adversarial shapes (no goal)", adversarial_rows, judged=False))
        print(f"- cold gain of the fast YAML reader (a compile with libyaml's reader / a compile), time: "
              f"min {min(gains):.2f}, median {statistics.median(gains):.2f}")
        if instruction_gains:
            print(f"- cold gain of the fast YAML reader, instructions: min {min(instruction_gains):.2f}, "
                  f"median {statistics.median(instruction_gains):.2f}")
    finally:
        bench.close()


if __name__ == "__main__":
    main()
