// What every part of the page uses: making nodes, asking the server,
// the message line, and the dialogs above everything (the file dialog
// lists the working folder, the only place the page may reach).

export function el(tag, cls, text) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined) node.textContent = text;
  return node;
}

let messageTimer = null;
export function showMessage(text, kind = 'error') {
  const line = document.getElementById('message');
  line.textContent = text || '';
  line.className = kind;
  clearTimeout(messageTimer);
  if (text && kind !== 'error') messageTimer = setTimeout(() => { line.textContent = ''; }, 4000);
}

export async function getJson(url) {
  try {
    const answer = await fetch(url);
    const body = await answer.json().catch(() => ({}));
    return {ok: answer.ok, status: answer.status, body};
  } catch (error) {
    return {ok: false, status: 0, body: {error: 'the diagram is not reachable: ' + error.message}};
  }
}

export async function postJson(url, body) {
  try {
    const answer = await fetch(url, {
      method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body || {}),
    });
    const reply = await answer.json().catch(() => ({}));
    return {ok: answer.ok, status: answer.status, body: reply};
  } catch (error) {
    return {ok: false, status: 0, body: {error: 'the diagram is not reachable: ' + error.message}};
  }
}

// A modal dialog: returns {box, close}. Escape closes it as its cancel.
export function modal(title, onCancel) {
  const layer = document.getElementById('dialogs');
  const shade = el('div', 'shade');
  const box = el('div', 'dialog');
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-label', title);
  box.appendChild(el('h3', '', title));
  shade.appendChild(box);
  layer.appendChild(shade);
  const keys = (event) => {
    if (event.key === 'Escape') {
      event.stopPropagation();
      close();
      if (onCancel) onCancel();
    }
  };
  document.addEventListener('keydown', keys, true);
  function close() {
    document.removeEventListener('keydown', keys, true);
    shade.remove();
  }
  return {box, close};
}

function size(bytes) {
  if (bytes === undefined) return '';
  if (bytes < 1024) return bytes + ' B';
  if (bytes < 1024 * 1024) return (bytes / 1024).toFixed(1) + ' KB';
  return (bytes / 1024 / 1024).toFixed(1) + ' MB';
}

// The file dialog: browses the working folder and below. `accept(path)`
// is called with the chosen path (relative to the working folder) and
// answers an error text to show, or nothing when the choice was taken.
// mode: 'open' (a file), 'save' (a name), 'folder' (a folder).
export function fileDialog({title, mode, dir = '', name = '', accept, onCancel}) {
  const {box, close} = modal(title, onCancel);
  box.classList.add('files');
  const where = el('div', 'where');
  const list = el('div', 'list');
  list.setAttribute('role', 'listbox');
  const nameField = el('input', 'name');
  nameField.placeholder = 'file name';
  nameField.value = name;
  const problem = el('div', 'problem');
  const buttons = el('div', 'buttons');
  const cancel = el('button', '', 'Cancel');
  const ok = el('button', 'default', mode === 'save' ? 'Save' : mode === 'folder' ? 'Use this folder' : 'Open');
  buttons.append(cancel, ok);
  box.append(where, list);
  if (mode === 'save') box.appendChild(nameField);
  box.append(problem, buttons);
  let current = dir;
  let selected = null;

  const join = (folder, entry) => (folder ? folder + '/' + entry : entry);
  async function finish(path) {
    problem.textContent = '';
    ok.disabled = true;
    const error = await accept(path);
    ok.disabled = false;
    if (error) problem.textContent = error;
    else close();
  }
  async function load(folder) {
    const answer = await getJson('/api/files?dir=' + encodeURIComponent(folder));
    if (!answer.ok) {
      problem.textContent = answer.body.error || 'the folder cannot be listed';
      if (folder !== '') return load('');
      return;
    }
    current = answer.body.dir;
    selected = null;
    where.replaceChildren();
    const crumbs = [''].concat(current ? current.split('/') : []);
    crumbs.forEach((part, i) => {
      const target = crumbs.slice(1, i + 1).join('/');
      const crumb = el('button', 'crumb', i === 0 ? 'working folder' : part);
      crumb.title = i === 0 ? answer.body.root : target;
      crumb.addEventListener('click', () => load(target));
      if (i) where.appendChild(el('span', 'sep', '/'));
      where.appendChild(crumb);
    });
    list.replaceChildren();
    if (answer.body.parent !== undefined) {
      const up = el('div', 'entry folder', '..');
      up.addEventListener('dblclick', () => load(answer.body.parent));
      up.addEventListener('click', () => load(answer.body.parent));
      list.appendChild(up);
    }
    for (const entry of answer.body.entries) {
      if (mode === 'folder' && !entry.folder) continue;
      const row = el('div', 'entry' + (entry.folder ? ' folder' : ''));
      row.setAttribute('role', 'option');
      row.dataset.name = entry.name;
      row.append(el('span', 'n', entry.name), el('span', 's', entry.folder ? 'folder' : size(entry.size)));
      row.addEventListener('click', () => {
        if (entry.folder && mode !== 'folder') return load(join(current, entry.name));
        for (const other of list.querySelectorAll('.entry.selected')) other.classList.remove('selected');
        row.classList.add('selected');
        selected = entry.name;
        if (mode === 'save') nameField.value = entry.name;
      });
      row.addEventListener('dblclick', () => {
        if (entry.folder) return load(join(current, entry.name));
        finish(join(current, entry.name));
      });
      list.appendChild(row);
    }
    if (!list.children.length) list.appendChild(el('div', 'empty', 'Nothing here.'));
  }
  cancel.addEventListener('click', () => {
    close();
    if (onCancel) onCancel();
  });
  ok.addEventListener('click', () => {
    if (mode === 'save') {
      const typed = nameField.value.trim();
      if (!typed) { problem.textContent = 'Give the file a name.'; return; }
      finish(typed.startsWith('/') ? typed : join(current, typed));
    } else if (mode === 'folder') {
      finish(selected ? join(current, selected) : current);
    } else if (selected) {
      finish(join(current, selected));
    } else {
      problem.textContent = 'Choose a file.';
    }
  });
  nameField.addEventListener('keydown', (event) => { if (event.key === 'Enter') ok.click(); });
  load(current);
  if (mode === 'save') setTimeout(() => nameField.focus(), 0);
  return close;
}
