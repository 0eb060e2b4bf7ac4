// The web page in headless Chromium, as a person uses it.
//
// The live view (vantrel run --serve examples/web.json): the page is opened
// at the printed address, whose token it keeps in a cookie (requests
// without it are refused); "Mark 8" is chosen from a menu that opens above
// everything, channel 10 clicked, the velocity slider dragged and the tune
// sent; the stream (--dump-from) and the saved diagram show all three.
//
// The editor (vantrel edit, in a working folder of its own): from an empty
// page the main job's chain is built by clicks (file reader, byte stream
// to MIDI, message-type marker, channel setter, event monitor), a cord the
// loader would refuse is refused with its reason, settings are set in the
// forms, the tune is chosen in the file reader's chooser (a page dialog
// of the working folder), the monitor's lines appear on the page, the
// diagram is saved; vantrel run on the saved file prints the lines that
// examples/tune.json prints.
//
// Layout: the diagram of every module fits a 1400x900 window without the
// page growing, and no cord of examples/note-switch.json runs behind a box.
//
//   node browser-test.mjs VANTREL SOURCE_DIR OUTPUT_DIR [CHROMIUM]
//
// Exits 0 when every check passed, 1 on a failure, 77 when Chromium
// cannot start here (the check is skipped, with the reason). Screenshots
// land in OUTPUT_DIR.

import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createRequire } from 'node:module';

// Paths made absolute: runs start in other folders.
const [vantrel, sourceDir, outDir] = process.argv.slice(2, 5).map((path) => resolve(path));
const chromiumPath = process.argv[5] || '/usr/bin/chromium';
const require = createRequire(join(outDir, 'package.json'));
const { chromium } = require('playwright-core');

const failures = [];
function check(condition, what) {
  if (!condition) failures.push(what);
  console.log(`${condition ? 'ok  ' : 'FAIL'} ${what}`);
}

function until(condition, what, timeout = 10000) {
  const start = Date.now();
  return new Promise((resolve, reject) => {
    const poll = () => {
      const value = condition();
      if (value) return resolve(value);
      if (Date.now() - start > timeout) return reject(new Error('timed out waiting for ' + what));
      setTimeout(poll, 20);
    };
    poll();
  });
}

// Starts vantrel; resolves with the address it prints.
function start(args, cwd) {
  const child = spawn(vantrel, args, { cwd });
  const run = { child, stdout: '', stderr: '' };
  child.stdout.on('data', (data) => { run.stdout += data; });
  child.stderr.on('data', (data) => { run.stderr += data; });
  run.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  run.url = until(() => (run.stderr.match(/ at (http:\S+)/) || [])[1], 'the address of ' + args.join(' '));
  return run;
}

// The monitor's lines without their time column, which differs run by run.
const untimed = (text) => text.split('\n').filter((l) => l.trim()).map((l) => l.replace(/^\s*-?\d+:/, ''));

let browser;
try {
  browser = await chromium.launch({ executablePath: chromiumPath, args: ['--no-sandbox', '--disable-gpu'] });
} catch (error) {
  console.log('SKIP: Chromium cannot start here: ' + String(error.message).split('\n')[0]);
  process.exit(77);
}

const runs = [];
async function newPage(url, width = 1400, height = 900) {
  const page = await browser.newPage({ viewport: { width, height } });
  page.on('pageerror', (error) => check(false, 'no script error on the page: ' + error.message));
  await page.goto(url);
  await page.locator('#status.live').waitFor();
  return page;
}

