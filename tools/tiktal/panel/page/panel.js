// The soft front panel: one view per kind of session, refreshed every second from /api/state.
"use strict";

const token = new URLSearchParams(location.search).get("token") || "";
const $ = (selector) => document.querySelector(selector);
const PLOT_SPAN_MS = 10 * 60 * 1000;
const COLOURS = ["#c0392b", "#2471a3", "#239b56", "#b9770e", "#7d3c98", "#17a589"];

let session = null;  // the answer of /api/session
const attributes = new Map();  // short name -> its entry of /api/session

// --- Requests and failures -------------------------------------------------------------------

// GET `path`, or POST `body` to it; the answer when it is {"ok":true,...}, else null after showing
// the failure.
async function api(path, body) {
  const init = { headers: { "X-Tiktal-Token": token } };
  if (body !== undefined) {
    init.method = "POST";
    init.headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, init);
  } catch (error) {
    showFailure({ message: `no answer from the panel (${error.message})` });
    return null;
  }
  let answer;
  try {
    answer = await response.json();
  } catch (error) {
    answer = { message: "the answer is not JSON" };
  }
  if (response.ok && answer && answer.ok === true) return answer;
  showFailure(answer || {}, response.status);
  return null;
}

function hex32(number) {
  return "0x" + (number >>> 0).toString(16).toUpperCase().padStart(8, "0");
}

// Shows a failure as the command prints one: function, status and message; details on demand.
function showFailure(failure, httpStatus) {
  const parts = [];
  if (httpStatus && httpStatus !== 200) parts.push(`HTTP ${httpStatus}:`);
  if (failure.function) parts.push(failure.function + ":");
  if (failure.statusHex || Number.isInteger(failure.status)) parts.push(failure.statusHex || hex32(failure.status));
  parts.push(failure.message || "failed without a message");
  $("#error").textContent = parts.join(" ");
  const details = $("#error-details");
  details.hidden = failure.details == null;
  details.querySelector("pre").textContent = details.hidden ? "" : JSON.stringify(failure.details, null, 2);
  $("#failure").hidden = false;
}

// --- Values and in-place editing -------------------------------------------------------------

// A value of /api/state as text: the member name of an enumeration, an error's status, or the value.
function valueText(entry) {
  if (!entry) return "";
  if (entry.error) return `error ${entry.error.statusHex}`;
  if (entry.name) return entry.name;
  return String(entry.value);
}

function isEditing(cell) {
  return cell.querySelector("input, select") !== null;
}

// Fills `cell` with the value of `attribute` (a short name) and makes it editable when writable.
function fillCell(cell, attribute, item, entry, text = valueText(entry)) {
  if (isEditing(cell)) return;
  const info = attributes.get(attribute);
  cell.dataset.attribute = attribute;
  cell.textContent = text;
  cell.classList.toggle("failed", Boolean(entry && entry.error));
  cell.title = entry && entry.error ? entry.error.message : "";
  const writable = Boolean(info && info.writable && entry && !entry.error);
  cell.classList.toggle("writable", writable);
  cell.onclick = writable ? () => openEditor(cell, info, item, entry) : null;
}

// Replaces the cell's text with an editor: a select for enumerations and Booleans, else a text field.
function openEditor(cell, info, item, entry) {
  if (isEditing(cell)) return;
  let editor;
  const choices = info.enumeration ? info.enumeration.members.map((m) => m.name)
    : info.type === "boolean" ? ["true", "false"] : null;
  if (choices) {
    editor = document.createElement("select");
    for (const choice of choices) editor.add(new Option(choice, choice));
    editor.value = info.enumeration ? entry.name : String(entry.value);
    editor.onchange = () => submit();
  } else {
    editor = document.createElement("input");
    editor.value = String(entry.value);
  }
  const close = () => { cell.textContent = valueText(entry); };
  const submit = async () => {
    const answer = await setValue(info.short, item, editor.value);
    if (answer) entry = answer.value;
    close();
  };
  editor.onkeydown = (event) => {
    if (event.key === "Enter") submit();
    if (event.key === "Escape") close();
  };
  editor.onblur = () => { if (cell.contains(editor)) close(); };
  cell.textContent = "";
  cell.appendChild(editor);
  editor.focus();
  if (editor.select) editor.select();  // typing replaces the value
}

function setValue(attribute, item, value) {
  return api("/api/set", { attribute, item: item || null, value: String(value) });
}

// --- The sync view ---------------------------------------------------------------------------

