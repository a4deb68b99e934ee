// The review page: shows the plan the server holds, sends each correction to it and shows
// the plan it validated in return. Nothing here decides a name or a folder by itself.
"use strict";

const CHINESE = {
  "file-tidy review": "file-tidy 审阅",
  "Apply": "执行", "Save plan": "保存计划", "History": "历史",
  "Making the plan": "正在生成计划", "Applying": "正在执行",
  "Undo this run": "撤销本次运行",
  "Search names, folders, reasons": "搜索名称、文件夹、理由",
  "All items": "全部项目", "Mended names": "已修正的名称", "Low confidence": "低置信度", "Excluded": "已排除",
  "Corrected": "已更正",
  "Select shown": "选择显示的项目", "Clear selection": "清除选择", "Move to…": "移动到…",
  "Exclude": "排除", "Include": "恢复",
  "Drop here to put the items in a new folder": "拖到这里，放入新文件夹",
  "Move the selected items": "移动选中的项目", "To a folder of the plan": "移到计划中的文件夹",
  "Or a new folder": "或新文件夹", "Cancel": "取消", "Move": "移动",
  "Rename the folder": "重命名文件夹", "New name": "新名称", "Rename": "重命名",
  "Apply the plan?": "执行计划？", "Run": "运行", "Started": "开始时间", "State": "状态", "Items": "项目",
  "No runs yet.": "还没有运行记录。", "Close": "关闭", "Undo": "撤销",
  "{done} of {total} files": "{done} / {total} 个文件",
  "{rate} files/s": "每秒 {rate} 个文件", "about {left} s left": "约剩 {left} 秒",
  "{count} items": "{count} 项", "{count} selected": "已选 {count} 项",
  "{shown} of {total} items shown, {apply} to apply": "显示 {shown} / {total} 项，待执行 {apply} 项",
  "1 item": "1 项", "from {folder}": "来自 {folder}", "Applied: undo it below, or any run in History":
    "已执行：可在下方撤销，或在历史中撤销任一次运行",
  "Show the items": "显示项目", "Hide the items": "隐藏项目",
  "Rename folder": "重命名文件夹", "Preview": "预览", "confidence": "置信度",
  "will be saved as: {name}": "将保存为：{name}", "mended": "已修正", "skipped": "跳过", "excluded": "已排除",
  "corrected": "已更正", "folder": "文件夹", "missing": "文件不见了",
  "Copy {count} items into {output}?": "把 {count} 项复制到 {output}？",
  "Move {count} items into {output}?": "把 {count} 项移动到 {output}？",
  "Rename {count} items?": "重命名 {count} 项？",
  "Applied run {run}: {done} done, {skipped} skipped, {failed} failed.":
    "已执行运行 {run}：完成 {done} 项，跳过 {skipped} 项，失败 {failed} 项。",
  "Run {run} undone: {done} items restored, {failed} failed.": "运行 {run} 已撤销：恢复 {done} 项，失败 {failed} 项。",
  "Planning failed: {error}": "生成计划失败：{error}",
  "This plan cannot be applied as it is: {problem}": "此计划目前无法执行：{problem}",
  "Could not finish: {error}": "未能完成：{error}",
  "Ready: {count} items to apply": "就绪：待执行 {count} 项", "Undoing…": "正在撤销…",
  "Waiting for the plan…": "正在等待计划…", "The connection to file-tidy was lost.": "与 file-tidy 的连接已断开。",
  "applied": "已执行", "failed-partly": "部分失败", "undone": "已撤销", "rolled-back": "已回滚",
  "applying": "执行中", "undoing": "撤销中", "Nothing in the plan.": "计划中没有项目。",
  // the server's refusals of a correction
  "the plan cannot be changed now": "现在不能修改计划", "no items given": "没有选择项目", "unknown item": "未知项目",
  "unknown folder": "未知文件夹", "a folder needs a name": "文件夹需要名称", "a name must be text": "名称必须是文本",
  "renames stay in their folders": "重命名的文件留在原文件夹", "no run given": "没有指定运行",
  "wait until the current step has finished": "请等待当前步骤完成",
};

