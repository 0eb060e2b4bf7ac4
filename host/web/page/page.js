// The page of a running diagram. The server sends the diagram, every
// panel's view tree, the monitors' latest lines and the elements' notes as
// server-sent events; this script draws them (the diagram laid out and
// routed, zoomed and panned; panels as windows above it; a pane of
// monitor lines) and sends the user's input back, one at a time and in
// order. Editing lives in editor.js, the dialogs in dialogs.js.

import {el, showMessage, getJson, postJson, fileDialog} from './dialogs.js';
import {BOX, boxHeight, portPoint, layoutDiagram, routeCords, pathOf} from './layout.js';
import {setupEditor} from './editor.js';

export const state = {
  diagram: null,
  positions: new Map(),   // id -> {x, y}: the box's place in the diagram
  panels: new Map(),      // id -> last panel snapshot
  pending: new Map(),     // id -> snapshot held back while the user drags
  lines: new Map(),       // id -> {lines, total, partial}
  notes: new Map(),       // id -> [{kind, text, title}]
  routes: new Map(),      // cord key -> points
  dragging: null,         // id of the panel whose slider is held
  openMenu: null,         // {id, path, index} of the open drop-down
  view: {x: 0, y: 0, zoom: 1, placed: false},
  windows: new Map(),     // id -> {x, y} of the panel's window on the page
  front: 10,
  chooser: null,          // the element whose file chooser has a dialog open
  monitor: null,          // the monitor shown in the pane
  editor: null,
};

export function cordKey(cord) {
  return `${cord.from.element}.${cord.from.port}->${cord.to.element}.${cord.to.port}`;
}

// ---- inputs to panels, in order ----

let queue = Promise.resolve();
export function send(id, what, body) {
  const url = '/api/panel/' + encodeURIComponent(id) + '/' + what;
  const done = queue.then(async () => {
    const answer = await postJson(url, body);
    if (!answer.ok) showMessage(answer.body.error || ('the server answered ' + answer.status));
    else showMessage('');
    return answer;
  });
  queue = done;
  return done;
}

function input(id, body) {
  return send(id, 'input', body);
}

// ---- the diagram: boxes and cords in a world that zooms and pans ----

const canvas = () => document.getElementById('canvas');
const world = () => document.getElementById('world');

export function applyView() {
  const v = state.view;
  world().style.transform = `translate(${v.x}px, ${v.y}px) scale(${v.zoom})`;
  document.getElementById('zoom-level').textContent = Math.round(v.zoom * 100) + '%';
}

export function toWorld(clientX, clientY) {
  const r = canvas().getBoundingClientRect();
  const v = state.view;
  return {x: (clientX - r.left - v.x) / v.zoom, y: (clientY - r.top - v.y) / v.zoom};
}

function bounds() {
  let l = Infinity, t = Infinity, r = -Infinity, b = -Infinity;
  for (const element of state.diagram ? state.diagram.elements : []) {
    const p = state.positions.get(element.id);
    if (!p) continue;
    l = Math.min(l, p.x); t = Math.min(t, p.y);
    r = Math.max(r, p.x + BOX.width); b = Math.max(b, p.y + boxHeight(element));
  }
  return l === Infinity ? null : {l, t, r, b};
}

// Shows the whole diagram; `readable` keeps the text legible on a large
// diagram, starting at its top left.
export function fit(readable = false) {
  const box = bounds();
  const r = canvas().getBoundingClientRect();
  if (!box || !r.width) return;
  const pad = 30;
  let zoom = Math.min((r.width - 2 * pad) / (box.r - box.l), (r.height - 2 * pad) / (box.b - box.t), 1);
  zoom = Math.max(zoom, readable ? 0.6 : 0.2);
  const v = state.view;
  v.zoom = zoom;
  const w = (box.r - box.l) * zoom, h = (box.b - box.t) * zoom;
  v.x = w < r.width ? (r.width - w) / 2 - box.l * zoom : pad - box.l * zoom;
  v.y = h < r.height ? (r.height - h) / 2 - box.t * zoom : pad - box.t * zoom;
  applyView();
}

