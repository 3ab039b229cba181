"""Runs libFuzzer targets for a while each, on corpora seeded from the fixtures and the examples.

    python fuzz/run.py --build build/fuzz/fuzz --seconds 60 fuzz_yaml_view fuzz_yaml_readers fuzz_query_json fuzz_entry_points

Each target's corpus is <build>/corpus/<target> (the seeds are copied in at every run, so a
long run keeps what earlier runs found); the committed inputs of fuzz/regressions/<target> are
replayed first and then read as seeds. A crash, hang, leak or sanitizer report is written to
<build>/findings/<target>/ and fails the run. The last line per target gives the number of
inputs run.
"""

import argparse
import pathlib
import re
import subprocess
import sys

import yaml

ROOT = pathlib.Path(__file__).resolve().parent.parent
FIXTURES = ROOT / "tests" / "fixtures"
EXAMPLES = ROOT / "examples"


def yaml_texts(folder, suffix):
    return sorted(p for p in folder.rglob("*") if p.is_file() and re.search(suffix + r"\.ya?ml$", p.name))


def view_seeds():
    return {p.name: p.read_text() for p in yaml_texts(FIXTURES, r"\.view") + yaml_texts(EXAMPLES, r"\.view")}


def yaml_seeds():
    """Every YAML text of the fixtures and the examples, of every kind."""
    return {p.name: p.read_text() for p in yaml_texts(FIXTURES, "") + yaml_texts(EXAMPLES, "")}


def query_seeds():
    return {p.name: p.read_text() for p in sorted((EXAMPLES / "queries").glob("*.json"))}


def first_member_query(view_texts):
    """A query on the first dimension and the first measure the views declare."""
    query = {}
    for text in view_texts:
        try:
            view = yaml.safe_load(text)
        except yaml.YAMLError:
            continue
        if not isinstance(view, dict) or "name" not in view:
            continue
        for kind in ("dimensions", "measures"):
            members = [m for m in view.get(kind) or [] if isinstance(m, dict) and "name" in m]
            if members and kind not in query:
                query[kind] = [f"{view['name']}.{members[0]['name']}"]
    return yaml.safe_dump(query, default_flow_style=True)  # flow YAML is close enough to JSON


def sectioned(dialect, texts, query=None):
    parts = [f"=== dialect {dialect}\n"]
    for kind, text in texts:
        parts.append(f"=== {kind}\n{text.rstrip()}\n")
    if query is not None:
        parts.append(f"=== query\n{query.rstrip()}\n")
    return "".join(parts)


def entry_point_seeds():
    import json

    seeds = {}
    # The fixtures grouped by their names without the last word: a small model each.
    groups = {}
    for p in yaml_texts(FIXTURES, r"\.(view|motif|query)"):
        if p.parent == FIXTURES:
            stem = p.name.split(".")[0]
            groups.setdefault(stem.rsplit("_", 1)[0], []).append(p)
    for i, (group, paths) in enumerate(sorted(groups.items())):
        texts = [(KIND[p.name.split(".")[-2]], p.read_text()) for p in paths]
        views = [t for k, t in texts if k == "view"]
        query = json.dumps(yaml.safe_load(first_member_query(views)))
        seeds[f"{group}.txt"] = sectioned(DIALECTS[i % len(DIALECTS)], texts, query)
    # The example model with each example query.
    model = sorted(p for p in (EXAMPLES / "model").iterdir() if p.is_file())
    texts = [(KIND[p.name.split(".")[-2]], p.read_text()) for p in model if p.name.split(".")[-2] in KIND]
    for i, (name, query) in enumerate(sorted(query_seeds().items())):
        seeds[f"example_{name}.txt"] = sectioned(DIALECTS[i % len(DIALECTS)], texts, query)
    return seeds


# Every dialect, so that each one's fragments are reached from some seed.
DIALECTS = ["postgres", "mysql", "bigquery", "snowflake", "duckdb", "clickhouse", "databricks", "redshift", "sqlite",
            "domo", "presto"]
KIND = {"view": "view", "topic": "topic", "motif": "motif", "query": "saved_query"}
SEEDS = {"fuzz_yaml_view": view_seeds, "fuzz_yaml_readers": yaml_seeds, "fuzz_query_json": query_seeds,
         "fuzz_entry_points": entry_point_seeds}


def run(build, target, seconds, extra):
    corpus = build / "corpus" / target
    findings = build / "findings" / target
    corpus.mkdir(parents=True, exist_ok=True)
    findings.mkdir(parents=True, exist_ok=True)
    for name, text in SEEDS[target]().items():
        (corpus / f"seed-{name}").write_text(text)
    binary = str(build / target)
    options = [f"-artifact_prefix={findings}/", "-timeout=10", "-rss_limit_mb=2048", "-close_fd_mask=3", f"-dict={ROOT / 'fuzz' / 'tessera.dict'}"]
    regressions = ROOT / "fuzz" / "regressions" / target
    cases = sorted(p for p in regressions.glob("*") if p.is_file()) if regressions.is_dir() else []
    if cases:
        replay = subprocess.run([binary, *options, *map(str, cases)], capture_output=True, text=True)
        if replay.returncode != 0:
            sys.stderr.write(replay.stderr)
            print(f"{target}: a regression input fails again")
            return False
    command = [binary, *options, f"-max_total_time={seconds}", "-print_final_stats=1", *extra, str(corpus)]
    if cases:
        command.append(str(regressions))
    log = build / f"{target}.log"
    with log.open("w") as out:
        code = subprocess.run(command, stdout=out, stderr=subprocess.STDOUT).returncode
    text = log.read_text(errors="replace")
    runs = re.search(r"stat::number_of_executed_units:\s*(\d+)", text)
    speed = re.search(r"stat::average_exec_per_sec:\s*(\d+)", text)
    corpus_size = len(list(corpus.iterdir()))
    print(
        f"{target}: {runs.group(1) if runs else '?'} inputs in {seconds} s "
        f"({speed.group(1) if speed else '?'}/s), corpus {corpus_size}, exit {code}"
    )
    if code != 0:
        sys.stderr.write(text[-6000:])
        print(f"{target}: finding in {findings} (full log {log})")
    return code == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build" / "fuzz" / "fuzz")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("targets", nargs="+", choices=sorted(SEEDS))
    args, extra = parser.parse_known_args()
    ok = [run(args.build.resolve(), target, args.seconds, extra) for target in args.targets]
    sys.exit(0 if all(ok) else 1)


if __name__ == "__main__":
    main()