const state = {
  csrf: "", language: "English", phase: "", view: null, selected: new Set(), version: -1,
  checkTimers: new Map(), collapsed: new Set(), renameFolder: null, lastMessage: "", historyAsked: 0, checksAsked: new Map(),
};

function t(text, values) {
  let out = state.language === "Chinese" && CHINESE[text] ? CHINESE[text] : text;
  for (const [key, value] of Object.entries(values || {})) out = out.split("{" + key + "}").join(String(value));
  return out;
}

const $ = (id) => document.getElementById(id);

function element(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes || {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key === "className") node.className = value;
    else if (key === "text") node.textContent = value;
    else node.setAttribute(key, value === true ? "" : value);
  }
  for (const child of children) if (child) node.append(child);
  return node;
}

async function call(path, body) {
  const options = body === undefined ? {} : {
    method: "POST", body: JSON.stringify(body),
    headers: { "Content-Type": "application/json", "X-Review-Token": state.csrf },
  };
  const response = await fetch(path, { credentials: "same-origin", cache: "no-store", ...options });
  const answer = await response.json().catch(() => ({}));
  if (!response.ok) throw new Error(t(answer.error || response.statusText));
  return answer;
}

function translatePage() {
  document.documentElement.lang = state.language === "Chinese" ? "zh-CN" : "en";
  for (const node of document.querySelectorAll("[data-text]")) node.textContent = t(node.dataset.text);
  for (const node of document.querySelectorAll("[data-placeholder]")) node.placeholder = t(node.dataset.placeholder);
  document.title = t("file-tidy review");
}

function showError(text) {
  const banner = $("failure");
  banner.textContent = text;
  banner.hidden = !text;
}

// -- the plan --------------------------------------------------------------------------------

function matches(item, words, filter) {
  if (filter === "mended" && !item.mends.length) return false;
  if (filter === "low" && !(item.confidence !== null && item.confidence < 0.6)) return false;
  if (filter === "excluded" && item.status !== "excluded") return false;
  if (filter === "edited" && !item.edited) return false;
  if (!words.length) return true;
  const haystack = [item.source, item.name, item.folder, item.reason, item.category].join(" ").toLowerCase();
  return words.every((word) => haystack.includes(word));
}

function shownItems() {
  const words = $("search").value.toLowerCase().split(/\s+/).filter(Boolean);
  const filter = $("filter").value;
  return state.view.items.filter((item) => matches(item, words, filter));
}

function confidenceBadge(confidence) {
  if (confidence === null || confidence === undefined) return null;
  const level = confidence >= 0.8 ? "high" : confidence >= 0.6 ? "mid" : "low";
  return element("span", { className: "badge confidence " + level, title: t("confidence"),
    text: Math.round(confidence * 100) + "%" });
}

// Sources are shown below the folder they all share, which the counts line names once.
function commonFolder(paths) {
  if (!paths.length) return "";
  let prefix = paths[0].slice(0, paths[0].lastIndexOf("/") + 1);
  for (const path of paths) while (prefix && !path.startsWith(prefix)) prefix = prefix.slice(0, prefix.lastIndexOf("/", prefix.length - 2) + 1);
  return prefix;
}

function shortPath(path) {
  return state.root && path.startsWith(state.root) ? path.slice(state.root.length) : path;
}