export function zoomBy(factor, clientX, clientY) {
  const r = canvas().getBoundingClientRect();
  const v = state.view;
  const cx = clientX === undefined ? r.width / 2 : clientX - r.left;
  const cy = clientY === undefined ? r.height / 2 : clientY - r.top;
  const zoom = Math.min(3, Math.max(0.15, v.zoom * factor));
  v.x = cx - ((cx - v.x) * zoom) / v.zoom;
  v.y = cy - ((cy - v.y) * zoom) / v.zoom;
  v.zoom = zoom;
  applyView();
}

function setupCanvas() {
  const area = canvas();
  area.addEventListener('wheel', (event) => {
    event.preventDefault();
    if (event.ctrlKey || event.metaKey) zoomBy(Math.exp(-event.deltaY / 300), event.clientX, event.clientY);
    else {
      state.view.x -= event.deltaX;
      state.view.y -= event.deltaY;
      applyView();
    }
  }, {passive: false});
  // Dragging the empty background pans.
  area.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 && event.button !== 1) return;
    if (event.target !== area && event.target !== world() && event.target.id !== 'cords') return;
    if (state.editor && state.editor.backgroundDown(event)) return;
    const start = {x: event.clientX, y: event.clientY, vx: state.view.x, vy: state.view.y};
    let moved = false;
    area.setPointerCapture(event.pointerId);
    const move = (e) => {
      if (Math.abs(e.clientX - start.x) + Math.abs(e.clientY - start.y) > 3) moved = true;
      state.view.x = start.vx + e.clientX - start.x;
      state.view.y = start.vy + e.clientY - start.y;
      applyView();
    };
    const up = () => {
      area.removeEventListener('pointermove', move);
      area.removeEventListener('pointerup', up);
      if (!moved && state.editor) state.editor.select(null);
    };
    area.addEventListener('pointermove', move);
    area.addEventListener('pointerup', up);
  });
  document.getElementById('zoom-in').addEventListener('click', () => zoomBy(1.25));
  document.getElementById('zoom-out').addEventListener('click', () => zoomBy(0.8));
  document.getElementById('zoom-fit').addEventListener('click', () => fit());
  new ResizeObserver(() => { if (state.diagram && !state.view.placed) placeView(); }).observe(area);
}

function placeView() {
  if (!canvas().getBoundingClientRect().width) return;
  if (bounds()) fit(true);
  else applyView();
  state.view.placed = true;
}

// Positions for elements that have none: the layout's, placed beside what
// is placed already. An editable diagram keeps them (not an undo step).
function placeElements(diagram) {
  const missing = diagram.elements.filter((e) => !e.position);
  state.positions = new Map(diagram.elements.filter((e) => e.position)
    .map((e) => [e.id, {x: e.position[0], y: e.position[1]}]));
  if (!missing.length) return;
  const area = canvas();
  const laid = layoutDiagram(missing, diagram.cords, area.clientHeight ? Math.max(1, area.clientWidth / area.clientHeight) : 1.5);
  let right = 0;
  for (const p of state.positions.values()) right = Math.max(right, p.x + BOX.width + 80);
  const placed = {};
  for (const [id, p] of laid) {
    state.positions.set(id, {x: p.x + right, y: p.y});
    placed[id] = [p.x + right, p.y];
  }
  if (diagram.editable) postJson('/api/edit', {op: 'move', positions: placed, undoable: false});
}

export function elementOf(id) {
  return state.diagram ? state.diagram.elements.find((e) => e.id === id) : null;
}

