'use strict';
// The page of a running diagram. The server sends the diagram and every
// panel's view tree as server-sent events; this script draws them and
// sends the user's clicks, drags, menu choices, typing and row selections
// back, one at a time and in order.

const state = {
  diagram: null,
  panels: new Map(),      // id -> last snapshot
  pending: new Map(),     // id -> snapshot held back while the user drags
  dragging: null,         // id of the panel whose slider is held
  openMenu: null,         // {id, path, index} of the open drop-down
};

function el(tag, cls, text) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined) node.textContent = text;
  return node;
}

function showMessage(text) {
  document.getElementById('message').textContent = text || '';
}

// Inputs go out in a queue: each waits for the one before, so a quick
// series of clicks or keys reaches the panel complete and in order.
let queue = Promise.resolve();
function send(id, what, body) {
  const url = '/api/panel/' + encodeURIComponent(id) + '/' + what;
  queue = queue.then(async () => {
    try {
      const answer = await fetch(url, {
        method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body || {}),
      });
      if (!answer.ok) {
        const problem = await answer.json().catch(() => ({}));
        showMessage(problem.error || ('the server answered ' + answer.status));
      } else {
        showMessage('');
      }
    } catch (error) {
      showMessage('the diagram is not reachable: ' + error.message);
    }
  });
  return queue;
}

function input(id, body) {
  return send(id, 'input', body);
}

// ---- the diagram ----

function drawDiagram(diagram) {
  state.diagram = diagram;
  const box = document.getElementById('diagram');
  box.replaceChildren(el('h2', '', 'Diagram'));
  const area = el('div', 'area');
  area.style.position = 'relative';
  box.appendChild(area);
  // Columns by the longest path of cords leading to each element.
  const depth = new Map(diagram.elements.map((e) => [e.id, 0]));
  for (let round = 0; round < diagram.elements.length; round++) {
    for (const cord of diagram.cords) {
      const next = depth.get(cord.from.element) + 1;
      if (depth.has(cord.to.element) && next > depth.get(cord.to.element) && next < 64)
        depth.set(cord.to.element, next);
    }
  }
  const rows = new Map();
  const boxes = new Map();
  let width = 0, height = 0;
  for (const element of diagram.elements) {
    const column = depth.get(element.id);
    const row = rows.get(column) || 0;
    const node = el('div', 'element');
    node.dataset.element = element.id;
    const head = el('div', 'head');
    head.append(el('div', 'label', element.label || element.id), el('div', 'module', element.module + ' · ' + element.id));
    node.appendChild(head);
    const ports = el('div', 'ports');
    const anchors = new Map();
    for (const port of element.ports) {
      const line = el('div', 'port' + (port.source ? ' source' : ''));
      line.append(el('span', 'name', port.name || '(port)'), el('span', 'role', ' ' + port.role));
      ports.appendChild(line);
      anchors.set(port.name, line);
    }
    node.appendChild(ports);
    if (element.panel) {
      const toggle = el('button', 'toggle', 'Open panel');
      toggle.dataset.toggle = element.id;
      toggle.addEventListener('click', () => {
        const panel = state.panels.get(element.id);
        send(element.id, panel && panel.open ? 'close' : 'open');
      });
      node.appendChild(toggle);
    }
    node.style.left = (16 + column * 200) + 'px';
    node.style.top = (8 + row) + 'px';
    area.appendChild(node);
    rows.set(column, row + node.offsetHeight + 16);
    boxes.set(element.id, {node, anchors});
    width = Math.max(width, 16 + column * 200 + 190);
    height = Math.max(height, row + node.offsetHeight + 16);
  }
  area.style.height = height + 'px';
  area.style.width = width + 'px';
  // Cords: from the right edge of the output port to the left edge of the input.
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.id = 'cords';
  svg.setAttribute('width', width);
  svg.setAttribute('height', height);
  const origin = area.getBoundingClientRect();
  const point = (ref, right) => {
    const target = boxes.get(ref.element);
    if (!target) return null;
    const anchor = target.anchors.get(ref.port) || target.node;
    const r = anchor.getBoundingClientRect();
    return [(right ? r.right : r.left) - origin.left, r.top + r.height / 2 - origin.top];
  };
  for (const cord of diagram.cords) {
    const a = point(cord.from, true), b = point(cord.to, false);
    if (!a || !b) continue;
    const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    const bend = Math.max(30, Math.abs(b[0] - a[0]) / 2);
    path.setAttribute('d', `M${a[0]},${a[1]} C${a[0] + bend},${a[1]} ${b[0] - bend},${b[1]} ${b[0]},${b[1]}`);
    svg.appendChild(path);
  }
  area.prepend(svg);
  const panels = document.getElementById('panels');
  panels.replaceChildren();
  for (const element of diagram.elements) {
    if (!element.panel) continue;
    const card = el('div', 'panel closed');
    card.dataset.panel = element.id;
    panels.appendChild(card);
    const known = state.panels.get(element.id);
    if (known) drawPanel(known);
  }
}