function itemRow(item) {
  const row = element("li", { className: "item " + item.status + (state.selected.has(item.id) ? " selected" : ""),
    "data-id": item.id, draggable: state.view.can_move ? "true" : null });
  const box = element("input", { type: "checkbox", className: "pick", "aria-label": item.source });
  box.checked = state.selected.has(item.id);
  const name = element("input", { type: "text", className: "name", value: item.name, spellcheck: "false",
    "aria-label": t("New name"), disabled: state.phase !== "ready" ? true : null });
  const tags = element("span", { className: "tags" }, confidenceBadge(item.confidence));
  if (item.mends.length) tags.append(element("span", { className: "badge mended", text: t("mended") }));
  if (item.status === "skip") tags.append(element("span", { className: "badge skip", text: t("skipped") }));
  if (item.status === "excluded") tags.append(element("span", { className: "badge excluded", text: t("excluded") }));
  if (item.edited) tags.append(element("span", { className: "badge edited", text: t("corrected") }));
  const main = element("div", { className: "main" },
    element("div", { className: "source mono", title: item.source, text: shortPath(item.source) }),
    element("div", { className: "target" }, element("span", { className: "arrow", text: "→" }), name, tags),
    element("div", { className: "check muted", "aria-live": "polite" }));
  if (item.reason) main.append(element("p", { className: "reason", text: item.reason }));
  if (item.mends.length) {
    main.append(element("ul", { className: "mends" },
      ...item.mends.map((mend) => element("li", { text: mend }))));
  }
  const details = element("details", { className: "preview" }, element("summary", { text: t("Preview") }));
  main.append(details);
  const toggle = element("button", { type: "button", className: "exclude-one",
    text: item.status === "excluded" ? t("Include") : t("Exclude"), disabled: state.phase !== "ready" ? true : null });
  row.append(box, main, toggle);
  return row;
}

function render() {
  const view = state.view;
  const groups = $("groups");
  const focused = document.activeElement;
  const focusId = focused && focused.closest && focused.closest(".item") ? focused.closest(".item").dataset.id : null;
  const focusClass = focused ? focused.className : "";
  const typing = focused && focused.classList && focused.classList.contains("name") ? focused.value : null;
  groups.replaceChildren();
  if (!view) return;
  const items = shownItems();
  const byFolder = new Map(view.folders.map((entry) => [entry.folder, []]));
  for (const item of items) byFolder.get(item.folder).push(item);
  for (const entry of view.folders) {
    const members = byFolder.get(entry.folder);
    if (!members.length) continue;
    const collapsed = state.collapsed.has(entry.folder);
    const heading = element("header", { className: "group-head" },
      element("button", { type: "button", className: "fold", "aria-expanded": collapsed ? "false" : "true",
        "data-folder": entry.folder, title: t(collapsed ? "Show the items" : "Hide the items"),
        text: collapsed ? "▸" : "▾" }),
      element("h2", { className: "mono", text: entry.folder }),
      element("span", { className: "badge count", text: countText(entry.count) }));
    if (view.can_move) {
      heading.append(element("button", { type: "button", className: "rename-folder", "data-folder": entry.folder,
        text: t("Rename folder"), disabled: state.phase !== "ready" ? true : null }));
    }
    const list = element("ul", { className: "items" }, ...members.map(itemRow));
    list.hidden = collapsed;
    groups.append(element("section", { className: "group", "data-folder": entry.folder }, heading, list));
  }
  if (!view.items.length) groups.append(element("p", { className: "muted", text: t("Nothing in the plan.") }));
  $("counts").hidden = false;
  $("counts").textContent = t("{shown} of {total} items shown, {apply} to apply",
    { shown: items.length, total: view.items.length, apply: view.to_apply })
    + (state.root ? " · " + t("from {folder}", { folder: state.root }) : "");
  $("new-folder-zone").hidden = !view.can_move || state.phase !== "ready";
  $("problem").hidden = !view.problem;
  $("problem").textContent = view.problem ? t("This plan cannot be applied as it is: {problem}",
    { problem: view.problem }) : "";
  if (focusId !== null) {
    const again = groups.querySelector(`.item[data-id="${focusId}"] .${focusClass.split(" ")[0]}`);
    if (again) {
      again.focus();
      if (typing !== null && again.value !== typing) {  // what the person is typing survives a refresh
        again.value = typing;
        checkName(again);
      }
    }
  }
  updateSelection();
}

function updateSelection() {
  const count = state.selected.size;
  $("selection").textContent = count ? t("{count} selected", { count }) : "";
  const ready = state.phase === "ready" && state.view;
  $("move").disabled = !ready || !count || !state.view.can_move;
  $("exclude").disabled = !ready || !count;
  $("include").disabled = !ready || !count;
  $("apply").disabled = !ready || !state.view.to_apply || Boolean(state.view.problem);
  $("save").classList.toggle("disabled", !state.view || Boolean(state.view.problem));
}