function drawElement(element) {
  const p = state.positions.get(element.id);
  const node = el('div', 'element');
  node.dataset.element = element.id;
  node.style.left = p.x + 'px';
  node.style.top = p.y + 'px';
  node.style.width = BOX.width + 'px';
  node.style.height = boxHeight(element) + 'px';
  const head = el('div', 'head');
  const title = el('div', 'title');
  title.append(el('span', 'label', element.label || element.id), el('span', 'badge'));
  head.append(title, el('div', 'module', element.module + ' · ' + element.id));
  node.appendChild(head);
  const ports = el('div', 'ports');
  for (const port of element.ports) {
    const line = el('div', 'port' + (port.source ? ' source' : ''));
    line.dataset.port = port.name;
    if (!port.source) {
      const into = el('span', 'handle in');
      into.dataset.port = port.name;
      into.title = 'into ' + (port.name || element.id);
      line.appendChild(into);
    }
    line.append(el('span', 'name', port.name || (port.source ? '(output)' : '(in-line)')), el('span', 'role', port.source ? 'source' : ''));
    const out = el('span', 'handle out');
    out.dataset.port = port.name;
    out.title = 'out of ' + (port.name || element.id);
    line.appendChild(out);
    ports.appendChild(line);
  }
  node.appendChild(ports);
  if (element.panel) {
    const foot = el('div', 'foot');
    const toggle = el('button', 'toggle', 'Open panel');
    toggle.addEventListener('click', (event) => {
      event.stopPropagation();
      const panel = state.panels.get(element.id);
      send(element.id, panel && panel.open ? 'close' : 'open');
    });
    foot.append(toggle, el('span', 'status'));
    node.appendChild(foot);
  }
  return node;
}

export function drawCords() {
  const diagram = state.diagram;
  const boxes = new Map();
  for (const element of diagram.elements) {
    const p = state.positions.get(element.id);
    boxes.set(element.id, {x: p.x, y: p.y, w: BOX.width, h: boxHeight(element)});
  }
  const wanted = [];
  for (const cord of diagram.cords) {
    const a = elementOf(cord.from.element), b = elementOf(cord.to.element);
    if (!a || !b) continue;
    wanted.push({key: cordKey(cord), from: portPoint(a, state.positions.get(a.id), cord.from.port, false),
      to: portPoint(b, state.positions.get(b.id), cord.to.port, true)});
  }
  state.routes = routeCords(boxes, wanted);
  const svg = document.getElementById('cords');
  svg.replaceChildren();
  for (const cord of diagram.cords) {
    const key = cordKey(cord);
    const points = state.routes.get(key);
    if (!points) continue;
    const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    path.setAttribute('d', pathOf(points));
    path.dataset.cord = key;
    path.dataset.points = points.map((q) => `${q.x},${q.y}`).join(' ');
    // A wide invisible twin makes the cord easy to click.
    const hit = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    hit.setAttribute('d', pathOf(points));
    hit.setAttribute('class', 'hit');
    hit.dataset.cord = key;
    if (state.editor && state.editor.isSelected('cord', key)) path.classList.add('selected');
    svg.append(path, hit);
  }
}

function drawDiagram(diagram) {
  const first = !state.diagram;
  state.diagram = diagram;
  document.body.classList.toggle('editing', !!diagram.editable);
  document.getElementById('file').textContent = (diagram.file || (diagram.editable ? 'new diagram' : ''))
    + (diagram.modified && diagram.editable ? ' •' : '');
  document.getElementById('file').title = diagram.description || '';
  placeElements(diagram);
  const w = world();
  w.replaceChildren();
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.id = 'cords';
  w.appendChild(svg);
  for (const element of diagram.elements) w.appendChild(drawElement(element));
  drawCords();
  for (const element of diagram.elements) {
    const panel = state.panels.get(element.id);
    if (panel) drawPanel(panel);
    showNotes(element.id);
  }
  // Windows and lines of elements that are gone.
  for (const node of document.querySelectorAll('#desk .panel')) if (!elementOf(node.dataset.panel)) node.remove();
  for (const id of [...state.panels.keys()]) if (!elementOf(id)) state.panels.delete(id);
  drawMonitors();
  if (state.editor) state.editor.diagramChanged(first);
  if (first || !state.view.placed) placeView();
  else applyView();
  document.body.dataset.version = String(diagram.version);
}

// ---- panels: windows above the diagram ----

function place(node, view) {
  const [l, t, r, b] = view.frame;
  node.style.left = l + 'px';
  node.style.top = t + 'px';
  node.style.width = (r - l + 1) + 'px';
  node.style.height = (b - t + 1) + 'px';
  node.dataset.path = view.path;
  if (view.name) node.dataset.name = view.name;
  if (view.hidden) node.classList.add('hidden');
}

