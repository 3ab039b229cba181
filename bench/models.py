"""Generated models for the compile benchmark: each a dict of file name to YAML text.

The main model comes in groups of five views (about 1.1 KiB each): a parent `p{k}` (joined to the
previous group's parent, so the whole model is one join graph), two lookups `a{k}` and `b{k}`, and
two facts on the parent, `f{k}` (also on both lookups) and `g{k}`. Queries read group 0.
"""

import json


def _member_lines(name, table, entities, dims, measures, segment=True):
    lines = [f"name: {name}", f"description: Rows of {table}, one per key.", f"table: warehouse.{table}",
             "entities:"]
    for entity, kind, key in entities:
        lines.append(f"  - {{name: {entity}, type: {kind}, key: {key}}}")
    lines.append("dimensions:")
    lines.append("  - {name: id, type: number, expr: id, primary_key: true}")
    for _, kind, key in entities:
        if kind == "foreign":
            lines.append(f"  - {{name: {key}, type: number, expr: {key}}}")
    lines.append("  - {name: created_at, type: datetime, expr: created_at}")
    for d in range(dims):
        lines.append(f"  - name: d{d}\n    type: string\n    expr: col_{d}\n    description: Attribute {d} of {name}.")
    if measures:
        lines.append("measures:")
        lines.append(f"  - {{name: {name}_count, type: count}}")
        for m in range(measures):
            lines.append(f"  - {{name: {name}_m{m}, type: sum, expr: amount_{m}, description: Total of amount {m}.}}")
        lines.append(f"  - name: {name}_ratio\n    type: number\n    expr: '{{{{ {name}_m0 }}}} / NULLIF({{{{ {name}_m1 }}}}, 0)'")
    if segment:
        lines.append("segments:\n  - name: recent\n    expr: \"created_at >= DATE '2024-01-01'\"")
    return "\n".join(lines) + "\n"