// The table's columns; a cell shows the first attribute of its column that the reference has.
const COLUMNS = [
  ["type", ["TIME_REFERENCE_TYPE"]],
  ["enabled", ["TIME_REFERENCE_ENABLED"]],
  ["selected", ["TIME_REFERENCE_SELECTED"]],
  ["port state", ["1588_PORT_STATE", "8021AS_PORT_STATE"]],
  ["clock id", ["1588_CLOCK_ID", "8021AS_CLOCK_ID"]],
  ["grandmaster id", ["1588_GM_CLOCK_ID", "8021AS_GM_CLOCK_ID"]],
  ["priority 1", ["1588_PRIORITY1", "8021AS_PRIORITY1"]],
  ["priority 2", ["1588_PRIORITY2", "8021AS_PRIORITY2"]],
  ["clock class", ["1588_CLOCK_CLASS", "8021AS_CLOCK_CLASS"]],
  ["clock accuracy", ["1588_CLOCK_ACCURACY", "8021AS_CLOCK_ACCURACY"]],
  ["mean path delay (ns)", ["1588_MEAN_PATH_DELAY"]],
];

function renderReferences(references) {
  const head = $("#references thead");
  if (!head.rows.length) {
    head.insertRow().innerHTML = "<th>name</th>" + COLUMNS.map(([title]) => `<th>${title}</th>`).join("");
  }
  const body = $("#references tbody");
  const names = new Set(references.map((r) => r.name));
  for (const row of [...body.rows]) if (!names.has(row.dataset.name)) row.remove();
  references.forEach((reference, index) => {
    let row = [...body.rows].find((r) => r.dataset.name === reference.name);
    if (!row) {
      row = document.createElement("tr");
      row.dataset.name = reference.name;
      row.insertCell().textContent = reference.name;
      COLUMNS.forEach(() => row.insertCell());
    }
    if (body.rows[index] !== row) body.insertBefore(row, body.rows[index] || null);
    COLUMNS.forEach(([, candidates], column) => {
      const attribute = candidates.find((a) => a in reference.values);
      const cell = row.cells[column + 1];
      if (attribute) fillCell(cell, attribute, reference.name, reference.values[attribute]);
      else if (!isEditing(cell)) { cell.textContent = ""; delete cell.dataset.attribute; cell.onclick = null; }
    });
  });
}

// The plot's points, kept in the page: times and one array of values per series label, aligned.
const plot = { times: [], series: new Map(), chart: null };

function addPoint(state) {
  const now = Date.now();
  const point = new Map([["offset", state.selectedOffsetNs]]);
  for (const reference of state.references) {
    const delay = reference.values["1588_MEAN_PATH_DELAY"];
    if (delay && !delay.error) point.set(`${reference.name} mean path delay`, delay.value);
  }
  for (const label of point.keys()) {
    if (!plot.series.has(label)) plot.series.set(label, plot.times.map(() => null));
  }
  plot.times.push(now);
  for (const [label, values] of plot.series) values.push(point.has(label) ? point.get(label) : null);
  while (plot.times.length && plot.times[0] < now - PLOT_SPAN_MS) {
    plot.times.shift();
    for (const values of plot.series.values()) values.shift();
  }
  drawPlot();
}

function drawPlot() {
  if (!window.Chart) return;
  const labels = plot.times.map((t) => new Date(t).toLocaleTimeString());
  const datasets = [...plot.series].map(([label, data], index) => ({
    label, data, yAxisID: label === "offset" ? "y" : "y1", pointRadius: 0, borderWidth: 1.5,
    borderColor: COLOURS[index % COLOURS.length], backgroundColor: COLOURS[index % COLOURS.length],
  }));
  if (!plot.chart) {
    plot.chart = new window.Chart($("#plot"), {
      type: "line",
      data: { labels, datasets },
      options: {
        animation: false, maintainAspectRatio: false, spanGaps: false,
        scales: {
          y: { position: "left", title: { display: true, text: "offset (ns)" } },
          y1: { position: "right", title: { display: true, text: "mean path delay (ns)" },
            grid: { drawOnChartArea: false } },
        },
      },
    });
    return;
  }
  plot.chart.data.labels = labels;
  for (const dataset of datasets) {
    const shown = plot.chart.data.datasets.find((d) => d.label === dataset.label);
    if (shown) shown.data = dataset.data;
    else plot.chart.data.datasets.push(dataset);
  }
  plot.chart.update();
}

function renderSync(state) {
  $("#time").textContent = state.time ? state.time.utc : "-";
  $("#selected").textContent = state.selected ?? "none";
  $("#offset").textContent = state.selectedOffsetNs ?? "-";
  renderReferences(state.references);
  addPoint(state);
}

// --- The module view -------------------------------------------------------------------------

// The identifiers of a timing module in hexadecimal, as the command prints them.
const HEX_DIGITS = { SERIAL_NUMBER: 8, DEVICE_ID: 4 };