function setView(view) {
  state.view = view;
  state.root = commonFolder(view.items.map((item) => item.source));
  const known = new Set(view.items.map((item) => item.id));
  for (const id of [...state.selected]) if (!known.has(id)) state.selected.delete(id);
  render();
}

async function loadPlan() {
  setView(await call("/api/plan"));
}

async function change(path, body, { keepSelection = false } = {}) {
  try {
    showError("");
    const view = await call(path, body);
    if (!keepSelection) state.selected.clear();
    setView(view);
  } catch (error) {
    showError(t("Could not finish: {error}", { error: error.message }));
  }
}

// -- progress and phases ---------------------------------------------------------------------

function progressText(progress) {
  const parts = [t("{done} of {total} files", progress)];
  if (progress.rate) parts.push(t("{rate} files/s", { rate: progress.rate.toFixed(1) }));
  if (progress.left !== null && progress.left !== undefined) parts.push(t("about {left} s left", progress));
  return parts.join(", ");
}

function onSnapshot(snapshot) {
  const before = state.phase;
  state.phase = snapshot.phase;
  $("planning").hidden = snapshot.phase !== "planning";
  $("applying").hidden = !["applying", "undoing"].includes(snapshot.phase);
  $("tools").hidden = !["ready", "applied", "undoing"].includes(snapshot.phase) || !state.view;
  if (snapshot.phase === "planning") {
    const progress = snapshot.progress || {};
    $("planning-bar").max = Math.max(1, progress.total || 1);
    $("planning-bar").value = progress.done || 0;
    $("planning-text").textContent = progress.total !== undefined ? progressText(progress) : t("Waiting for the plan…");
    $("planning-text").textContent = (progress.label ? progress.label + ": " : "") + $("planning-text").textContent;
  }
  if (snapshot.phase === "applying") {
    const applying = snapshot.applying || {};
    $("applying-bar").max = Math.max(1, applying.total || 1);
    $("applying-bar").value = applying.done || 0;
    $("applying-text").textContent = `${applying.done || 0} / ${applying.total || 0}`;
  }
  if (snapshot.phase === "undoing") $("applying-text").textContent = t("Undoing…");
  if (snapshot.phase === "failed") showError(t("Planning failed: {error}", { error: snapshot.error }));
  else if (snapshot.error) showError(t("Could not finish: {error}", { error: snapshot.error }));
  showSummary(snapshot);
  if (snapshot.phase === "ready") $("status").textContent = "";
  const reload = before !== snapshot.phase && ["ready", "applied"].includes(snapshot.phase);
  if (reload || (!state.view && snapshot.phase === "ready")) {
    loadPlan().then(() => { $("tools").hidden = false; updateStatus(); }).catch((error) => showError(error.message));
  } else if (state.view && before !== snapshot.phase) {
    render();
  }
  updateStatus();
  if ($("history-dialog").open && (before !== snapshot.phase || snapshot.message !== state.lastMessage)) showHistory();
  state.lastMessage = snapshot.message;
}

function countText(count) {
  return count === 1 ? t("1 item") : t("{count} items", { count });
}

function updateStatus() {
  if (state.phase === "ready" && state.view) {
    $("status").textContent = t("Ready: {count} items to apply", { count: state.view.to_apply });
  } else if (state.phase === "applied") {
    $("status").textContent = t("Applied: undo it below, or any run in History");
  } else if (state.phase === "planning") {
    $("status").textContent = "";
  }
  if (state.view) updateSelection();
}

function showSummary(snapshot) {
  const summary = $("summary");
  const undone = (snapshot.message || "").split(":");
  if (snapshot.phase === "applied" && snapshot.report) {
    const report = snapshot.report;
    $("summary-text").textContent = t("Applied run {run}: {done} done, {skipped} skipped, {failed} failed.",
      { run: report.run_id, done: report.done, skipped: report.skipped, failed: report.failed.length });
    $("summary-folders").replaceChildren(...Object.entries(report.per_folder || {}).sort()
      .map(([folder, count]) => element("li", { className: "mono", text: `${folder}/: ${count}` })),
      ...report.failed.map((entry) => element("li", { className: "error", text: `${entry.source}: ${entry.error}` })));
    $("undo-last").hidden = false;
    $("undo-last").dataset.run = report.run_id;
    if (summary.hidden) window.scrollTo(0, 0);
    summary.hidden = false;
  } else if (undone[0] === "undone" && snapshot.phase !== "undoing") {
    $("summary-text").textContent = t("Run {run} undone: {done} items restored, {failed} failed.",
      { run: undone[1], done: undone[2], failed: undone[3] });
    $("summary-folders").replaceChildren();
    $("undo-last").hidden = true;
    if (summary.hidden) window.scrollTo(0, 0);
    summary.hidden = false;
  } else {
    summary.hidden = true;
  }
}