def main_model(views):
    files = {}
    for k in range(views // 5):
        parent = [(f"p{k}", "primary", "id")] + ([(f"p{k - 1}", "foreign", "parent_id")] if k else [])
        group = {
            f"p{k}": _member_lines(f"p{k}", f"parents_{k}", parent, 5, 2),
            f"a{k}": _member_lines(f"a{k}", f"lookups_a_{k}", [(f"a{k}", "primary", "id")], 6, 0),
            f"b{k}": _member_lines(f"b{k}", f"lookups_b_{k}", [(f"b{k}", "primary", "id")], 6, 0),
            f"f{k}": _member_lines(f"f{k}", f"facts_f_{k}", [(f"f{k}", "primary", "id"), (f"p{k}", "foreign", "p_id"),
                                                            (f"a{k}", "foreign", "a_id"), (f"b{k}", "foreign", "b_id")],
                                   3, 3),
            f"g{k}": _member_lines(f"g{k}", f"facts_g_{k}", [(f"g{k}", "primary", "id"), (f"p{k}", "foreign", "p_id")],
                                   3, 3),
        }
        for name, text in group.items():
            files[f"{k:05d}_{name}.view.yml"] = text
    files["group0.topic.yml"] = ("name: group0\ndescription: The first group.\nviews: [f0, g0, p0, a0, b0]\n"
                                 "base_view: f0\n")
    files["share_of_best.motif.yml"] = (
        "name: share_of_best\ndescription: Each row's measure against the best row\nparams:\n  measure:\n"
        "    type: measure\n    description: Measure to compare\noutputs:\n  - name: share_of_best\n"
        "    expr: \"{{ measure }} * 1.0 / NULLIF(MAX({{ measure }}) OVER (), 0)\"\n")
    return files


def libyaml_model(views):
    """The main model with a tab in a comment atop every text: the fast reader declines such a
    text, so libyaml reads all of them (its fixed input buffers in every compile)."""
    return {name: "#\tgenerated\n" + text for name, text in main_model(views).items()}


QUERY_SHAPES = {
    "filter": {"dimensions": ["f0.d0"], "measures": ["f0.f0_m0"],
               "filters": [{"member": "f0.d1", "operator": "equals", "values": ["x"]}]},
    "three joins": {"dimensions": ["p0.d0", "a0.d0", "b0.d0"], "measures": ["f0.f0_m0", "f0.f0_ratio"]},
    "two facts": {"dimensions": ["p0.d0"], "measures": ["f0.f0_m0", "g0.g0_m1"]},
    "months": {"time_dimensions": [{"dimension": "f0.created_at", "granularity": "month",
                                    "date_range": ["last 6 months"]}], "measures": ["f0.f0_m0"]},
    "motif": {"dimensions": ["p0.d0"], "measures": ["f0.f0_m0"], "motif": "share_of_best",
              "motif_params": {"measure": "f0.f0_m0"}},
}


def chain_model(length):
    """Views joined one after another; the query joins the first to the last."""
    files = {}
    for i in range(length):
        entities = [(f"e{i}", "primary", "id")] + ([(f"e{i - 1}", "foreign", "parent_id")] if i else [])
        files[f"{i:05d}.view.yml"] = _member_lines(f"v{i}", f"chain_{i}", entities, 1,
                                                   2 if i == length - 1 else 0, segment=False)
    return files, {"dimensions": ["v0.d0"], "measures": [f"v{length - 1}.v{length - 1}_m0"]}


def star_model(points):
    """One fact with a foreign key to each of `points` lookups."""
    files = {}
    entities = [("fact", "primary", "id")] + [(f"l{i}", "foreign", f"l{i}_id") for i in range(points)]
    files["fact.view.yml"] = _member_lines("fact", "fact", entities, 2, 2)
    for i in range(points):
        files[f"{i:05d}.view.yml"] = _member_lines(f"l{i}", f"lookup_{i}", [(f"l{i}", "primary", "id")], 2, 0,
                                                   segment=False)
    return files, {"dimensions": ["l0.d0", f"l{points // 2}.d0", f"l{points - 1}.d1"], "measures": ["fact.fact_m0"]}


def deep_measures_model(depth):
    """One view whose measures each build on the one before (templates expand 64 levels at most);
    the query asks for the last."""
    lines = [_member_lines("deep", "deep", [("deep", "primary", "id")], 1, 2, segment=False).rstrip("\n")]
    lines.append("  - {name: n0, type: number, expr: '{{ deep_m0 }} + 1'}")
    for i in range(1, depth):
        lines.append(f"  - {{name: n{i}, type: number, expr: '{{{{ n{i - 1} }}}} + 1'}}")
    return {"deep.view.yml": "\n".join(lines) + "\n"}, {"dimensions": ["deep.d0"], "measures": [f"deep.n{depth - 1}"]}


def wide_view_model(members):
    """One view of `members` dimensions and as many measures; the query names a few of each."""
    lines = [_member_lines("wide", "wide", [("wide", "primary", "id")], members, members, segment=False)]
    query = {"dimensions": ["wide.d0", f"wide.d{members // 2}", f"wide.d{members - 1}"],
             "measures": ["wide.wide_m0", f"wide.wide_m{members - 1}", "wide.wide_ratio"]}
    return {"wide.view.yml": lines[0]}, query


def wide_request_model(measures):
    """One view of `measures` measures and a request that names every one of them."""
    files = {"wide.view.yml": _member_lines("wide", "wide", [("wide", "primary", "id")], 1, measures, segment=False)}
    return files, {"measures": [f"wide.wide_m{m}" for m in range(measures)]}


def promoted_model(measures):
    """A fact of `measures` measures on a parent of as many: every fact measure is induced onto the
    parent, and each is checked against the parent's own measures."""
    files = {"p.view.yml": _member_lines("p", "parent", [("p", "primary", "id")], 1, measures, segment=False),
             "c.view.yml": _member_lines("c", "child", [("c", "primary", "id"), ("p", "foreign", "p_id")], 1, measures,
                                         segment=False)}
    return files, {"dimensions": ["p.d0"], "measures": ["c.c_m0", f"p.c_m{measures - 1}"]}


def many_topics_model(topics):
    """The main model of 50 views with `topics` topics over its groups."""
    files = main_model(50)
    for t in range(topics):
        k = t % 10
        files[f"t{t:05d}.topic.yml"] = (f"name: t{t}\ndescription: Topic {t}.\nviews: [f{k}, g{k}, p{k}, a{k}, b{k}]\n"
                                        f"base_view: f{k}\n")
    return files, QUERY_SHAPES["three joins"]


def write(folder, files, query):
    folder.mkdir(parents=True, exist_ok=True)
    for name, text in files.items():
        (folder / name).write_text(text)
    (folder / "query.json").write_text(json.dumps(query))