function renderValues(values) {
  const body = $("#values tbody");
  for (const [attribute, entry] of Object.entries(values)) {
    let row = body.querySelector(`tr[data-attribute="${CSS.escape(attribute)}"]`);
    if (!row) {
      row = body.insertRow();
      row.dataset.attribute = attribute;
      row.insertCell().textContent = attribute.toLowerCase().replaceAll("_", " ");
      row.insertCell();
    }
    const digits = HEX_DIGITS[attribute];
    const text = digits && entry && !entry.error
      ? "0x" + (entry.value >>> 0).toString(16).toUpperCase().padStart(digits, "0") : undefined;
    fillCell(row.cells[1], attribute, null, entry, text);
  }
}

function renderRoutes(routes) {
  const body = $("#routes tbody");
  body.replaceChildren();
  for (const route of routes) {
    const row = body.insertRow();
    for (const text of [route.kind, route.src, route.dest, route.invert ? "yes" : "no", route.syncClock]) {
      row.insertCell().textContent = text;
    }
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = "Disconnect";
    button.disabled = session.readOnly;
    button.onclick = () => changeRoute({ ...route, action: "disconnect" });
    row.insertCell().appendChild(button);
  }
}

async function changeRoute(route) {
  if (await api("/api/route", route)) refresh();
}

function renderModule(state) {
  renderValues(state.values);
  renderRoutes(state.routes);
}

// --- The trace view --------------------------------------------------------------------------

let shownCalls = "";

function renderTrace(state) {
  const text = JSON.stringify(state.calls);
  if (text === shownCalls) return;
  shownCalls = text;
  const list = $("#calls");
  list.replaceChildren();
  for (const call of [...state.calls].reverse()) {
    const entry = document.createElement("li");
    const line = document.createElement("div");
    line.textContent = `${call.call}(${call.arguments}) = ${hex32(call.status)}`;
    if (call.status < 0) line.className = "failed-call";
    const trace = document.createElement("pre");
    trace.textContent = call.trace.join("\n");
    entry.append(line, trace);
    list.appendChild(entry);
  }
}

async function submitAttributeForm(event) {
  event.preventDefault();
  const form = event.target;
  const request = { attribute: form.attribute.value.trim(), item: form.item.value.trim() || null };
  const answer = event.submitter && event.submitter.name === "set"
    ? await setValue(request.attribute, request.item, form.value.value)
    : await api("/api/get", request);
  $("#attribute-result").textContent = answer ? "= " + valueText(answer.value) : "";
  refresh();
}

// --- Start and refresh -----------------------------------------------------------------------

const RENDERERS = { sync: renderSync, module: renderModule, trace: renderTrace };
let refreshing = false;

async function refresh() {
  if (refreshing) return;
  refreshing = true;
  try {
    const state = await api("/api/state");
    if (state) RENDERERS[session.kind](state);
  } finally {
    refreshing = false;
  }
}

function wireControls() {
  $("#error-close").onclick = () => { $("#failure").hidden = true; };
  $("#persist").onclick = () => api("/api/persist", {});
  $("#reset").onclick = async () => { if (await api("/api/reset", {})) refresh(); };
  $("#route-form").onsubmit = (event) => {
    event.preventDefault();
    const form = event.target;
    changeRoute({ action: "connect", kind: form.kind.value, src: form.src.value.trim(),
      dest: form.dest.value.trim(), invert: form.invert.checked, syncClock: form.syncClock.value.trim() });
  };
  $("#attribute-form").onsubmit = submitAttributeForm;
  for (const control of document.querySelectorAll("#persist, #reset, #route-form button, #attribute-form [name=set]")) {
    control.disabled = session.readOnly;
  }
}

async function start() {
  session = await api("/api/session");
  if (!session) return;
  for (const info of session.attributes) attributes.set(info.short, info);
  $("#resource").textContent = session.resource;
  $("#kind").textContent = session.kind;
  $("#read-only").hidden = !session.readOnly;
  $(`#${session.kind}-view`).hidden = false;
  $("#attribute-names").replaceChildren(...session.attributes.map((a) => new Option(a.short)));
  if (session.kind === "sync" && !window.Chart) {
    $("#plot").hidden = true;
    $("#plot-unavailable").hidden = false;
    $("#plot-unavailable").textContent = "plot unavailable: libjs-chart.js is not installed";
  }
  wireControls();
  await refresh();
  setInterval(refresh, 1000);
}

// What the tests read and do through the page.
window.tiktalPanel = {
  plotSeries: () => Object.fromEntries([...plot.series].map(([label, values]) => [label, [...values]])),
  set: setValue,
};

start();