async function viewTest() {
  const saved = join(outDir, 'web-saved.json');
  const run = start(['run', 'examples/web.json', '--serve', '127.0.0.1:0', '--save', saved,
    '--dump-from', 'parse.MIDI Output', '--dump-from', 'chan'], sourceDir);
  runs.push(run);
  const url = await run.url;
  const token = new URL(url).searchParams.get('token');
  check(/^[0-9a-f]{32}$/.test(token || ''), 'the printed address carries the access token');
  const api = new URL('/api/diagram', url);
  check((await fetch(api)).status === 403, 'a request without the token is refused');
  check((await fetch(api, { headers: { Authorization: 'Bearer ' + token } })).status === 200,
    'a request with the token in its header is served');
  check((await fetch(new URL('/api/edit', url), { method: 'POST', headers: { Authorization: 'Bearer ' + token,
    'Content-Type': 'application/json' }, body: '{"op": "undo"}' })).status === 403, 'a run does not take edits');

  const page = await newPage(url, 1280, 900);
  const cookie = (await page.context().cookies()).find((c) => c.name.startsWith('vantrel-token-'));
  check(cookie && cookie.value === token && cookie.httpOnly && cookie.sameSite === 'Strict',
    'the page keeps the token in an HttpOnly, same-site cookie');

  const mark = page.locator('.panel[data-panel="mark"]');
  const chan = page.locator('.panel[data-panel="chan"]');
  const force = page.locator('.panel[data-panel="force"]');
  await mark.locator('.v.menubar button').first().waitFor();
  await chan.getByRole('radio', { name: '10', exact: true }).waitFor();
  check(await page.locator('.element').count() === 6, 'the diagram shows its six elements');
  check(await page.locator('#cords path:not(.hit)').count() === 5, 'the diagram shows its five cords');
  check(await chan.getByRole('radio', { name: '3', exact: true }).isChecked(), 'the channel setter shows channel 3');

  // Mark 8 from the marker's menu, which opens above everything and whole.
  await mark.locator('.v.menubar button').first().click();
  const eight = page.locator('#menus .dropdown button', { hasText: /^Mark 8$/ });
  await eight.waitFor();
  check(await eight.evaluate((node) => {
    const r = node.getBoundingClientRect();
    return r.bottom <= window.innerHeight && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === node;
  }), 'the menu\'s last item is inside the window and above everything');
  await eight.click();
  await mark.locator('.v.menubar button', { hasText: /^Mark 8$/ }).waitFor();
  check(true, 'the marker shows "Mark 8" after the choice');

  await chan.getByRole('radio', { name: '10', exact: true }).click();
  await page.waitForFunction(() => {
    const radio = [...document.querySelectorAll('.panel[data-panel="chan"] label.check')]
      .find((l) => l.textContent.trim() === '10');
    return radio && radio.querySelector('input').checked;
  });
  check(true, 'channel 10 is on after the click');

  // Drag the velocity multiplier from 100 down to about a quarter.
  const slider = force.locator('input[aria-label="Velocity Multiplier:"]');
  const box = await slider.boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width / 2, y);
  await page.mouse.down();
  for (let i = 1; i <= 10; i++)
    await page.mouse.move(box.x + box.width / 2 - (box.width / 4) * (i / 10), y);
  await page.mouse.up();
  const percent = Number(await slider.inputValue());
  check(percent > 20 && percent < 80, `the slider moved (to ${percent})`);
  await page.waitForFunction((value) => {
    const caption = document.querySelector('.panel[data-panel="force"] [aria-label="Velocity Multiplier:"]')
      ?.closest('.slider').querySelector('.value');
    return caption && caption.textContent === String(value);
  }, percent);
  check(true, 'the panel took the dragged value');

  await page.locator('.panel[data-panel="read"]').getByRole('button', { name: 'Send', exact: true }).click();
  const lists = (from) => run.stdout.split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l))
    .filter((d) => d.from === from);
  await until(() => lists('chan').length > 0 && lists('chan').length === lists('parse.MIDI Output').length,
    'the tune through the chain');
  await page.locator('#monitor-lines').filter({ hasText: 'Note On' }).waitFor();
  check(true, 'the monitor\'s lines are on the page');
  await page.screenshot({ path: join(outDir, 'web-view.png') });

  const before = lists('parse.MIDI Output'), after = lists('chan');
  let notes = 0, marked = 0, channelled = 0, voice = 0, scaled = 0;
  for (let i = 0; i < after.length; i++) {
    const inItems = before[i].items, outItems = after[i].items;
    for (let j = 0; j < outItems.length; j++) {
      if (!outItems[j] || !outItems[j].MIDI || !Array.isArray(outItems[j].MIDI)) continue;
      outItems[j].MIDI.forEach((event, k) => {
        const [status, , velocity, marks = 0] = event;
        const source = inItems[j].MIDI[k];
        if (status >= 0x80 && status < 0xF0) {
          voice++;
          if ((status & 0x0F) === 9) channelled++;
        }
        if ((status & 0xF0) === 0x90 && source[2] > 0) {
          notes++;
          if (marks & 0x80) marked++;
          const want = Math.min(127, Math.max(1, Math.trunc((source[2] * percent) / 100)));
          if (velocity === want) scaled++;
        }
      });
    }
  }
  check(notes > 0, `the tune's note-ons reached the dump (${notes})`);
  check(channelled === voice, `every channel message is on channel 10 (${channelled} of ${voice})`);
  check(marked === notes, `every note-on carries mark 8 (${marked} of ${notes})`);
  check(scaled === notes, `every note-on velocity is scaled by ${percent}% (${scaled} of ${notes})`);

  run.child.kill('SIGINT');
  const end = await run.exited;
  check(end.code === 0, `vantrel ended cleanly on Ctrl-C (${end.code ?? end.signal})`);
  const state = Object.fromEntries(JSON.parse(readFileSync(saved, 'utf8')).elements.map((e) => [e.id, e.state]));
  check(state.chan.channel === 9, 'the saved channel is 10 (index 9)');
  check(state.mark.mark === 128, 'the saved mark is Mark 8 (bit value 128)');
  check(state.force.velpercent === percent, `the saved multiplier is ${percent}`);
  await page.close();
}

