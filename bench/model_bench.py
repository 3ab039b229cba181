"""A prepared model (`tessera.Model`) against the stateless compile, and its threads.

Cold: `tessera.compile`, which reads, validates and joins the whole model on every call. Warm:
`model.compile` on a model built once. Both compile the same question on the same generated
models of 10 to 1,000 views; the table gives the median time of one call in microseconds and
their ratio. Then threads of one process share one model: compiles per second with 1 and with
2 threads (the machine's cores), and the scaling between them. The output is Markdown, as kept
in bench/README.md.
"""

import argparse
import concurrent.futures
import json
import os
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import models  # noqa: E402

import tessera  # noqa: E402

SIZES = [10, 50, 200, 500, 1000]
SHAPE = "three joins"
DIALECT = "postgres"


def of_kind(files, suffix):
    return [text for name, text in sorted(files.items()) if name.endswith(suffix)] or None


def median_seconds(call, repeats, least_seconds=0.2):
    """The median of `repeats` timings, each of as many calls as fill `least_seconds` / repeats."""
    start = time.perf_counter()
    call()
    once = max(time.perf_counter() - start, 1e-7)
    per_timing = max(1, int(least_seconds / repeats / once))
    timings = []
    for _ in range(repeats):
        start = time.perf_counter()
        for _ in range(per_timing):
            call()
        timings.append((time.perf_counter() - start) / per_timing)
    return statistics.median(timings)


def warm_and_cold(repeats):
    question = json.dumps(models.QUERY_SHAPES[SHAPE])
    print(f"Question: {SHAPE}, dialect {DIALECT}; median of {repeats} timings.\n")
    print("| views | cold compile (µs) | warm model.compile (µs) | cold / warm | model build (µs) |")
    print("|---:|---:|---:|---:|---:|")
    for size in SIZES:
        files = models.main_model(size)
        views, topics, motifs = of_kind(files, ".view.yml"), of_kind(files, ".topic.yml"), of_kind(files, ".motif.yml")
        model = tessera.Model(views, topics, motifs)
        assert model.compile(question, DIALECT) == tessera.compile(views, question, DIALECT, topics, motifs)
        cold = median_seconds(lambda: tessera.compile(views, question, DIALECT, topics, motifs), repeats)
        warm = median_seconds(lambda: model.compile(question, DIALECT), repeats)
        build = median_seconds(lambda: tessera.Model(views, topics, motifs), repeats)
        print(f"| {size:,} | {cold * 1e6:,.0f} | {warm * 1e6:,.1f} | {cold / warm:,.0f}× | {build * 1e6:,.0f} |")


def thread_scaling(title, files, questions, seconds):
    model = tessera.Model(of_kind(files, ".view.yml"), of_kind(files, ".topic.yml"), of_kind(files, ".motif.yml"))
    questions = [json.dumps(q) for q in questions]

    def work(deadline):
        done = 0
        while time.perf_counter() < deadline:
            for question in questions:
                model.compile(question, DIALECT)
            done += len(questions)
        return done

    cores = os.cpu_count() or 1
    print(f"\nThreads sharing one model: {title}, {seconds:g} s each:\n")
    print("| threads | compiles per second | scaling |")
    print("|---:|---:|---:|")
    single = None
    for threads in sorted({1, 2, cores}):
        with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
            start = time.perf_counter()
            deadline = start + seconds
            total = sum(pool.map(work, [deadline] * threads))
            rate = total / (time.perf_counter() - start)
        single = single or rate
        print(f"| {threads} | {rate:,.0f} | {rate / single:.2f}× |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=9)
    parser.add_argument("--thread-seconds", type=float, default=3.0)
    parser.add_argument("--thread-views", type=int, default=200)
    args = parser.parse_args()
    warm_and_cold(args.repeats)
    # A short compile spends a larger share of its time in Python (the call, the result's
    # objects), which holds the interpreter lock; a long one is almost all SQL writing.
    thread_scaling(f"{args.thread_views:,} views, every question shape in turn (short compiles)",
                   models.main_model(args.thread_views), list(models.QUERY_SHAPES.values()), args.thread_seconds)
    chain, question = models.chain_model(60)
    thread_scaling("a chain of 60 views joined end to end (long compiles)", chain, [question], args.thread_seconds)


if __name__ == "__main__":
    main()
