"""The `tessera` command line on the example model, as a user would type it.

Writes the example shop as Parquet files under build/demo-data, then validates the model folder,
lists its catalog, compiles a few questions and runs them on the files with `--run --data`.
`make demo` puts the `tessera` command of the build tree on the PATH; after `pip install .`
the installed one serves as well. Run from the repository's root folder.
"""

import pathlib
import shlex
import subprocess
import sys

from demo_data import write_shop

ROOT = pathlib.Path(__file__).resolve().parent.parent
MODEL = "examples/model"
DATA = "build/demo-data"
QUESTION = '{"dimensions": ["customers.region"], "measures": ["orders.revenue"], "order": [{"id": "orders.revenue", "desc": true}]}'


def commands() -> list[list[str]]:
    run = ["--run", "--data", DATA]
    listed = [
        ["tessera", "validate", "--model", MODEL],
        ["tessera", "catalog", "--model", MODEL],
        ["tessera", "dialects"],
        ["tessera", "query", "--model", MODEL, "-q", QUESTION],
        ["tessera", "query", "--model", MODEL, "-q", QUESTION, "--dialect", "bigquery", "--format", "sql"],
        ["tessera", "query", "--model", MODEL, "-q", QUESTION, *run],
    ]
    for question in sorted((ROOT / "examples" / "queries").glob("*.json")):
        listed.append(["tessera", "query", "--model", MODEL, "-f", question.relative_to(ROOT).as_posix(), *run])
    listed += [
        ["tessera", "query", "--model", MODEL, "--saved", "monthly_revenue", *run],
        ["tessera", "query", "--model", MODEL, "--saved", "region_review", "--step", "best_categories", *run,
         "--format", "csv"],
    ]  # fmt: skip
    return listed


def main() -> int:
    write_shop(ROOT / DATA)
    for command in commands():
        print(f"\n$ {shlex.join(command)}", flush=True)
        status = subprocess.run(command, cwd=ROOT, check=False).returncode
        if status != 0:
            print(f"demo: the command above ended with exit status {status}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