function closeMenus() {
  state.openMenu = null;
  document.getElementById('menus').replaceChildren();
  for (const open of document.querySelectorAll('.menubar button.open')) open.classList.remove('open');
}

// A drop-down sits above everything and stays inside the window: it opens
// below its button, or above when there is more room there, and scrolls
// when taller than the room it has.
function openDropdown(id, button, item, index, barPath) {
  closeMenus();
  const drop = el('div', 'dropdown');
  drop.dataset.menuFor = id;
  const add = (list, menu) => {
    for (const entry of list) {
      if (entry.separator) { drop.appendChild(el('hr')); continue; }
      if (entry.items) {
        drop.appendChild(el('div', 'sub', entry.label));
        add(entry.items, entry.menu);
        continue;
      }
      const choice = el('button', entry.marked ? 'marked' : '', entry.label);
      choice.disabled = !entry.enabled;
      choice.addEventListener('click', (event) => {
        event.stopPropagation();
        closeMenus();
        const body = {action: 'choose', item: entry.label};
        if (menu) body.menu = menu;
        input(id, body);
      });
      drop.appendChild(choice);
    }
  };
  add(item.items, item.menu);
  document.getElementById('menus').appendChild(drop);
  const r = button.getBoundingClientRect();
  const below = window.innerHeight - r.bottom - 8, above = r.top - 8;
  const down = below >= drop.offsetHeight || below >= above;
  drop.style.maxHeight = Math.max(80, down ? below : above) + 'px';
  drop.style.left = Math.max(4, Math.min(r.left, window.innerWidth - drop.offsetWidth - 4)) + 'px';
  drop.style.top = (down ? r.bottom : Math.max(4, r.top - drop.offsetHeight)) + 'px';
  button.classList.add('open');
  state.openMenu = {id, path: barPath, index};
}