async function editorTest() {
  const work = join(outDir, 'editor-work');
  rmSync(work, { recursive: true, force: true });
  mkdirSync(join(work, 'songs'), { recursive: true });
  copyFileSync(join(sourceDir, 'examples/tune.raw'), join(work, 'songs/tune.raw'));
  const run = start(['edit'], work);
  runs.push(run);
  const page = await newPage(await run.url);
  await page.locator('#palette .module[data-module="Readin"]').waitFor();

  // Search the palette, then place each module of the chain by clicks.
  const all = await page.locator('#palette .module').count();
  await page.fill('#palette-search', 'parses raw');
  check(all >= 51 && await page.locator('#palette .module').count() === 1
    && await page.locator('#palette .module[data-module="Rawparse"]').isVisible(), 'the palette finds a module by what it does');
  await page.fill('#palette-search', '');
  const chain = ['Readin', 'Rawparse', 'Kindtag', 'Laneset', 'Eventlog'];
  const canvas = await page.locator('#canvas').boundingBox();
  for (let i = 0; i < chain.length; i++) {
    await page.click(`#palette .module[data-module="${chain[i]}"]`);
    await page.mouse.click(canvas.x + 130 + 150 * i, canvas.y + 120 + (i % 2) * 170);
    await page.locator('.element').nth(i).waitFor();
  }
  const ids = chain.map((m) => m.toLowerCase() + '1');
  check(await page.locator('.element').count() === 5, 'five elements placed from the palette');

  // Move one by its title.
  const head = page.locator(`.element[data-element="${ids[4]}"] .head`);
  const hb = await head.boundingBox();
  await page.mouse.move(hb.x + 40, hb.y + 10);
  await page.mouse.down();
  await page.mouse.move(hb.x + 80, hb.y + 60, { steps: 5 });
  await page.mouse.up();
  await page.waitForFunction((id) => {
    const node = document.querySelector(`.element[data-element="${id}"]`);
    return node && document.body.dataset.version && node.offsetTop > 0;
  }, ids[4]);

  const out = (id, port) => page.locator(`.element[data-element="${id}"] .handle.out[data-port="${port}"]`);
  const into = (id, port) => page.locator(`.element[data-element="${id}"] .handle.in[data-port="${port}"]`);
  const cords = () => page.locator('#cords path:not(.hit):not(#rubber)').count();
  const wires = [[ids[0], 'Read', ids[1], 'Data Input'], [ids[1], 'MIDI Output', ids[2], ''],
    [ids[2], '', ids[3], ''], [ids[3], '', ids[4], 'Input']];
  for (let i = 0; i < wires.length; i++) {
    const [a, p, b, q] = wires[i];
    await out(a, p).click();
    await into(b, q).click();
    await page.waitForFunction((n) => document.querySelectorAll('#cords path:not(.hit):not(#rubber)').length === n, i + 1);
  }
  check(await cords() === 4, 'four cords drawn by clicks');
  // The loader refuses a loop of in-line ports; so does the editor, saying why.
  await out(ids[3], '').click();
  await into(ids[2], '').click();
  await page.locator('#message', { hasText: 'closes a loop' }).waitFor();
  check(await cords() === 4, 'a cord closing a loop is refused with the reason shown');

  // Undo takes back an element placed by mistake.
  await page.click('#palette .module[data-module="Releaser"]');
  await page.mouse.click(canvas.x + 400, canvas.y + 500);
  await page.locator('.element[data-element="releaser1"]').waitFor();
  await page.click('#undo');
  await page.locator('.element[data-element="releaser1"]').waitFor({ state: 'detached' });
  check(true, 'undo removes the element added last');

  // Settings in the forms: note-offs and note-ons marked, channel 3.
  await page.locator(`.element[data-element="${ids[2]}"] .head`).click();
  const form = page.locator(`#inspector form.settings[data-element="${ids[2]}"]`);
  await form.locator('[aria-label="evtypes 1"]').check();
  await form.locator('[aria-label="evtypes 2"]').check();
  await form.locator('button.apply').click();
  await page.locator('#message', { hasText: 'applied' }).waitFor();
  await page.locator(`.element[data-element="${ids[3]}"] .head`).click();
  const chan = page.locator(`#inspector form.settings[data-element="${ids[3]}"]`);
  await chan.locator('[aria-label="channel"]').fill('16');
  await chan.locator('button.apply').click();
  await chan.locator('.problem', { hasText: 'from 0 to 15' }).waitFor();
  check(true, 'a setting out of range is refused in the form, as the loader refuses it');
  await chan.locator('[aria-label="channel"]').fill('2');
  await chan.locator('button.apply').click();
  await page.locator('#message', { hasText: 'applied' }).waitFor();
  await page.fill('#inspector .label-field', 'To channel 3');
  await page.press('#inspector .label-field', 'Enter');
  await page.locator(`.element[data-element="${ids[3]}"] .label`, { hasText: 'To channel 3' }).waitFor();

  // The file reader's chooser is a page dialog of the working folder.
  await page.locator(`.element[data-element="${ids[0]}"] button.toggle`).click();
  const reader = page.locator(`.panel[data-panel="${ids[0]}"]`);
  await reader.getByRole('button', { name: 'Select...', exact: true }).click();
  const dialog = page.locator('.dialog.files');
  await dialog.locator('.entry[data-name="songs"]').click();
  await dialog.locator('.entry[data-name="tune.raw"]').click();
  await page.screenshot({ path: join(outDir, 'editor-chooser.png') });
  await dialog.getByRole('button', { name: 'Open', exact: true }).click();
  await dialog.waitFor({ state: 'detached' });

  // Choosing sends the tune: its lines appear in the monitor's pane.
  const expected = untimed(spawnSync(vantrel, ['run', 'examples/tune.json', '--stdout-from', 'log.Output'],
    { cwd: sourceDir, encoding: 'utf8' }).stdout);
  await page.waitForFunction((n) => document.getElementById('monitor-lines').textContent.split('\n').length >= n,
    expected.length);
  const shown = untimed(await page.locator('#monitor-lines').textContent());
  check(expected.length > 10 && JSON.stringify(shown) === JSON.stringify(expected),
    `the monitor's ${shown.length} lines on the page are the main job's ${expected.length}`);
  await page.locator(`.element[data-element="${ids[3]}"] .head`).click();
  await page.screenshot({ path: join(outDir, 'editor.png') });

  // Saved under a new name in the working folder.
  await page.click('#save-as');
  const saving = page.locator('.dialog.files');
  await saving.locator('input.name').fill('built.json');
  await saving.getByRole('button', { name: 'Save', exact: true }).click();
  await saving.waitFor({ state: 'detached' });
  await page.locator('#file', { hasText: 'built.json' }).waitFor();
  check(existsSync(join(work, 'built.json')), 'the diagram is saved in the working folder');
  const download = await (await fetch(new URL('/api/download', await run.url))).status;
  check(download === 403, 'the download needs the token as well');
  run.child.kill('SIGINT');
  const end = await run.exited;
  check(end.code === 0, `vantrel edit ended cleanly on Ctrl-C (${end.code ?? end.signal})`);

  const again = spawnSync(vantrel, ['run', 'built.json', '--stdout-from', ids[4] + '.Output'], { cwd: work, encoding: 'utf8' });
  check(again.status === 0, 'vantrel run takes the saved diagram: ' + again.stderr.trim());
  check(JSON.stringify(untimed(again.stdout)) === JSON.stringify(expected),
    'vantrel run on the saved diagram prints the lines examples/tune.json prints');
  const positions = JSON.parse(readFileSync(join(work, 'built.json'), 'utf8')).elements.every((e) => e.position);
  check(positions, 'the saved diagram keeps every element\'s position');
  await page.close();
}

