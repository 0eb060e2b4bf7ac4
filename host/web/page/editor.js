// Editing the running diagram: the palette of modules, placing, moving
// and deleting elements, drawing and deleting cords, labels, the settings
// form built from each module's settings table, undo, save and download.
// Every change is made by the server (POST /api/edit), which checks it as
// loading a diagram does and answers the reason when it refuses; the page
// shows the diagram the server then sends.

import {el, showMessage, getJson, postJson, fileDialog} from './dialogs.js';
import {BOX, boxHeight, portPoint, pathOf} from './layout.js';

export function setupEditor(ctx) {
  const {state} = ctx;
  let modules = [];
  let selected = null;      // {kind: 'element'|'cord', key}
  let placing = null;       // module name while placing
  let pendingCord = null;   // {element, port, entering}: the cord's first end
  let ghost = null;
  let settingsFor = null;   // element whose form is shown
  const editable = () => state.diagram && state.diagram.editable;

  async function edit(body) {
    const answer = await postJson('/api/edit', body);
    if (!answer.ok) showMessage(answer.body.error || ('the server answered ' + answer.status));
    else showMessage('');
    return answer;
  }

  // ---- the palette ----

  async function loadPalette() {
    const answer = await getJson('/api/modules');
    if (!answer.ok) return;
    modules = answer.body.modules;
    drawPalette();
  }

  function drawPalette() {
    const list = document.getElementById('palette-list');
    const words = document.getElementById('palette-search').value.trim().toLowerCase().split(/\s+/).filter(Boolean);
    list.replaceChildren();
    for (const module of modules) {
      const text = (module.name + ' ' + module.summary + ' ' + (module.about || '') + ' ' + module.roles).toLowerCase();
      if (!words.every((w) => text.includes(w))) continue;
      const item = el('div', 'module' + (placing === module.name ? ' placing' : ''));
      item.dataset.module = module.name;
      item.title = module.about || module.summary;
      item.append(el('div', 'name', module.name), el('div', 'summary', module.summary));
      item.addEventListener('pointerdown', (event) => paletteDown(event, module.name));
      list.appendChild(item);
    }
    if (!list.children.length) list.appendChild(el('div', 'empty', 'No module matches.'));
  }

  // A click starts placing (the next click on the diagram places the
  // element); a drag onto the diagram places it where it is dropped.
  function paletteDown(event, name) {
    event.preventDefault();
    const start = {x: event.clientX, y: event.clientY};
    let dragging = false;
    const move = (e) => {
      if (!dragging && Math.abs(e.clientX - start.x) + Math.abs(e.clientY - start.y) > 6) {
        dragging = true;
        beginPlacing(name);
      }
      if (dragging) moveGhost(e);
    };
    const up = (e) => {
      document.removeEventListener('pointermove', move);
      document.removeEventListener('pointerup', up);
      if (!dragging) {
        if (placing === name) endPlacing();
        else beginPlacing(name);
        return;
      }
      const r = document.getElementById('canvas').getBoundingClientRect();
      if (e.clientX >= r.left && e.clientX <= r.right && e.clientY >= r.top && e.clientY <= r.bottom) placeAt(e);
      else endPlacing();
    };
    document.addEventListener('pointermove', move);
    document.addEventListener('pointerup', up);
  }

  function beginPlacing(name) {
    placing = name;
    document.body.classList.add('placing');
    if (!ghost) {
      ghost = el('div', 'ghost');
      document.getElementById('world').appendChild(ghost);
    }
    ghost.textContent = name;
    ghost.style.display = 'none';
    drawPalette();
    showMessage('Click in the diagram to place ' + name + ' (Escape cancels).', 'info');
  }

  function endPlacing() {
    placing = null;
    document.body.classList.remove('placing');
    if (ghost) ghost.remove();
    ghost = null;
    drawPalette();
  }

  function moveGhost(event) {
    if (!ghost) return;
    if (!ghost.isConnected) document.getElementById('world').appendChild(ghost);
    const p = ctx.toWorld(event.clientX, event.clientY);
    ghost.style.display = '';
    ghost.style.left = p.x - BOX.width / 2 + 'px';
    ghost.style.top = p.y - 14 + 'px';
  }

  async function placeAt(event) {
    const name = placing;
    endPlacing();
    const p = ctx.toWorld(event.clientX, event.clientY);
    const position = [Math.round((p.x - BOX.width / 2) / 8) * 8, Math.round((p.y - 14) / 8) * 8];
    const answer = await edit({op: 'add', module: name, position});
    if (answer.ok) select({kind: 'element', key: answer.body.id});
  }

  // ---- selection and the inspector ----

  function select(what) {
    selected = what;
    for (const node of document.querySelectorAll('.element.selected')) node.classList.remove('selected');
    for (const node of document.querySelectorAll('#cords path.selected')) node.classList.remove('selected');
    if (what && what.kind === 'element') {
      const node = document.querySelector(`.element[data-element="${CSS.escape(what.key)}"]`);
      if (node) node.classList.add('selected');
    } else if (what && what.kind === 'cord') {
      const path = document.querySelector(`#cords path:not(.hit)[data-cord="${CSS.escape(what.key)}"]`);
      if (path) path.classList.add('selected');
    }
    drawInspector();
  }

  function drawInspector() {
    const box = document.getElementById('inspector');
    if (!state.diagram) return;
    const element = selected && selected.kind === 'element' ? ctx.elementOf(selected.key) : null;
    const cord = selected && selected.kind === 'cord'
      ? state.diagram.cords.find((c) => ctx.cordKey(c) === selected.key) : null;
    if (selected && !element && !cord) selected = null;
    if (element) {
      // Drawn again only for another element, or this one opened anew.
      const showing = `${element.id}\u0000${element.serial}\u0000${element.label}`;
      if (settingsFor === showing) return;
      box.dataset.showing = element.id;
      settingsFor = showing;
      box.replaceChildren(el('h2', '', 'Element'));
      const label = el('input', 'label-field');
      label.value = element.label || '';
      label.setAttribute('aria-label', 'Label');
      label.addEventListener('keydown', (event) => {
        if (event.key === 'Enter') label.blur();
        if (event.key === 'Escape') { label.value = element.label || ''; label.blur(); }
        event.stopPropagation();
      });
      label.addEventListener('change', () => edit({op: 'label', id: element.id, label: label.value}));
      const module = modules.find((m) => m.name === element.module);
      const rows = el('div', 'facts');
      rows.append(el('label', '', 'Label'), label, el('span', '', 'Module'), el('b', '', element.module),
        el('span', '', 'Id'), el('code', '', element.id));
      box.appendChild(rows);
      if (module && module.about) box.appendChild(el('p', 'about', module.about));
      const actions = el('div', 'actions');
      if (element.panel) {
        const panel = state.panels.get(element.id);
        const toggle = el('button', 'panel-toggle', panel && panel.open ? 'Close panel' : 'Open panel');
        toggle.addEventListener('click', () => {
          const now = state.panels.get(element.id);
          ctx.send(element.id, now && now.open ? 'close' : 'open');
        });
        actions.appendChild(toggle);
      }
      const remove = el('button', 'danger', 'Delete');
      remove.addEventListener('click', () => removeSelected());
      actions.appendChild(remove);
      box.appendChild(actions);
      const form = el('form', 'settings');
      // The server checks the values as the loader does, and says why.
      form.noValidate = true;
      form.dataset.element = element.id;
      box.appendChild(form);
      loadSettings(element, form);
    } else if (cord) {
      box.dataset.showing = 'cord';
      settingsFor = null;
      box.replaceChildren(el('h2', '', 'Cord'));
      const text = el('p', 'cord-text');
      text.append(el('code', '', portText(cord.from)), ' → ', el('code', '', portText(cord.to)));
      const remove = el('button', 'danger', 'Delete');
      remove.addEventListener('click', () => removeSelected());
      box.append(text, remove);
    } else {
      box.dataset.showing = '';
      settingsFor = null;
      box.replaceChildren(el('h2', '', 'Diagram'));
      if (state.diagram.description) box.appendChild(el('p', 'about', state.diagram.description));
      const help = el('ul', 'help');
      for (const line of [
        'Click a module in the palette, then click in the diagram to place it (or drag it there).',
        'Click an output (●, right) and then an input (●, left) to draw a cord.',
        'Click an element or a cord to select it; Delete removes it; drag a title to move it.',
        'Ctrl+Z undoes; wheel scrolls, Ctrl+wheel zooms, dragging the background pans.',
      ]) help.appendChild(el('li', '', line));
      box.appendChild(help);
    }
  }

  function portText(ref) {
    return ref.port ? ref.element + '.' + ref.port : ref.element;
  }

  // ---- the settings form ----

  // A value as the state form writes it, and back.
  const bare = new Set(['int32', 'bool', 'string']);
  function plain(value, type) {
    if (value === undefined || value === null) return undefined;
    if (!bare.has(type) && typeof value === 'object' && !Array.isArray(value) && type in value) return value[type];
    return value;
  }
  function typed(value, type) {
    return bare.has(type) ? value : {[type]: value};
  }
  const integer = new Set(['int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64']);

  async function loadSettings(element, form) {
    const answer = await getJson('/api/settings/' + encodeURIComponent(element.id));
    if (!answer.ok || !form.isConnected) return;
    const {state: current, settings} = answer.body;
    const fields = [];
    form.replaceChildren(el('h3', '', 'Settings'));
    for (const setting of settings) {
      // The panel's frame is the panel's own to keep.
      if (setting.type === 'rect' || setting.type === 'point' || setting.type === 'message' || setting.type === 'data' || setting.type === 'ref') continue;
      const row = el('div', 'setting');
      row.dataset.key = setting.key;
      const name = el('label', 'key', setting.key);
      name.title = setting.expected;
      row.appendChild(name);
      const value = plain(current[setting.key], setting.type);
      const field = {setting, present: current[setting.key] !== undefined};
      if (setting.type === 'bool') {
        const count = setting.count;
        const boxes = [];
        const group = el('div', 'bools');
        for (let i = 0; i < count; i++) {
          const box = el('input');
          box.type = 'checkbox';
          const v = Array.isArray(value) ? value[i] : (value === undefined ? (Array.isArray(setting.default) ? setting.default[i] : setting.default) : value);
          box.checked = !!v;
          box.setAttribute('aria-label', count > 1 ? `${setting.key} ${i + 1}` : setting.key);
          box.title = count > 1 ? String(i + 1) : setting.key;
          boxes.push(box);
          group.appendChild(box);
        }
        row.appendChild(group);
        field.read = () => (count > 1 ? boxes.map((b) => b.checked) : boxes[0].checked);
      } else if (setting.choices && setting.count === 1) {
        const menu = el('select');
        menu.setAttribute('aria-label', setting.key);
        if (setting.when) menu.appendChild(new Option('(not set)', ''));
        for (const choice of setting.choices) menu.appendChild(new Option(`${choice.value}: ${choice.means}`, JSON.stringify(choice.value)));
        menu.value = value === undefined ? '' : JSON.stringify(value);
        row.appendChild(menu);
        field.read = () => (menu.value === '' ? undefined : JSON.parse(menu.value));
      } else {
        const text = el('input');
        text.setAttribute('aria-label', setting.key);
        const number = setting.count === 1 && (integer.has(setting.type) || setting.type === 'float' || setting.type === 'double');
        if (number) {
          text.type = 'number';
          if (setting.min !== undefined) text.min = setting.min;
          if (setting.max !== undefined) text.max = setting.max;
          text.step = integer.has(setting.type) ? '1' : 'any';
        }
        text.value = value === undefined ? '' : Array.isArray(value) ? value.join(', ') : String(value);
        if (value === undefined && setting.default !== undefined && !setting.when) text.placeholder = String(setting.default);
        row.appendChild(text);
        if (setting.path) {
          const browse = el('button', 'browse', 'Choose…');
          browse.type = 'button';
          browse.addEventListener('click', () => fileDialog({
            title: `${setting.key} of ${element.label || element.id}`,
            mode: setting.path === 'folder' ? 'folder' : 'open',
            accept: async (path) => { text.value = path; return null; },
          }));
          row.appendChild(browse);
        }
        field.read = () => {
          const raw = text.value.trim();
          if (raw === '') return undefined;
          const one = (part) => {
            if (setting.type === 'string') return part;
            const n = Number(part);
            if (!Number.isFinite(n)) throw new Error(`${setting.key}: "${part}" is not a number`);
            return n;
          };
          if (setting.count > 1) return (setting.type === 'string' ? [raw] : raw.split(/[\s,]+/).map(one));
          return setting.type === 'string' ? text.value : one(raw);
        };
      }
      row.appendChild(el('div', 'about', setting.about + (setting.expected ? ' (' + setting.expected + ')' : '')));
      fields.push(field);
      form.appendChild(row);
    }
    const problem = el('div', 'problem');
    const apply = el('button', 'apply', 'Apply');
    apply.type = 'submit';
    form.append(problem, apply);
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      const next = Object.assign({}, current);
      try {
        for (const field of fields) {
          const v = field.read();
          if (v === undefined) {
            if (field.setting.when || !field.present) delete next[field.setting.key];
            else throw new Error(`${field.setting.key} needs a value (${field.setting.expected})`);
          } else {
            next[field.setting.key] = typed(v, field.setting.type);
          }
        }
      } catch (error) {
        problem.textContent = error.message;
        return;
      }
      problem.textContent = '';
      const answer = await edit({op: 'settings', id: element.id, state: next});
      if (!answer.ok) problem.textContent = answer.body.error || 'the settings were refused';
      else showMessage('Settings of ' + (element.label || element.id) + ' applied.', 'info');
    });
  }

  // ---- moving, cords and deleting ----

  function setupWorld() {
    const worldNode = document.getElementById('world');
    worldNode.addEventListener('pointerdown', (event) => {
      const handle = event.target.closest('.handle');
      const head = event.target.closest('.element .head');
      const box = event.target.closest('.element');
      const hit = event.target.closest('path.hit');
      if (hit) {
        event.stopPropagation();
        select({kind: 'cord', key: hit.dataset.cord});
        return;
      }
      if (!box) return;
      event.stopPropagation();
      if (handle && editable()) {
        handleDown(event, box.dataset.element, handle);
        return;
      }
      select({kind: 'element', key: box.dataset.element});
      if (head && editable()) moveDown(event, box);
    });
  }

  function moveDown(event, box) {
    const id = box.dataset.element;
    const start = {x: event.clientX, y: event.clientY, p: Object.assign({}, state.positions.get(id))};
    let moved = false;
    let frame = 0;
    box.setPointerCapture(event.pointerId);
    const move = (e) => {
      const dx = (e.clientX - start.x) / state.view.zoom, dy = (e.clientY - start.y) / state.view.zoom;
      if (!moved && Math.abs(dx) + Math.abs(dy) < 3) return;
      moved = true;
      const p = {x: Math.round((start.p.x + dx) / 8) * 8, y: Math.round((start.p.y + dy) / 8) * 8};
      state.positions.set(id, p);
      box.style.left = p.x + 'px';
      box.style.top = p.y + 'px';
      if (!frame) frame = requestAnimationFrame(() => { frame = 0; ctx.drawCords(); });
    };
    const up = () => {
      box.removeEventListener('pointermove', move);
      box.removeEventListener('pointerup', up);
      if (!moved) return;
      const p = state.positions.get(id);
      edit({op: 'move', positions: {[id]: [p.x, p.y]}});
    };
    box.addEventListener('pointermove', move);
    box.addEventListener('pointerup', up);
  }

  // A cord is drawn by clicking an output and then an input (either may
  // come first), or by dragging from one to the other.
  function handleDown(event, id, handle) {
    const end = {element: id, port: handle.dataset.port, entering: handle.classList.contains('in')};
    if (pendingCord) {
      finishCord(end);
      return;
    }
    startCord(end, event);
    const up = (e) => {
      document.removeEventListener('pointerup', up);
      const target = document.elementFromPoint(e.clientX, e.clientY);
      const other = target && target.closest('.handle');
      if (other && other !== handle && pendingCord) {
        const box = other.closest('.element');
        finishCord({element: box.dataset.element, port: other.dataset.port, entering: other.classList.contains('in')});
      }
    };
    document.addEventListener('pointerup', up);
  }

  function startCord(end, event) {
    pendingCord = end;
    document.body.classList.add('cording');
    document.body.dataset.cordFrom = end.element + '.' + end.port;
    const element = ctx.elementOf(end.element);
    const from = portPoint(element, state.positions.get(end.element), end.port, end.entering);
    const line = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    line.id = 'rubber';
    document.getElementById('cords').appendChild(line);
    const follow = (e) => {
      const p = ctx.toWorld(e.clientX, e.clientY);
      line.setAttribute('d', pathOf([from, p]));
    };
    follow(event);
    pendingCord.follow = follow;
    document.addEventListener('pointermove', follow);
    showMessage(`Now click ${end.entering ? 'an output' : 'an input'} to connect ${end.port || end.element} (Escape cancels).`, 'info');
  }

  function cancelCord() {
    if (!pendingCord) return;
    document.removeEventListener('pointermove', pendingCord.follow);
    pendingCord = null;
    document.body.classList.remove('cording');
    delete document.body.dataset.cordFrom;
    const line = document.getElementById('rubber');
    if (line) line.remove();
  }

  async function finishCord(end) {
    const first = pendingCord;
    cancelCord();
    if (first.entering === end.entering) {
      showMessage(first.entering ? 'A cord runs from an output to an input: both ends are inputs.'
        : 'A cord runs from an output to an input: both ends are outputs.');
      return;
    }
    const [from, to] = first.entering ? [end, first] : [first, end];
    const answer = await edit({op: 'connect', from: {element: from.element, port: from.port}, to: {element: to.element, port: to.port}});
    if (answer.ok) showMessage('Connected.', 'info');
  }

  async function removeSelected() {
    if (!selected) return;
    if (selected.kind === 'element') {
      const answer = await edit({op: 'remove', id: selected.key});
      if (answer.ok) select(null);
    } else {
      const cord = state.diagram.cords.find((c) => ctx.cordKey(c) === selected.key);
      if (!cord) return;
      const answer = await edit({op: 'disconnect', from: cord.from, to: cord.to});
      if (answer.ok) select(null);
    }
  }

  async function undo() {
    const answer = await edit({op: 'undo'});
    if (answer.ok) showMessage('Undone: ' + answer.body.undone + '.', 'info');
  }

  async function save(asNew) {
    const current = state.diagram.file;
    if (!asNew && current) {
      const answer = await edit({op: 'save'});
      if (answer.ok) showMessage('Saved to ' + answer.body.file + '.', 'info');
      return;
    }
    const name = current ? current.split('/').pop() : 'diagram.json';
    const dir = current && current.includes('/') && !current.startsWith('/') ? current.slice(0, current.lastIndexOf('/')) : '';
    fileDialog({
      title: 'Save the diagram', mode: 'save', dir, name,
      accept: async (path) => {
        const answer = await edit({op: 'save', name: path});
        if (answer.ok) showMessage('Saved to ' + answer.body.file + '.', 'info');
        return answer.ok ? null : (answer.body.error || 'the diagram was not saved');
      },
    });
  }

  document.addEventListener('keydown', (event) => {
    const typing = event.target.closest && event.target.closest('input, textarea, select, .dialog');
    if (event.key === 'Escape') {
      cancelCord();
      if (placing) endPlacing();
      return;
    }
    if (typing || !editable()) return;
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'z') {
      event.preventDefault();
      undo();
    } else if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 's') {
      event.preventDefault();
      save(false);
    } else if (event.key === 'Delete' || event.key === 'Backspace') {
      event.preventDefault();
      removeSelected();
    } else if (event.key === '+' || event.key === '=') {
      ctx.zoomBy(1.25);
    } else if (event.key === '-') {
      ctx.zoomBy(0.8);
    } else if (event.key === '0') {
      ctx.fit();
    }
  });
  document.getElementById('canvas').addEventListener('pointermove', (event) => { if (placing) moveGhost(event); });
  document.getElementById('palette-search').addEventListener('input', drawPalette);
  document.getElementById('undo').addEventListener('click', undo);
  document.getElementById('save').addEventListener('click', () => save(false));
  document.getElementById('save-as').addEventListener('click', () => save(true));
  setupWorld();

  return {
    select,
    isSelected: (kind, key) => !!selected && selected.kind === kind && selected.key === key,
    // A click on the empty diagram places what is being placed; a cord
    // being drawn is given up.
    backgroundDown(event) {
      if (placing) {
        placeAt(event);
        return true;
      }
      if (pendingCord) {
        cancelCord();
        return true;
      }
      return false;
    },
    diagramChanged(first) {
      const diagram = state.diagram;
      if (first && diagram.editable) loadPalette();
      document.getElementById('undo').disabled = !diagram.undo;
      document.getElementById('save').disabled = !diagram.modified && !!diagram.file;
      if (selected && selected.kind === 'element' && ctx.elementOf(selected.key)) {
        const node = document.querySelector(`.element[data-element="${CSS.escape(selected.key)}"]`);
        if (node) node.classList.add('selected');
      }
      drawInspector();
    },
    panelChanged(panel) {
      if (!selected || selected.key !== panel.id) return;
      const toggle = document.querySelector('#inspector .panel-toggle');
      if (toggle) toggle.textContent = panel.open ? 'Close panel' : 'Open panel';
    },
  };
}