function drawView(id, view) {
  let node;
  const kind = view.kind;
  if (kind === 'button') {
    node = el('button', 'v button', view.label);
    if (view.fill) node.style.background = view.fill;
    if (view.value) node.classList.add('on');
    if (view.default) node.classList.add('default');
    node.disabled = !view.enabled;
    node.addEventListener('click', () => input(id, {action: 'click', view: view.path}));
  } else if (kind === 'checkbox' || kind === 'radio') {
    node = el('label', 'v check' + (view.enabled ? '' : ' disabled'));
    const box = el('input');
    box.type = kind;
    box.checked = !!view.value;
    box.disabled = !view.enabled;
    box.addEventListener('click', (event) => {
      // The panel decides; the page shows what it decided.
      event.preventDefault();
      input(id, {action: 'click', view: view.path});
    });
    node.append(box, el('span', '', view.label));
    node.style.color = view.high;
  } else if (kind === 'slider') {
    node = el('div', 'v slider');
    const caption = el('div', 'caption');
    const value = el('span', 'value', String(view.value));
    caption.append(el('span', '', view.label), value);
    const range = el('input');
    range.type = 'range';
    range.min = view.min;
    range.max = view.max;
    range.value = view.value;
    range.disabled = !view.enabled;
    range.style.accentColor = view.thumb || view.fill || view.bar;
    range.setAttribute('aria-label', view.label);
    range.addEventListener('pointerdown', () => { state.dragging = id; });
    range.addEventListener('input', () => { value.textContent = range.value; });
    range.addEventListener('change', () => {
      state.dragging = null;
      input(id, {action: 'drag', view: view.path, value: Number(range.value)}).then(() => flush(id));
    });
    range.addEventListener('pointerup', () => { setTimeout(() => { if (state.dragging === id) { state.dragging = null; flush(id); } }, 0); });
    node.append(caption, range);
    if (view.hashMarks && view.hashCount > 1) {
      const hash = el('div', 'hash');
      for (let i = 0; i < view.hashCount; i++) {
        const mark = el('i');
        mark.style.left = `calc(${(100 * i) / (view.hashCount - 1)}% - ${i ? 1 : 0}px)`;
        hash.appendChild(mark);
      }
      node.appendChild(hash);
    }
    if (view.minLabel || view.maxLabel) {
      const limits = el('div', 'limits');
      limits.append(el('span', '', view.minLabel || ''), el('span', '', view.maxLabel || ''));
      node.appendChild(limits);
    }
  } else if (kind === 'field') {
    node = el('label', 'v field');
    const label = el('span', '', view.label);
    if (view.label) label.style.width = view.divider + 'px';
    const field = el('input');
    field.value = view.text;
    field.disabled = !view.enabled;
    field.dataset.path = view.path;
    field.setAttribute('aria-label', view.label || view.name);
    field.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        input(id, {action: 'type', view: view.path, text: field.value + '\n', replace: true});
        field.dataset.dirty = '';
      }
    });
    field.addEventListener('input', () => { field.dataset.dirty = '1'; });
    node.append(label, field);
  } else if (kind === 'text') {
    node = el('textarea', 'v text');
    node.value = view.text;
    node.readOnly = true;  // keys go to the panel, which shows the result
    node.spellcheck = false;
    node.style.background = view.color;
    node.style.color = view.high;
    node.style.textAlign = view.align;
    if (view.editable) {
      node.addEventListener('keydown', (event) => {
        let text = null;
        if (event.key === 'Enter') text = '\n';
        else if (event.key === 'Backspace') text = '\b';
        else if (event.key === 'Tab') text = '\t';
        else if (event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) text = event.key;
        if (text === null) return;
        event.preventDefault();
        input(id, {action: 'type', view: view.path, text, replace: false});
      });
    }
  } else if (kind === 'list') {
    node = el('div', 'v list');
    view.rows.forEach((row, index) => {
      const line = el('div', 'row' + (row.selected ? ' selected' : '') + (row.enabled ? '' : ' disabled'), row.text);
      line.style.paddingLeft = (4 + 12 * row.level) + 'px';
      line.addEventListener('click', (event) => {
        const extend = view.multiple && (event.ctrlKey || event.metaKey);
        const rows = extend ? view.rows.map((r, i) => (r.selected && i !== index ? i : -1)).filter((i) => i >= 0) : [];
        rows.push(index);
        input(id, {action: 'select', view: view.path, rows});
      });
      line.addEventListener('dblclick', () => input(id, {action: 'select', view: view.path, rows: [index], invoke: true}));
      node.appendChild(line);
    });
    if (view.count > view.rows.length) node.appendChild(el('div', 'row disabled', `… ${view.count - view.rows.length} more`));
  } else if (kind === 'string') {
    node = el('div', 'v string', view.text);
    node.style.color = view.high;
    node.style.justifyContent = {left: 'flex-start', center: 'center', right: 'flex-end'}[view.align];
  } else if (kind === 'menubar' || kind === 'menu') {
    node = el('div', 'v ' + kind);
    view.items.forEach((item, index) => {
      if (item.separator) return;
      const button = el('button', '', item.label);
      button.disabled = !item.enabled || !view.enabled;
      button.addEventListener('click', (event) => {
        event.stopPropagation();
        if (item.items) {
          const open = state.openMenu;
          if (open && open.id === id && open.path === view.path && open.index === index) closeMenus();
          else openDropdown(id, button, item, index, view.path);
        } else {
          const body = {action: 'choose', item: item.label};
          if (view.menu) body.menu = view.menu;
          input(id, body);
        }
      });
      button.dataset.index = index;
      node.appendChild(button);
    });
  } else {
    node = el('div', 'v ' + kind);
    if (kind === 'scroll' && view.border) node.classList.add('border');
    if (kind === 'control') node.textContent = view.label + ' ' + view.value;
    if (view.path !== '') node.style.background = view.color;
  }
  if (view.path !== '' || kind !== 'view') place(node, view);
  else {
    node.dataset.path = '';
    node.style.background = view.color;
  }
  if (view.children && kind !== 'field') {
    for (const child of view.children) node.appendChild(drawView(id, child));
  }
  return node;
}

function flush(id) {
  const held = state.pending.get(id);
  if (held) {
    state.pending.delete(id);
    drawPanel(held);
  }
}

