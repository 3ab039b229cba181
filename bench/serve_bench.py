"""Load on `tessera serve`, against 127.0.0.1 only, beside the module's own speed.

    python bench/serve_bench.py [--seconds 30] [--connections 32] [--workers 1 2]

For each worker count, starts `tessera serve` on the example model and the example shop's files
(DuckDB), then drives `/v1/sql` and `/v1/query` with `wrk` (the Debian package) for a bounded
time and number of connections, and prints requests per second, p50 and p99 latency and the
errors (failed connections, reads, writes, timeouts and answers other than 200). Every request
body differs (the example questions in turn, each with a limit of its own), so no answer can be
reused: each request is a full compile.

Beside it, the same questions compiled by `tessera.compile` in as many processes as workers, in
a loop for the same time: the ceiling a server of that many workers could reach on /v1/sql.
The target is zero errors and /v1/sql within 2x of that ceiling. Both share the machine with the
load generator, so the numbers are for comparison on one machine, not absolute.
"""

from __future__ import annotations

import argparse
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path[:0] = [str(ROOT / "python"), str(ROOT / "examples")]

MODEL = ROOT / "examples" / "model"
QUESTIONS = sorted((ROOT / "examples" / "queries").glob("*.json"))
BODIES = 1000


def bodies() -> list[str]:
    questions = [json.loads(p.read_text()) for p in QUESTIONS]
    return [json.dumps({"query": {**questions[i % len(questions)], "limit": 1000 + i}}) for i in range(BODIES)]


def lua_script(texts: list[str]) -> str:
    items = ",\n".join("  " + json.dumps(t) for t in texts)  # a JSON string is a Lua string here
    return textwrap.dedent("""\
        local bodies = {
        %s
        }
        local i = 0
        local headers = {["Content-Type"] = "application/json"}
        request = function()
          i = i + 1
          return wrk.format("POST", nil, headers, bodies[(i %% #bodies) + 1])
        end
        done = function(summary, latency, requests)
          local e = summary.errors
          io.write(string.format("RESULT %%d %%d %%d %%d %%d %%d %%d %%d %%d\\n", summary.requests, summary.duration,
            e.connect, e.read, e.write, e.status, e.timeout, latency:percentile(50), latency:percentile(99)))
        end
        """) % items


class Server:
    def __init__(self, cli: list[str], data: pathlib.Path, workers: int) -> None:
        env = dict(os.environ)
        env.pop("TESSERA_TOKEN", None)
        self.process = subprocess.Popen(
            [*cli, "serve", "--model", str(MODEL), "--data", str(data), "--port", "0", "--workers", str(workers)],
            stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True, env=env,
        )  # fmt: skip
        self.url = ""
        ready: set[int] = set()
        assert self.process.stderr is not None
        deadline = time.monotonic() + 120
        while len(ready) < workers or not self.url:
            line = self.process.stderr.readline()
            if not line or time.monotonic() > deadline:
                raise SystemExit(f"the server did not start: {line}")
            try:
                event = json.loads(line)
            except ValueError:
                continue
            if event.get("event") == "listening":
                self.url = event["url"]
            elif event.get("event") == "worker-ready":
                ready.add(event["pid"])
        # The log goes on; nobody reads it now, so it is dropped rather than left to fill a pipe.
        self._drain = subprocess.Popen(["cat"], stdin=self.process.stderr, stdout=subprocess.DEVNULL)

    def stop(self) -> None:
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self._drain.wait()


def run_wrk(url: str, script: pathlib.Path, seconds: int, connections: int, threads: int) -> dict[str, float]:
    done = subprocess.run(
        ["wrk", f"-t{threads}", f"-c{connections}", f"-d{seconds}s", "--timeout", "10s", "-s", str(script), url],
        capture_output=True, text=True, check=False,
    )  # fmt: skip
    line = next((line for line in done.stdout.splitlines() if line.startswith("RESULT ")), None)
    if line is None:
        raise SystemExit(f"wrk gave no result:\n{done.stdout}\n{done.stderr}")
    requests, duration_us, connect, read, write, status, timeout, p50, p99 = map(int, line.split()[1:])
    return {
        "rps": requests / (duration_us / 1e6),
        "p50_ms": p50 / 1000,
        "p99_ms": p99 / 1000,
        "errors": connect + read + write + status + timeout,
    }