// Every module's element in one diagram, and a diagram whose cords reach
// far: laid out, fitted, and no cord behind a box.
async function layoutTest() {
  const modules = readdirSync(join(vantrel, '../../modules')).filter((f) => f.endsWith('.so')).map((f) => f.slice(0, -3));
  const every = join(outDir, 'every-module.json');
  writeFileSync(every, JSON.stringify({ elements: modules.map((m) => ({ id: m.toLowerCase(), module: m })) }));
  // A loop through system MIDI: the port's input through a channel setter back to its output.
  const loop = join(outDir, 'midi-loop.json');
  writeFileSync(loop, JSON.stringify({
    elements: [{ id: 'port', module: 'Portbind' }, { id: 'chan', module: 'Laneset' }],
    cords: [{ from: 'port.From MIDI In', to: 'chan' }, { from: 'chan', to: 'port.MIDI Out' }],
  }));
  for (const [file, name] of [[every, 'every module'], [join(sourceDir, 'examples/note-switch.json'), 'note-switch.json'],
    [loop, 'a loop through system MIDI']]) {
    const run = start(['run', file, '--serve', '127.0.0.1:0', '--for', '60'], outDir);
    runs.push(run);
    const page = await newPage(await run.url);
    const count = JSON.parse(readFileSync(file, 'utf8')).elements.length;
    await page.waitForFunction((n) => document.querySelectorAll('.element').length === n, count);
    await page.click('#zoom-fit');
    const report = await page.evaluate(() => {
      const canvas = document.getElementById('canvas').getBoundingClientRect();
      const boxes = [...document.querySelectorAll('.element')].map((node) => ({
        id: node.dataset.element, l: node.offsetLeft, t: node.offsetTop,
        r: node.offsetLeft + node.offsetWidth, b: node.offsetTop + node.offsetHeight, screen: node.getBoundingClientRect(),
      }));
      const inside = boxes.every((b) => b.screen.left >= canvas.left - 1 && b.screen.right <= canvas.right + 1
        && b.screen.top >= canvas.top - 1 && b.screen.bottom <= canvas.bottom + 1);
      const overlapping = boxes.some((a, i) => boxes.some((b, j) => i < j && a.l < b.r && b.l < a.r && a.t < b.b && b.t < a.b));
      // A run of a cord crossing the inside of a box.
      const behind = [];
      for (const path of document.querySelectorAll('#cords path:not(.hit)')) {
        const points = path.dataset.points.split(' ').map((p) => p.split(',').map(Number));
        for (let k = 0; k + 1 < points.length; k++) {
          const [x1, y1] = points[k], [x2, y2] = points[k + 1];
          for (const b of boxes) {
            const crosses = Math.max(x1, x2) > b.l + 1 && Math.min(x1, x2) < b.r - 1
              && Math.max(y1, y2) > b.t + 1 && Math.min(y1, y2) < b.b - 1;
            if (crosses) behind.push(path.dataset.cord + ' behind ' + b.id);
          }
        }
      }
      return { inside, overlapping, behind, scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
        zoom: document.getElementById('zoom-level').textContent };
    });
    check(report.scroll[0] <= 1400 && report.scroll[1] <= 900, `${name}: the page stays within 1400x900 (${report.scroll})`);
    check(report.inside && !report.overlapping, `${name}: Fit shows every box, none over another (at ${report.zoom})`);
    check(report.behind.length === 0, `${name}: no cord runs behind a box ${report.behind.join('; ')}`);
    if (name === 'every module') await page.screenshot({ path: join(outDir, 'every-module.png') });
    run.child.kill('SIGINT');
    await run.exited;
    await page.close();
  }
}

try {
  await viewTest();
  await editorTest();
  await layoutTest();
} catch (error) {
  check(false, error.message);
  for (const run of runs) console.log(run.stderr);
} finally {
  for (const run of runs) run.child.kill('SIGKILL');
  await browser.close();
}
if (failures.length) {
  console.log(`browser test: ${failures.length} failed`);
  process.exit(1);
}
console.log('browser test: all passed');