function findView(view, test) {
  if (!view) return null;
  if (test(view)) return view;
  for (const child of view.children || []) {
    const found = findView(child, test);
    if (found) return found;
  }
  return null;
}

// A new window opens at the diagram's right edge, beside or below the
// windows open already, where it covers none of them; failing that, it
// cascades from the top right.
function windowPlace(id, panel) {
  if (state.windows.has(id)) return state.windows.get(id);
  const area = canvas().getBoundingClientRect();
  const w = (panel.size ? panel.size[0] : 200) + 2, h = (panel.size ? panel.size[1] : 100) + 24;
  const taken = [...document.querySelectorAll('#desk .panel')].filter((n) => n.dataset.panel !== id)
    .map((n) => n.getBoundingClientRect());
  const gap = 8;
  const candidates = [{x: area.right - w - gap, y: area.top + gap}];
  for (const r of taken) candidates.push({x: r.left, y: r.bottom + gap}, {x: r.left - w - gap, y: r.top});
  const fits = (c) => c.x >= area.left && c.y >= area.top && c.x + w <= area.right && c.y + h <= area.bottom
    && taken.every((r) => c.x + w <= r.left || c.x >= r.right || c.y + h <= r.top || c.y >= r.bottom);
  const free = candidates.filter(fits).sort((a, b) => a.y - b.y || b.x - a.x)[0];
  const n = taken.length;
  const spot = free || {x: Math.max(4, area.right - w - 20 - 26 * (n % 8)), y: area.top + 12 + 26 * (n % 8)};
  state.windows.set(id, spot);
  return spot;
}

function panelWindow(id) {
  let card = document.querySelector(`#desk .panel[data-panel="${CSS.escape(id)}"]`);
  if (!card) {
    card = el('div', 'panel');
    card.dataset.panel = id;
    card.addEventListener('pointerdown', () => { card.style.zIndex = String(++state.front); });
    document.getElementById('desk').appendChild(card);
    card.style.zIndex = String(++state.front);
  }
  return card;
}

function drawPanel(panel) {
  state.panels.set(panel.id, panel);
  const box = document.querySelector(`.element[data-element="${CSS.escape(panel.id)}"]`);
  if (box) {
    box.classList.toggle('open', !!panel.open);
    const toggle = box.querySelector('button.toggle');
    if (toggle) toggle.textContent = panel.open ? 'Close panel' : 'Open panel';
    const status = findView(panel.views, (v) => v.kind === 'string' && /^status$/i.test(v.name || ''));
    const line = box.querySelector('.status');
    if (line) line.textContent = status ? status.text : '';
  }
  if (state.editor) state.editor.panelChanged(panel);
  answerChoosers(panel);
  if (!panel.open || !panel.views) {
    const card = document.querySelector(`#desk .panel[data-panel="${CSS.escape(panel.id)}"]`);
    if (card) card.remove();
    return;
  }
  const card = panelWindow(panel.id);
  if (state.dragging === panel.id) {
    // Redrawing now would tear the slider from under the pointer.
    state.pending.set(panel.id, panel);
    return;
  }
  // Keep what the user is in the middle of: the focused control and an
  // edited, not yet entered field.
  const active = card.contains(document.activeElement) ? document.activeElement : null;
  const focusPath = active ? active.dataset.path || active.closest('[data-path]')?.dataset.path : null;
  const edited = active && active.dataset.dirty ? active.value : null;
  const scrolls = new Map();
  for (const node of card.querySelectorAll('.v.text, .v.list')) scrolls.set(node.dataset.path, node.scrollTop);

  const spot = windowPlace(panel.id, panel);
  card.style.left = spot.x + 'px';
  card.style.top = spot.y + 'px';
  // As wide as the panel: the title gives way.
  card.style.width = (panel.size[0] + 2) + 'px';
  const title = el('div', 'titlebar');
  const closer = el('button', 'close', '×');
  closer.title = 'Close the panel';
  closer.setAttribute('aria-label', 'Close the panel');
  closer.addEventListener('click', () => send(panel.id, 'close'));
  title.append(el('span', 'title', panel.title || panel.id), el('span', 'id', panel.id), closer);
  dragWindow(title, card, panel.id);
  const body = el('div', 'body');
  body.style.width = panel.size[0] + 'px';
  body.style.height = panel.size[1] + 'px';
  body.appendChild(drawView(panel.id, panel.views));
  card.replaceChildren(title, body);

  for (const node of card.querySelectorAll('.v.text, .v.list')) {
    const kept = scrolls.get(node.dataset.path);
    // Text views follow what is appended, as a monitor's window does.
    node.scrollTop = node.classList.contains('text') || kept === undefined ? node.scrollHeight : kept;
  }
  if (focusPath !== null && focusPath !== undefined) {
    const again = card.querySelector(`[data-path="${CSS.escape(focusPath)}"]`);
    const target = again && (again.matches('input, textarea, button') ? again : again.querySelector('input, textarea, button'));
    if (target) {
      if (edited !== null) { target.value = edited; target.dataset.dirty = '1'; }
      target.focus();
    }
  }
  const open = state.openMenu;
  if (open && open.id === panel.id) {
    const bar = card.querySelector(`[data-path="${CSS.escape(open.path)}"]`);
    const button = bar && bar.querySelector(`button[data-index="${open.index}"]`);
    const view = findView(panel.views, (v) => v.path === open.path);
    const item = view && view.items && view.items[open.index];
    if (button && item && item.items) openDropdown(panel.id, button, item, open.index, open.path);
    else closeMenus();
  }
}