function listen() {
  const events = new EventSource("/api/events");
  events.onmessage = (message) => {
    const snapshot = JSON.parse(message.data);
    if (snapshot.version === state.version) return;
    state.version = snapshot.version;
    onSnapshot(snapshot);
  };
  events.onerror = () => {
    if (events.readyState === EventSource.CLOSED) $("status").textContent = t("The connection to file-tidy was lost.");
  };
}

// -- corrections -----------------------------------------------------------------------------

function idOf(node) {
  const row = node.closest(".item");
  return row ? Number(row.dataset.id) : null;
}

function checkName(input) {
  const id = idOf(input);
  clearTimeout(state.checkTimers.get(id));
  state.checkTimers.set(id, setTimeout(async () => {
    const note = input.closest(".main").querySelector(".check");
    const asked = (state.checksAsked.get(id) || 0) + 1;
    state.checksAsked.set(id, asked);
    try {
      const answer = await call("/api/check-name", { id, name: input.value });
      if (state.checksAsked.get(id) !== asked) return;
      const mends = answer.mends.length ? " (" + answer.mends.join("; ") + ")" : "";
      note.textContent = answer.problem ? answer.problem : t("will be saved as: {name}", { name: answer.name }) + mends;
      note.classList.toggle("warn", Boolean(answer.mends.length || answer.problem));
    } catch (error) {
      note.textContent = error.message;
    }
  }, 150));
}

function commitName(input) {
  const id = idOf(input);
  const item = state.view.items.find((entry) => entry.id === id);
  if (!item || input.value === item.name) return;
  if (!input.value.trim()) {  // an emptied field is no name: the planned one comes back
    input.value = item.name;
    input.closest(".main").querySelector(".check").textContent = "";
    return;
  }
  clearTimeout(state.checkTimers.get(id));
  change("/api/rename", { id, name: input.value }, { keepSelection: true });
}

function select(id, on) {
  if (on) state.selected.add(id); else state.selected.delete(id);
  const row = document.querySelector(`.item[data-id="${id}"]`);
  if (row) {
    row.classList.toggle("selected", on);
    row.querySelector(".pick").checked = on;
  }
  updateSelection();
}

async function openPreview(details) {
  if (details.dataset.loaded) return;
  details.dataset.loaded = "1";
  const id = idOf(details);
  try {
    const found = await call(`/api/preview/${id}`);
    const body = element("div", { className: "preview-body" });
    const size = found.size === null ? "" : ` · ${humanSize(found.size)}`;
    body.append(element("p", { className: "muted", text: t(found.kind) + size }));
    if (found.picture) body.append(element("img", { src: `/api/picture/${id}`, alt: "", loading: "lazy" }));
    if (found.lines.length) body.append(element("pre", { text: found.lines.join("\n") }));
    details.append(body);
  } catch (error) {
    details.append(element("p", { className: "error", text: error.message }));
  }
}

function humanSize(size) {
  const units = ["B", "KB", "MB", "GB", "TB"];
  let value = size;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) { value /= 1024; unit += 1; }
  return (unit ? value.toFixed(1) : String(value)) + " " + units[unit];
}

function openMove(newFolder) {
  const select = $("move-folder");
  select.replaceChildren(element("option", { value: "", text: "—" }),
    ...state.view.folders.map((entry) => element("option", { value: entry.folder, text: entry.folder })));
  $("move-new").value = "";
  $("move-dialog").showModal();
  (newFolder ? $("move-new") : select).focus();
}

