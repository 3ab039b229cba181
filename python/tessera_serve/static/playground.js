// The playground: the catalog as a tree, a question built with clicks, its SQL for a dialect,
// and its rows as a table and a chart. Everything comes from the server's own API; every text
// from the model or the engine is put on the page as text, never as markup.
"use strict";

const TIME_TYPES = new Set(["time", "datetime", "date", "timestamp"]);
const GRANULARITIES = ["", "second", "minute", "hour", "day", "week", "month", "quarter", "year"];
const OPERATORS = [
  "equals", "notEquals", "contains", "notContains", "startsWith", "notStartsWith", "endsWith",
  "notEndsWith", "gt", "gte", "lt", "lte", "set", "notSet", "inDateRange", "notInDateRange",
  "beforeDate", "beforeOrOnDate", "afterDate", "afterOrOnDate", "onTheDate",
];

const state = {
  catalog: [],
  members: new Map(), // name -> catalog entry
  measures: [],
  dimensions: [],
  timeDimensions: [], // {dimension, granularity, from, to, phrase}
  segments: [],
  filters: [], // {member, operator, values}
  order: [], // {id, desc}
  engineDialect: "duckdb",
  token: sessionStorage.getItem("tessera-token") || "",
};

const $ = (id) => document.getElementById(id);