function dragWindow(handle, card, id) {
  handle.addEventListener('pointerdown', (event) => {
    if (event.target.closest('button')) return;
    const start = {x: event.clientX, y: event.clientY, left: card.offsetLeft, top: card.offsetTop};
    handle.setPointerCapture(event.pointerId);
    const move = (e) => {
      const spot = {x: Math.max(0, start.left + e.clientX - start.x), y: Math.max(0, start.top + e.clientY - start.y)};
      state.windows.set(id, spot);
      card.style.left = spot.x + 'px';
      card.style.top = spot.y + 'px';
    };
    const up = () => {
      handle.removeEventListener('pointermove', move);
      handle.removeEventListener('pointerup', up);
    };
    handle.addEventListener('pointermove', move);
    handle.addEventListener('pointerup', up);
  });
}

// A panel's open file chooser is answered in a page dialog listing the
// working folder.
function answerChoosers(panel) {
  const chooser = panel.open && panel.choosers && panel.choosers[0];
  if (state.chooser && state.chooser.id === panel.id && !chooser) {
    state.chooser.close();
    state.chooser = null;
  }
  // A snapshot taken before the answer may still show it open.
  if (!chooser || state.chooser || (state.answered && state.answered.id === panel.id && Date.now() < state.answered.until)) return;
  const mode = chooser.folders ? 'folder' : chooser.mode;
  const label = panel.title || panel.id;
  const entry = {id: panel.id};
  state.chooser = entry;
  entry.close = fileDialog({
    title: chooser.title || (mode === 'save' ? `Save from ${label}` : mode === 'folder' ? `Folder for ${label}` : `Open for ${label}`),
    mode, dir: chooser.dir, name: chooser.name || '',
    accept: async (path) => {
      const answer = await send(panel.id, 'choose', {path});
      if (answer.ok) {
        state.chooser = null;
        state.answered = {id: panel.id, until: Date.now() + 1000};
      }
      return answer.ok ? null : (answer.body.error || 'the choice was refused');
    },
    onCancel: () => {
      state.chooser = null;
      state.answered = {id: panel.id, until: Date.now() + 1000};
      send(panel.id, 'choose', {cancel: true});
    },
  });
}

document.addEventListener('click', () => { if (state.openMenu) closeMenus(); });
window.addEventListener('resize', () => { if (state.openMenu) closeMenus(); });

// ---- monitors and notes ----

function monitors() {
  return state.diagram ? state.diagram.elements.filter((e) => e.monitor) : [];
}