function showHistory() {
  const asked = ++state.historyAsked;  // an older answer arriving late must not replace a newer one
  call("/api/history").then(({ runs }) => {
    if (asked !== state.historyAsked) return;
    const body = $("history-table").tBodies[0];
    body.replaceChildren(...runs.map((run) => {
      const undo = run.undoable && !["applying", "undoing", "planning"].includes(state.phase)
        ? element("button", { type: "button", className: "undo-run", "data-run": run.run_id, text: t("Undo") }) : null;
      return element("tr", {},
        element("td", { className: "mono", text: run.run_id }),
        element("td", { text: new Date(run.started_at * 1000).toLocaleString() }),
        element("td", { text: t(run.state) }),
        element("td", { text: `${run.done}/${run.operations}` }),
        element("td", {}, undo));
    }));
    $("history-empty").hidden = runs.length > 0;
    $("history-table").hidden = runs.length === 0;
    if (!$("history-dialog").open) $("history-dialog").showModal();
  }).catch((error) => showError(error.message));
}

function startUndo(run) {
  call("/api/undo", { run_id: run }).catch((error) => showError(t("Could not finish: {error}", { error: error.message })));
}

function wire() {
  const groups = $("groups");
  // Shift and a tick select every item shown between the last one ticked and this one.
  let lastPicked = null;
  let shiftHeld = false;
  groups.addEventListener("click", (event) => { shiftHeld = event.shiftKey; }, true);
  groups.addEventListener("change", (event) => {
    if (event.target.classList.contains("pick")) {
      const id = idOf(event.target);
      const order = [...groups.querySelectorAll(".item")].map((row) => Number(row.dataset.id));
      if (shiftHeld && lastPicked !== null && order.includes(lastPicked)) {
        const [from, to] = [order.indexOf(lastPicked), order.indexOf(id)].sort((a, b) => a - b);
        for (const other of order.slice(from, to + 1)) select(other, event.target.checked);
      } else {
        select(id, event.target.checked);
      }
      lastPicked = id;
      shiftHeld = false;
    }
    if (event.target.classList.contains("name")) commitName(event.target);
  });
  groups.addEventListener("input", (event) => {
    if (event.target.classList.contains("name")) checkName(event.target);
  });
  groups.addEventListener("keydown", (event) => {
    if (event.target.classList.contains("name") && event.key === "Enter") event.target.blur();
    if (event.target.classList.contains("name") && event.key === "Escape") {
      const item = state.view.items.find((entry) => entry.id === idOf(event.target));
      event.target.value = item.name;
      event.target.closest(".main").querySelector(".check").textContent = "";
    }
  });
  groups.addEventListener("click", (event) => {
    const button = event.target.closest("button");
    if (!button) return;
    if (button.classList.contains("fold")) {
      const folder = button.dataset.folder;
      if (state.collapsed.has(folder)) state.collapsed.delete(folder); else state.collapsed.add(folder);
      render();
    } else if (button.classList.contains("exclude-one")) {
      const item = state.view.items.find((entry) => entry.id === idOf(button));
      change("/api/exclude", { ids: [item.id], excluded: item.status !== "excluded" }, { keepSelection: true });
    } else if (button.classList.contains("rename-folder")) {
      state.renameFolder = button.dataset.folder;
      $("rename-old").textContent = button.dataset.folder;
      $("rename-new").value = button.dataset.folder;
      $("rename-dialog").showModal();
      $("rename-new").select();
    }
  });
  groups.addEventListener("toggle", (event) => {
    if (event.target.classList.contains("preview") && event.target.open) openPreview(event.target);
  }, true);

  // Drag and drop: a row carries itself, or the whole selection when it is part of it.
  groups.addEventListener("dragstart", (event) => {
    const id = idOf(event.target);
    if (id === null || state.phase !== "ready") return;
    if (!state.selected.has(id)) {
      for (const other of [...state.selected]) select(other, false);
      select(id, true);
    }
    event.dataTransfer.setData("text/plain", JSON.stringify([...state.selected]));
    event.dataTransfer.effectAllowed = "move";
  });
  const dropTarget = (event) => event.target.closest(".group, #new-folder-zone");
  for (const area of [groups, $("new-folder-zone")]) {
    area.addEventListener("dragover", (event) => {
      const target = dropTarget(event);
      if (!target) return;
      event.preventDefault();
      for (const node of document.querySelectorAll(".drop-over")) if (node !== target) node.classList.remove("drop-over");
      target.classList.add("drop-over");
    });
    area.addEventListener("dragleave", (event) => {
      const target = dropTarget(event);
      if (target && !target.contains(event.relatedTarget)) target.classList.remove("drop-over");
    });
    area.addEventListener("drop", (event) => {
      const target = dropTarget(event);
      if (!target) return;
      event.preventDefault();
      target.classList.remove("drop-over");
      if (target.id === "new-folder-zone") openMove(true);
      else change("/api/move", { ids: [...state.selected], folder: target.dataset.folder });
    });
  }

  $("search").addEventListener("input", render);
  $("filter").addEventListener("change", render);
  $("select-shown").addEventListener("click", () => {
    for (const item of shownItems()) state.selected.add(item.id);
    render();
  });
  $("select-none").addEventListener("click", () => { state.selected.clear(); render(); });
  $("move").addEventListener("click", () => openMove(false));
  $("exclude").addEventListener("click", () => change("/api/exclude", { ids: [...state.selected], excluded: true }));
  $("include").addEventListener("click", () => change("/api/exclude", { ids: [...state.selected], excluded: false }));
  document.addEventListener("keydown", (event) => {
    const typing = ["INPUT", "SELECT", "TEXTAREA"].includes(event.target.tagName) && event.target.type !== "checkbox";
    if (typing || document.querySelector("dialog[open]")) return;
    if (event.key === "m" && !$("move").disabled) { event.preventDefault(); openMove(false); }
    if (event.key === "/") { event.preventDefault(); $("search").focus(); }
  });

  $("move-cancel").addEventListener("click", () => $("move-dialog").close());
  $("move-form").addEventListener("submit", () => {
    const folder = $("move-new").value.trim() || $("move-folder").value;
    if (folder) change("/api/move", { ids: [...state.selected], folder });
  });
  $("rename-cancel").addEventListener("click", () => $("rename-dialog").close());
  $("rename-form").addEventListener("submit", () => {
    const name = $("rename-new").value.trim();
    if (name && name !== state.renameFolder) change("/api/rename-folder", { folder: state.renameFolder, name });
  });

  $("apply").addEventListener("click", () => {
    const view = state.view;
    const verb = view.job === "rename" ? "Rename {count} items?" : view.items.some((item) => item.kind === "move")
      ? "Move {count} items into {output}?" : "Copy {count} items into {output}?";
    $("apply-question").textContent = t(verb, { count: view.to_apply, output: view.output });
    $("apply-dialog").showModal();
  });
  $("apply-cancel").addEventListener("click", () => $("apply-dialog").close());
  $("apply-form").addEventListener("submit", () => {
    showError("");
    call("/api/apply", {}).catch((error) => showError(t("Could not finish: {error}", { error: error.message })));
  });
  $("undo-last").addEventListener("click", () => startUndo($("undo-last").dataset.run));
  $("history").addEventListener("click", showHistory);
  $("history-close").addEventListener("click", () => $("history-dialog").close());
  $("history-table").addEventListener("click", (event) => {
    const button = event.target.closest(".undo-run");
    if (button) { button.disabled = true; startUndo(button.dataset.run); }
  });
  $("save").addEventListener("click", (event) => {
    if ($("save").classList.contains("disabled")) event.preventDefault();
  });
}

// What is scrolled into view (a focused field, a found item) is not left under the sticky header.
function keepClearOfHeader() {
  const header = document.querySelector(".bar");
  const sticky = getComputedStyle(header).position === "sticky";
  document.documentElement.style.scrollPaddingTop = sticky ? header.offsetHeight + 8 + "px" : "0px";
}

async function start() {
  wire();
  keepClearOfHeader();
  new ResizeObserver(keepClearOfHeader).observe(document.querySelector(".bar"));
  window.addEventListener("resize", keepClearOfHeader);
  const session = await call("/api/session");
  state.csrf = session.csrf;
  state.language = session.language;
  translatePage();
  listen();
}

start().catch((error) => showError(error.message));