COMPILE_LOOP = """
import glob, json, sys, time
import tessera
folder, seconds = sys.argv[1], float(sys.argv[2])
texts = {k: [open(f).read() for f in sorted(glob.glob(f"{folder}/**/*.{k}.yml", recursive=True))]
         for k in ("view", "topic", "motif", "query")}
bodies = [json.loads(b)["query"] for b in json.loads(sys.stdin.read())]
questions = [json.dumps(b) for b in bodies]
count, start = 0, time.perf_counter()
while time.perf_counter() - start < seconds:
    tessera.compile(texts["view"], questions[count % len(questions)], "duckdb", texts["topic"], texts["motif"], texts["query"])
    count += 1
print(count / (time.perf_counter() - start))
"""


def compile_ceiling(processes: int, seconds: float) -> float:
    payload = json.dumps(bodies())
    running = [
        subprocess.Popen(
            [sys.executable, "-c", COMPILE_LOOP, str(MODEL), str(seconds)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            text=True,
        )  # fmt: skip
        for _ in range(processes)
    ]
    for p in running:
        assert p.stdin is not None
        p.stdin.write(payload)
        p.stdin.close()
    total = 0.0
    for p in running:
        assert p.stdout is not None
        total += float(p.stdout.read())
        p.wait()
    return total


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=int, default=30, help="length of each load run (default: 30)")
    parser.add_argument("--connections", type=int, default=32, help="concurrent connections (default: 32)")
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2], help="worker counts (default: 1 2)")
    parser.add_argument("--threads", type=int, default=1, help="wrk threads (default: 1)")
    args = parser.parse_args()
    if shutil.which("wrk") is None:
        raise SystemExit("bench-serve needs wrk: apt-get install wrk (scripts/install-system-deps.sh --test installs it)")
    cli = os.environ.get("TESSERA_CLI", "").split() or [sys.executable, "-m", "tessera_cli"]
    from demo_data import write_shop

    print(f"tessera serve under load: {args.connections} connections, {args.seconds} s per run, on {os.cpu_count()} cores")
    print("(bodies vary: the six example questions, each with a limit of its own)\n")
    header = f"{'workers':>7}  {'endpoint':<9} {'req/s':>9} {'p50 ms':>8} {'p99 ms':>8} {'errors':>7}  {'compile/s':>10} {'ratio':>6}"
    print(header)
    print("-" * len(header))
    failed = False
    with tempfile.TemporaryDirectory(prefix="tessera-serve-bench-") as scratch:
        data = pathlib.Path(scratch) / "data"
        write_shop(data)
        script = pathlib.Path(scratch) / "bodies.lua"
        script.write_text(lua_script(bodies()))
        for workers in args.workers:
            ceiling = compile_ceiling(workers, min(args.seconds, 10))
            server = Server(cli, data, workers)
            try:
                run_wrk(server.url + "/v1/sql", script, 2, args.connections, args.threads)  # warm-up
                for endpoint in ("/v1/sql", "/v1/query"):
                    result = run_wrk(server.url + endpoint, script, args.seconds, args.connections, args.threads)
                    ratio = ceiling / result["rps"] if endpoint == "/v1/sql" else None
                    failed |= result["errors"] > 0
                    print(
                        f"{workers:>7}  {endpoint:<9} {result['rps']:>9.0f} {result['p50_ms']:>8.2f} {result['p99_ms']:>8.2f} "
                        f"{result['errors']:>7}  {ceiling if ratio else '':>10.0f} {f'{ratio:.2f}' if ratio else '':>6}"
                        if ratio else
                        f"{workers:>7}  {endpoint:<9} {result['rps']:>9.0f} {result['p50_ms']:>8.2f} {result['p99_ms']:>8.2f} "
                        f"{result['errors']:>7}",
                        flush=True,
                    )  # fmt: skip
            finally:
                server.stop()
    print("\nratio: tessera.compile in as many processes, per second, over /v1/sql requests per second (target <= 2)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