function drawMonitors() {
  const tabs = document.getElementById('monitor-tabs');
  const list = monitors();
  const noted = [...state.notes.entries()].filter(([id, items]) => items.length && elementOf(id));
  document.body.classList.toggle('with-monitors', list.length > 0 || noted.length > 0);
  if (state.monitor !== 'notes' && !list.some((m) => m.id === state.monitor))
    state.monitor = list.length ? list[0].id : (noted.length ? 'notes' : null);
  tabs.replaceChildren();
  for (const monitor of list) {
    const tab = el('button', 'tab' + (state.monitor === monitor.id ? ' on' : ''), monitor.label || monitor.id);
    tab.dataset.monitor = monitor.id;
    const seen = state.lines.get(monitor.id);
    if (seen) tab.appendChild(el('span', 'count', String(seen.total)));
    tab.addEventListener('click', () => { state.monitor = monitor.id; drawMonitors(); });
    tabs.appendChild(tab);
  }
  if (noted.length) {
    const tab = el('button', 'tab notes' + (state.monitor === 'notes' ? ' on' : ''), 'Notes');
    tab.dataset.monitor = 'notes';
    tab.appendChild(el('span', 'count', String(noted.reduce((n, [, items]) => n + items.length, 0))));
    tab.addEventListener('click', () => { state.monitor = 'notes'; drawMonitors(); });
    tabs.appendChild(tab);
  }
  const pane = document.getElementById('monitor-lines');
  const follow = pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 4;
  pane.dataset.monitor = state.monitor || '';
  if (state.monitor === 'notes') {
    pane.replaceChildren();
    for (const [id, items] of noted)
      for (const item of items) {
        const line = el('div', 'note ' + item.kind);
        line.append(el('b', '', (elementOf(id).label || id) + ': '), el('span', '', (item.title ? item.title + ': ' : '') + item.text));
        pane.appendChild(line);
      }
  } else {
    const seen = state.monitor ? state.lines.get(state.monitor) : null;
    const text = seen ? seen.lines.join('\n') + (seen.partial ? '\n' + seen.partial : '') : '';
    pane.textContent = text || (state.monitor ? 'No lines yet.' : '');
  }
  if (follow) pane.scrollTop = pane.scrollHeight;
}

function showNotes(id) {
  const box = document.querySelector(`.element[data-element="${CSS.escape(id)}"]`);
  if (!box) return;
  const items = state.notes.get(id) || [];
  const badge = box.querySelector('.badge');
  box.classList.toggle('noted', items.length > 0);
  badge.textContent = items.length ? '!' : '';
  badge.title = items.map((i) => (i.title ? i.title + ': ' : '') + i.text).join('\n');
}

// ---- the event stream ----

function connect() {
  const status = document.getElementById('status');
  const events = new EventSource('/api/events');
  events.addEventListener('open', () => { status.textContent = 'live'; status.className = 'live'; });
  events.addEventListener('error', () => {
    status.textContent = 'not connected (the run may have ended)';
    status.className = 'down';
  });
  events.addEventListener('diagram', (event) => drawDiagram(JSON.parse(event.data)));
  events.addEventListener('panel', (event) => {
    const panel = JSON.parse(event.data);
    if (!state.diagram || elementOf(panel.id)) drawPanel(panel);
    document.body.dataset.updates = String(Number(document.body.dataset.updates || 0) + 1);
  });
  events.addEventListener('lines', (event) => {
    const seen = JSON.parse(event.data);
    state.lines.set(seen.id, seen);
    drawMonitors();
  });
  events.addEventListener('notes', (event) => {
    const notes = JSON.parse(event.data);
    const before = (state.notes.get(notes.id) || []).length;
    state.notes.set(notes.id, notes.items);
    if (notes.items.length > before && elementOf(notes.id)) {
      const last = notes.items[notes.items.length - 1];
      showMessage((elementOf(notes.id).label || notes.id) + ': ' + (last.title ? last.title + ': ' : '') + last.text);
    }
    showNotes(notes.id);
    drawMonitors();
  });
}

setupCanvas();
document.getElementById('monitor-toggle').addEventListener('click', () => document.body.classList.toggle('monitors-hidden'));
state.editor = setupEditor({state, send, drawCords, fit, zoomBy, toWorld, elementOf, cordKey, applyView});
connect();
