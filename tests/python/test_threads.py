"""Calls from several threads at once: no deadlock on first use, and every result as from one thread."""

import json
import os
import pathlib
import subprocess
import sys
import textwrap
import threading
import time

import tessera

VIEWS = [
    """
name: orders
table: analytics.orders
entities:
  - {name: customer, type: foreign, key: customer_id}
dimensions:
  - {name: status, type: string, expr: status}
  - {name: customer_id, type: number, expr: customer_id}
measures:
  - {name: revenue, type: sum, expr: amount}
""",
    """
name: customers
table: analytics.customers
entities:
  - {name: customer, type: primary, key: id}
dimensions:
  - {name: id, type: number, expr: id}
  - {name: region, type: string, expr: region}
""",
]
QUERY = json.dumps(
    {
        "dimensions": ["customers.region"],
        "measures": ["orders.revenue"],
        "filters": [{"member": "orders.status", "operator": "equals", "values": ["paid"]}],
    }
)

# Every thread makes its process's first call into the module at the same moment, with the
# interpreter switching threads as often as it can.
FIRST_CALLS = textwrap.dedent(
    """
    import json, sys, threading
    sys.setswitchinterval(1e-6)
    import tessera

    views = json.loads(sys.argv[1])
    query = sys.argv[2]
    calls = [
        lambda: tessera.compile(views, query, "postgres"),
        lambda: tessera.validate(views),
        lambda: tessera.catalog_list(views),
        lambda: tessera.compile({"not": "a sequence"}, query, "postgres"),
    ]
    start = threading.Barrier(8)

    def first_call(i):
        start.wait()
        try:
            calls[i % len(calls)]()
        except TypeError:
            pass

    threads = [threading.Thread(target=first_call, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("done")
    """
)


def test_first_calls_from_eight_threads_never_deadlock():
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(tessera.__file__).parent))
    runs = [
        subprocess.Popen(
            [sys.executable, "-c", FIRST_CALLS, json.dumps(VIEWS), QUERY],
            env=env,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        for _ in range(20)
    ]
    deadline = time.monotonic() + 60
    hung = []
    try:
        for i, run in enumerate(runs):
            try:
                out, err = run.communicate(timeout=max(deadline - time.monotonic(), 0.1))
            except subprocess.TimeoutExpired:
                hung.append(i)
                continue
            assert (run.returncode, out, err) == (0, "done\n", "")
    finally:
        for run in runs:
            if run.poll() is None:
                run.kill()
                run.wait()
    assert not hung, f"{len(hung)} of {len(runs)} runs hung"


def test_concurrent_calls_return_the_single_threaded_results():
    calls = {
        "compile": lambda: tessera.compile(VIEWS, QUERY, "postgres"),
        "validate": lambda: tessera.validate(VIEWS),
        "catalog_list": lambda: tessera.catalog_list(VIEWS),
    }
    expected = {name: call() for name, call in calls.items()}
    switch = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        start = threading.Barrier(8)
        results = [[] for _ in range(8)]

        def work(i):
            start.wait()
            for _ in range(30):
                for name, call in calls.items():
                    results[i].append((name, call()))

        threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        sys.setswitchinterval(switch)
    for per_thread in results:
        assert len(per_thread) == 30 * len(calls)
        for name, result in per_thread:
            assert result == expected[name], name