function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (key === "class") node.className = value;
    else if (key.startsWith("on")) node.addEventListener(key.slice(2), value);
    else if (key === "dataset") Object.assign(node.dataset, value);
    else node.setAttribute(key, value);
  }
  for (const child of children) {
    if (child === null || child === undefined) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

// ---------------------------------------------------------------------------
// The API

async function api(path, body, accept) {
  const headers = {};
  if (state.token) headers["Authorization"] = "Bearer " + state.token;
  if (accept) headers["Accept"] = accept;
  const init = { method: body === undefined ? "GET" : "POST", headers };
  if (body !== undefined) {
    headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  const response = await fetch(path, init);
  let payload = null;
  try {
    payload = await response.json();
  } catch (error) {
    payload = { title: "Unreadable answer", detail: `HTTP ${response.status}` };
  }
  if (response.status === 401) $("token-form").hidden = false;
  if (!response.ok) {
    const problem = new Error(payload.detail || payload.title || `HTTP ${response.status}`);
    problem.problem = payload;
    throw problem;
  }
  return payload;
}

// ---------------------------------------------------------------------------
// The catalog tree

function isTime(entry) {
  return entry.kind === "dimension" && TIME_TYPES.has((entry.member_type || "").toLowerCase());
}

function memberButton(entry) {
  const kind = isTime(entry) ? "time" : entry.kind;
  const short = entry.name.slice(entry.name.indexOf(".") + 1);
  const button = element(
    "button",
    {
      type: "button",
      class: `member ${kind}`,
      title: entry.description || entry.name,
      dataset: { member: entry.name, kind },
      onclick: () => add(entry),
    },
    element("span", { class: "name" }, short),
    entry.member_type ? element("span", { class: "type" }, entry.member_type) : null,
    entry.description ? element("span", { class: "description" }, entry.description) : null,
  );
  return button;
}

function renderCatalog() {
  const tree = $("catalog-tree");
  tree.replaceChildren();
  const needle = $("catalog-filter").value.trim().toLowerCase();
  const views = state.catalog.filter((e) => e.kind === "view");
  for (const view of views) {
    const members = state.catalog.filter(
      (e) => e.view === view.name && ["dimension", "measure", "segment"].includes(e.kind),
    );
    const shown = needle ? members.filter((e) => e.name.toLowerCase().includes(needle)) : members;
    if (needle && shown.length === 0) continue;
    const details = element("details", { dataset: { view: view.name } });
    details.open = true;
    details.append(
      element("summary", { title: view.description || view.name }, view.name),
      view.description ? element("div", { class: "muted" }, view.description) : null,
    );
    for (const [kind, title] of [["measure", "Measures"], ["dimension", "Dimensions"], ["segment", "Segments"]]) {
      const group = shown.filter((e) => e.kind === kind);
      if (group.length === 0) continue;
      details.append(
        element("div", { class: "group" }, element("div", { class: "group-title" }, title), ...group.map(memberButton)),
      );
    }
    tree.append(details);
  }
  if (!tree.children.length) tree.append(element("p", { class: "muted" }, "Nothing matches."));
  const motif = $("motif");
  const chosen = motif.value;
  motif.replaceChildren(element("option", { value: "" }, "none"));
  for (const entry of state.catalog.filter((e) => e.kind === "motif")) {
    motif.append(element("option", { value: entry.name, title: entry.description || "" }, entry.name));
  }
  motif.value = chosen;
}

// ---------------------------------------------------------------------------
// The question

function add(entry) {
  if (entry.kind === "measure" && !state.measures.includes(entry.name)) state.measures.push(entry.name);
  else if (entry.kind === "segment" && !state.segments.includes(entry.name)) state.segments.push(entry.name);
  else if (isTime(entry)) state.timeDimensions.push({ dimension: entry.name, granularity: "month", from: "", to: "", phrase: "" });
  else if (entry.kind === "dimension" && !state.dimensions.includes(entry.name)) state.dimensions.push(entry.name);
  changed();
}

function question() {
  const q = {};
  if (state.measures.length) q.measures = [...state.measures];
  if (state.dimensions.length) q.dimensions = [...state.dimensions];
  const times = state.timeDimensions.map((t) => {
    const item = { dimension: t.dimension };
    if (t.granularity) item.granularity = t.granularity;
    if (t.phrase.trim()) item.date_range = [t.phrase.trim()];
    else if (t.from && t.to) item.date_range = [t.from, t.to];
    return item;
  });
  if (times.length) q.time_dimensions = times;
  if (state.segments.length) q.segments = [...state.segments];
  const filters = state.filters
    .filter((f) => f.member)
    .map((f) => {
      const values = ["set", "notSet"].includes(f.operator)
        ? []
        : f.values.split(",").map((v) => v.trim()).filter((v) => v !== "");
      return { member: f.member, operator: f.operator, values };
    });
  if (filters.length) q.filters = filters;
  const order = state.order.filter((o) => o.id).map((o) => ({ id: o.id, desc: o.desc }));
  if (order.length) q.order = order;
  if ($("motif").value) q.motif = $("motif").value;
  const limit = parseInt($("limit").value, 10);
  if (limit > 0) q.limit = limit;
  return q;
}

function chip(list, name, label) {
  return element(
    "li",
    { dataset: { member: name } },
    label || name,
    element("button", {
      type: "button",
      class: "remove",
      title: `remove ${name}`,
      "aria-label": `remove ${name}`,
      onclick: () => {
        list.splice(list.indexOf(name), 1);
        changed();
      },
    }, "×"),
  );
}

function select(options, value, onchange, attributes = {}) {
  const node = element("select", { ...attributes, onchange: (event) => onchange(event.target.value) });
  for (const option of options) {
    const [optionValue, label] = Array.isArray(option) ? option : [option, option || "none"];
    node.append(element("option", { value: optionValue }, label));
  }
  node.value = value;
  return node;
}

function textInput(value, placeholder, oninput, attributes = {}) {
  const node = element("input", { type: "text", placeholder, ...attributes });
  node.value = value;
  node.addEventListener("change", (event) => oninput(event.target.value));
  return node;
}

function removeButton(list, item) {
  return element("button", {
    type: "button",
    class: "remove",
    "aria-label": "remove",
    onclick: () => {
      list.splice(list.indexOf(item), 1);
      changed();
    },
  }, "×");
}

function outputColumns() {
  const ids = [...state.measures, ...state.dimensions];
  for (const t of state.timeDimensions) ids.push(t.dimension);
  if ($("motif").value) ids.push($("motif").value);
  return [...new Set(ids)];
}

function renderQuestion() {
  $("measures").replaceChildren(...state.measures.map((m) => chip(state.measures, m)));
  $("dimensions").replaceChildren(...state.dimensions.map((d) => chip(state.dimensions, d)));
  $("segments").replaceChildren(...state.segments.map((s) => chip(state.segments, s)));
  $("time-dimensions").replaceChildren(
    ...state.timeDimensions.map((t) =>
      element(
        "li",
        { dataset: { member: t.dimension } },
        element("span", {}, t.dimension),
        select(GRANULARITIES, t.granularity, (v) => { t.granularity = v; changed(); }, { "aria-label": "granularity" }),
        element("input", {
          type: "date", value: t.from, "aria-label": "from",
          onchange: (e) => { t.from = e.target.value; changed(); },
        }),
        element("input", {
          type: "date", value: t.to, "aria-label": "to",
          onchange: (e) => { t.to = e.target.value; changed(); },
        }),
        textInput(t.phrase, "or: last 6 months", (v) => { t.phrase = v; changed(); }, { "aria-label": "date phrase" }),
        removeButton(state.timeDimensions, t),
      ),
    ),
  );
  const filterable = state.catalog
    .filter((e) => e.kind === "dimension" || e.kind === "measure")
    .map((e) => e.name);
  $("filters").replaceChildren(
    ...state.filters.map((f) =>
      element(
        "li",
        {},
        select([["", "member…"], ...filterable.map((n) => [n, n])], f.member, (v) => { f.member = v; changed(); },
          { "aria-label": "filter member" }),
        select(OPERATORS, f.operator, (v) => { f.operator = v; changed(); }, { "aria-label": "filter operator" }),
        textInput(f.values, "values, comma separated", (v) => { f.values = v; changed(); }, { "aria-label": "filter values" }),
        removeButton(state.filters, f),
      ),
    ),
  );
  const orderable = outputColumns();
  $("order").replaceChildren(
    ...state.order.map((o) =>
      element(
        "li",
        {},
        select([["", "column…"], ...orderable.map((n) => [n, n])], o.id, (v) => { o.id = v; changed(); },
          { "aria-label": "order by" }),
        element("label", {},
          element("input", {
            type: "checkbox", "aria-label": "descending",
            ...(o.desc ? { checked: "" } : {}),
            onchange: (e) => { o.desc = e.target.checked; changed(); },
          }),
          " descending"),
        removeButton(state.order, o),
      ),
    ),
  );
  $("question-json").textContent = JSON.stringify(question(), null, 2);
}

// ---------------------------------------------------------------------------
// SQL, problems, rows and the chart

let sqlRequest = 0;

function showProblem(error) {
  const box = $("problem");
  if (!error) {
    box.hidden = true;
    box.textContent = "";
    return;
  }
  const p = error.problem || {};
  box.hidden = false;
  box.dataset.kind = p.kind || "";
  box.textContent = (p.title ? p.title + ": " : "") + (p.detail || error.message);
}

function showWarnings(warnings) {
  const list = $("warnings");
  list.replaceChildren(...(warnings || []).map((w) => element("li", {}, w)));
  list.hidden = !(warnings && warnings.length);
}

async function refreshSql() {
  const q = question();
  const ticket = ++sqlRequest;
  if (!q.measures && !q.dimensions && !q.time_dimensions) {
    $("sql").textContent = "";
    showProblem(null);
    showWarnings([]);
    return;
  }
  try {
    const compiled = await api("/v1/sql", { query: q, dialect: $("dialect").value || state.engineDialect });
    if (ticket !== sqlRequest) return;
    $("sql").textContent = compiled.sql + "\n\n-- params: " + JSON.stringify(compiled.params);
    showProblem(null);
    showWarnings(compiled.warnings);
  } catch (error) {
    if (ticket !== sqlRequest) return;
    $("sql").textContent = "";
    showProblem(error);
  }
}

function changed() {
  renderQuestion();
  refreshSql();
}

function isNumber(value) {
  return typeof value === "number";
}

// A column of timestamps that all fall on midnight (a day, month or year bucket) reads as dates.
function midnightColumns(answer) {
  return answer.columns.map((c, i) => {
    const values = answer.rows.map((r) => r[i]).filter((v) => v !== null);
    return values.length > 0 && values.every((v) => typeof v === "string" && /^\d{4}-\d\d-\d\dT00:00:00$/.test(v));
  });
}

function cellText(value, asDate) {
  if (value === null) return "NULL";
  return asDate ? value.slice(0, 10) : value;
}

function renderTable(answer) {
  const table = $("result");
  const dates = midnightColumns(answer);
  const head = element("tr", {}, ...answer.columns.map((c) => element("th", { title: c.member || c.name }, c.name)));
  const body = answer.rows.map((row) =>
    element(
      "tr",
      {},
      ...row.map((value, i) =>
        element("td", { class: value === null ? "null" : isNumber(value) ? "number" : "" }, cellText(value, dates[i])),
      ),
    ),
  );
  table.replaceChildren(element("thead", {}, head), element("tbody", {}, ...body));
  const limitNote = answer.default_limit_applied ? " (the default limit applies)" : "";
  $("result-note").textContent = `${answer.row_count} row${answer.row_count === 1 ? "" : "s"}, ` +
    `${answer.seconds.toFixed(3)} s on ${answer.dialect}${limitNote}`;
}

// A line over time buckets, bars over categories; measures and motif columns are the series.
function chartSpec(answer) {
  const kinds = answer.columns.map((c) => c.kind || "");
  const numeric = (i) => answer.rows.some((r) => isNumber(r[i])) && answer.rows.every((r) => r[i] === null || isNumber(r[i]));
  const series = kinds.map((k, i) => i).filter((i) => (kinds[i] === "Measure" || kinds[i] === "MotifComputed") && numeric(i));
  if (!series.length || !answer.rows.length) return null;
  const time = kinds.indexOf("TimeDimension");
  const category = kinds.indexOf("Dimension");
  const x = time >= 0 ? time : category;
  const split = time >= 0 && category >= 0 ? category : -1;
  const traces = [];
  for (const s of series) {
    const groups = new Map();
    for (const row of answer.rows) {
      const key = split >= 0 ? String(row[split]) : "";
      if (!groups.has(key)) groups.set(key, { x: [], y: [] });
      groups.get(key).x.push(x >= 0 ? row[x] : answer.columns[s].name);
      groups.get(key).y.push(row[s]);
    }
    for (const [key, points] of groups) {
      if (time >= 0) {
        // A line goes through its buckets in time order, whatever the order of the rows.
        const order = points.x.map((_, i) => i).sort((a, b) => String(points.x[a]).localeCompare(String(points.x[b])));
        points.x = order.map((i) => points.x[i]);
        points.y = order.map((i) => points.y[i]);
      }
      traces.push({
        type: time >= 0 ? "scatter" : "bar",
        mode: time >= 0 ? "lines+markers" : undefined,
        name: key ? `${answer.columns[s].name} · ${key}` : answer.columns[s].name,
        x: points.x,
        y: points.y,
      });
    }
  }
  return {
    traces,
    layout: {
      margin: { l: 56, r: 16, t: 16, b: 48 },
      barmode: "group",
      showlegend: traces.length > 1,
      xaxis: { title: { text: x >= 0 ? answer.columns[x].name : "" }, type: time >= 0 ? "date" : "category" },
      font: { family: "system-ui, sans-serif", size: 12 },
    },
  };
}

function renderChart(answer) {
  const box = $("chart");
  const spec = chartSpec(answer);
  if (window.Plotly) window.Plotly.purge(box);
  box.replaceChildren();
  box.classList.toggle("drawn", Boolean(spec && window.Plotly));
  box.dataset.state = "empty";
  if (!spec) return;
  if (!window.Plotly) {
    box.append(element("p", { class: "muted" }, "The chart library is not installed on the server."));
    return;
  }
  window.Plotly.newPlot(box, spec.traces, spec.layout, { displaylogo: false, responsive: true }).then(() => {
    box.dataset.state = "drawn";
    box.dataset.chart = spec.traces[0].type;
  });
}

async function run() {
  const button = $("run");
  button.disabled = true;
  $("result-note").textContent = "Running…";
  try {
    await refreshSql();
    const answer = await api("/v1/query", { query: question() });
    showProblem(null);
    showWarnings(answer.warnings);
    renderTable(answer);
    renderChart(answer);
  } catch (error) {
    showProblem(error);
    $("result").replaceChildren();
    $("result-note").textContent = "";
  } finally {
    button.disabled = false;
  }
}

// ---------------------------------------------------------------------------

async function load() {
  try {
    const [catalog, dialects, health] = await Promise.all([api("/v1/catalog"), api("/v1/dialects"), api("/healthz")]);
    state.catalog = catalog.entries;
    state.engineDialect = dialects.engine;
    const dialect = $("dialect");
    dialect.replaceChildren(
      ...dialects.dialects.map((d) => element("option", { value: d.name }, `${d.name} (${d.warehouse})`)),
    );
    dialect.value = dialects.engine;
    const status = $("model-status");
    status.textContent = `model ${health.model.version} · ${health.model.views} views · runs on ${health.engine.description}`;
    status.classList.toggle("bad", health.status !== "ok");
    if (health.model_error) status.title = health.model_error.detail;
    renderCatalog();
    renderQuestion();
    document.body.dataset.ready = "true";
  } catch (error) {
    showProblem(error);
  }
}

$("catalog-filter").addEventListener("input", renderCatalog);
$("dialect").addEventListener("change", refreshSql);
$("motif").addEventListener("change", changed);
$("limit").addEventListener("change", changed);
$("run").addEventListener("click", run);
$("add-filter").addEventListener("click", () => {
  state.filters.push({ member: "", operator: "equals", values: "" });
  changed();
});
$("add-order").addEventListener("click", () => {
  state.order.push({ id: "", desc: false });
  changed();
});
$("token-form").addEventListener("submit", (event) => {
  event.preventDefault();
  state.token = $("token").value;
  sessionStorage.setItem("tessera-token", state.token);
  $("token-form").hidden = true;
  load();
});
load();