function markOpen(id, open) {
  const node = document.querySelector(`.element[data-element="${CSS.escape(id)}"]`);
  if (!node) return;
  node.classList.toggle('open', open);
  const toggle = node.querySelector('button.toggle');
  if (toggle) toggle.textContent = open ? 'Close panel' : 'Open panel';
}

// ---- panels ----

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

function drawMenuItems(id, items, anchor, card) {
  const drop = el('div', 'dropdown');
  drop.dataset.menuFor = anchor.dataset.path || '';
  const add = (list, menu) => {
    for (const item of list) {
      if (item.separator) { drop.appendChild(el('hr')); continue; }
      if (item.items) {
        drop.appendChild(el('div', 'sub', item.label));
        add(item.items, item.menu);
        continue;
      }
      const choice = el('button', item.marked ? 'marked' : '', item.label);
      choice.disabled = !item.enabled;
      choice.addEventListener('click', (event) => {
        event.stopPropagation();
        state.openMenu = null;
        drop.remove();
        const body = {action: 'choose', item: item.label};
        if (menu) body.menu = menu;
        input(id, body);
      });
      drop.appendChild(choice);
    }
  };
  return {drop, add};
}

function openDropdown(id, card, button, item, index, barPath) {
  for (const old of card.querySelectorAll('.dropdown')) old.remove();
  const {drop, add} = drawMenuItems(id, [], button, card);
  add(item.items, item.menu);
  const body = card.querySelector('.body');
  const r = button.getBoundingClientRect(), o = body.getBoundingClientRect();
  drop.style.left = (r.left - o.left) + 'px';
  drop.style.top = (r.bottom - o.top) + 'px';
  body.appendChild(drop);
  button.classList.add('open');
  state.openMenu = {id, path: barPath, index};
}

function drawView(id, view, card) {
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
          if (open && open.id === id && open.path === view.path && open.index === index) {
            state.openMenu = null;
            for (const old of card.querySelectorAll('.dropdown')) old.remove();
            button.classList.remove('open');
          } else {
            openDropdown(id, card, button, item, index, view.path);
          }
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
    for (const child of view.children) node.appendChild(drawView(id, child, card));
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

function drawPanel(panel) {
  state.panels.set(panel.id, panel);
  markOpen(panel.id, panel.open);
  const card = document.querySelector(`.panel[data-panel="${CSS.escape(panel.id)}"]`);
  if (!card) return;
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

  card.classList.toggle('closed', !panel.open);
  const title = el('div', 'titlebar');
  const closer = el('button', '', panel.open ? 'Close' : 'Open');
  closer.addEventListener('click', () => send(panel.id, panel.open ? 'close' : 'open'));
  title.append(el('span', 'title', panel.title || panel.id), el('span', 'id', panel.id), closer);
  const body = el('div', 'body');
  if (panel.views && panel.open) {
    body.style.width = panel.size[0] + 'px';
    body.style.height = panel.size[1] + 'px';
    body.appendChild(drawView(panel.id, panel.views, card));
  } else {
    body.appendChild(el('div', 'note', panel.open === false ? 'The panel is closed.' : 'No panel.'));
  }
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
    const view = findView(panel.views, open.path);
    const item = view && view.items && view.items[open.index];
    if (button && item && item.items) openDropdown(panel.id, card, button, item, open.index, open.path);
    else state.openMenu = null;
  }
}

function findView(view, path) {
  if (!view) return null;
  if (view.path === path) return view;
  for (const child of view.children || []) {
    const found = findView(child, path);
    if (found) return found;
  }
  return null;
}

document.addEventListener('click', () => {
  if (!state.openMenu) return;
  state.openMenu = null;
  for (const old of document.querySelectorAll('.dropdown')) old.remove();
  for (const open of document.querySelectorAll('.menubar button.open')) open.classList.remove('open');
});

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
    drawPanel(panel);
    document.body.dataset.updates = String(Number(document.body.dataset.updates || 0) + 1);
  });
}

connect();
