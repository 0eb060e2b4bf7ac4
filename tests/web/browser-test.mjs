// Drives the live web view of examples/web.json in headless Chromium: the
// page is opened at the printed address, whose token it keeps in a cookie
// (requests without the token are refused); the
// marker's and the channel setter's panels are seen, "Mark 8" is chosen,
// channel 10 clicked, the velocity slider dragged and the tune sent; the
// stream (--dump-from) and the saved diagram must show all three, and a
// screenshot of the page is kept.
//
//   node browser-test.mjs VANTREL SOURCE_DIR OUTPUT_DIR [CHROMIUM]
//
// Exits 0 when every check passed, 1 on a failure, 77 when Chromium
// cannot start here (the check is skipped, with the reason).

import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createRequire } from 'node:module';

const [vantrel, sourceDir, outDir, chromiumPath = '/usr/bin/chromium'] = process.argv.slice(2);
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

let browser;
try {
  browser = await chromium.launch({ executablePath: chromiumPath, args: ['--no-sandbox', '--disable-gpu'] });
} catch (error) {
  console.log('SKIP: Chromium cannot start here: ' + String(error.message).split('\n')[0]);
  process.exit(77);
}

const saved = join(outDir, 'web-saved.json');
const run = spawn(vantrel, ['run', 'examples/web.json', '--serve', '127.0.0.1:0', '--save', saved,
  '--dump-from', 'parse.MIDI Output', '--dump-from', 'chan'], { cwd: sourceDir });
let stdout = '', stderr = '';
run.stdout.on('data', (data) => { stdout += data; });
run.stderr.on('data', (data) => { stderr += data; });
const exited = new Promise((resolve) => run.on('exit', (code, signal) => resolve({ code, signal })));

try {
  const url = await until(() => (stderr.match(/serving the diagram at (http:\S+)/) || [])[1], 'the server');
  const token = new URL(url).searchParams.get('token');
  check(/^[0-9a-f]{32}$/.test(token || ''), 'the printed address carries the access token');
  const api = new URL('/api/diagram', url);
  check((await fetch(api)).status === 403, 'a request without the token is refused');
  check((await fetch(api, { headers: { Authorization: 'Bearer ' + token } })).status === 200,
    'a request with the token in its header is served');

  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on('pageerror', (error) => check(false, 'no script error on the page: ' + error.message));
  await page.goto(url);
  const cookie = (await page.context().cookies()).find((c) => c.name.startsWith('vantrel-token-'));
  check(cookie && cookie.value === token && cookie.httpOnly && cookie.sameSite === 'Strict',
    'the page keeps the token in an HttpOnly, same-site cookie');

  const mark = page.locator('.panel[data-panel="mark"]');
  const chan = page.locator('.panel[data-panel="chan"]');
  const force = page.locator('.panel[data-panel="force"]');
  await mark.locator('.v.menubar button').first().waitFor();
  await chan.getByRole('radio', { name: '10', exact: true }).waitFor();
  check(await page.locator('.element').count() === 6, 'the diagram shows its six elements');
  check(await page.locator('#cords path').count() === 5, 'the diagram shows its five cords');
  check(await chan.getByRole('radio', { name: '3', exact: true }).isChecked(), 'the channel setter shows channel 3');

  // Mark 8 from the marker's menu.
  await mark.locator('.v.menubar button').first().click();
  await mark.locator('.dropdown button', { hasText: /^Mark 8$/ }).click();
  await mark.locator('.v.menubar button', { hasText: /^Mark 8$/ }).waitFor();
  check(true, 'the marker shows "Mark 8" after the choice');

  // Channel 10.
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

  // Send the tune through.
  await page.locator('.panel[data-panel="read"]').getByRole('button', { name: 'Send', exact: true }).click();
  const lists = (from) => stdout.split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l))
    .filter((d) => d.from === from);
  await until(() => lists('chan').length > 0 && lists('chan').length === lists('parse.MIDI Output').length,
    'the tune through the chain');
  await page.screenshot({ path: join(outDir, 'web-view.png'), fullPage: true });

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

  run.kill('SIGINT');
  const end = await exited;
  check(end.code === 0, `vantrel ended cleanly on Ctrl-C (${end.code ?? end.signal})`);
  const state = Object.fromEntries(JSON.parse(readFileSync(saved, 'utf8')).elements.map((e) => [e.id, e.state]));
  check(state.chan.channel === 9, 'the saved channel is 10 (index 9)');
  check(state.mark.mark === 128, 'the saved mark is Mark 8 (bit value 128)');
  check(state.force.velpercent === percent, `the saved multiplier is ${percent}`);
} catch (error) {
  check(false, error.message);
  console.log(stderr);
} finally {
  run.kill('SIGKILL');
  await browser.close();
}
if (failures.length) {
  console.log(`browser test: ${failures.length} failed`);
  process.exit(1);
}
console.log('browser test: all passed');
