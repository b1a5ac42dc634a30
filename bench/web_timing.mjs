#!/usr/bin/env node
// The page's speed and memory beside the command line's: each input translated
// by the native binary (`kirolane -q in out`, output a file) and by the page in
// the system Chromium (choose the file, click Translate, wait for the result),
// round after round, after one untimed round of each.
//
//   node bench/web_timing.mjs --site build/web/site --native build/web/native/kirolane \
//        [--runs 5] input...
//
// The page's time goes from the click on Translate to the result shown (the
// status line set, Save offered): the program's run and the output handed to the
// page. The click comes when the page is ready, as a user finds it a moment after
// choosing the file (the worker started and the column names known); each page
// is then timed once more, a second run in the same page. Each page run has a browser context of its own, so
// a fresh renderer process; its memory is read from /proc: the resident set just
// before the click (idle, the page loaded) and the high-water mark (VmHWM) after
// the run, whose difference is the run's peak above idle. The worker runs in the
// renderer process, so the WebAssembly memory, the input's parts and the output
// are all counted there. The figures depend on the machine: compare the ratios.
// Needs playwright-core in web/node_modules (`cd web && npm ci`) and python3 for
// the static server (127.0.0.1 only).
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import {createRequire} from 'node:module';

const here = path.dirname(new URL(import.meta.url).pathname);
const require = createRequire(path.join(here, '..', 'web', 'package.json'));
const {chromium} = require('playwright-core');

function parseArgs(argv) {
  const opts = {runs: 5, inputs: []};
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    if (a === '--site' || a === '--native' || a === '--runs') {
      if (argv[i + 1] === undefined) throw new Error('missing value of ' + a);
      opts[a.slice(2)] = a === '--runs' ? Number(argv[++i]) : path.resolve(argv[++i]);
    } else if (a.startsWith('--')) {
      throw new Error('unknown option ' + a);
    } else {
      opts.inputs.push(path.resolve(a));
    }
  }
  if (!opts.site || !opts.native || opts.inputs.length === 0 || !(opts.runs >= 1)) {
    throw new Error('usage: web_timing.mjs --site DIR --native BIN [--runs N] input...');
  }
  return opts;
}

function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  }
  return null;
}

function startServer(site) {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1'],
                         {cwd: site, stdio: ['ignore', 'pipe', 'ignore']});
    let seen = '';
    server.stdout.on('data', (chunk) => {
      seen += chunk;
      const m = /port (\d+)/.exec(seen);
      if (m) resolve({server, url: `http://127.0.0.1:${m[1]}/`});
    });
    server.on('exit', (code) => reject(new Error('http.server ended with ' + code)));
  });
}

// ---- the renderer's memory ----

function procStatus(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    const kb = (key) => Number((new RegExp('^' + key + ':\\s+(\\d+) kB', 'm').exec(text) || [0, 0])[1]);
    return {rss: kb('VmRSS') * 1024, hwm: kb('VmHWM') * 1024};
  } catch {
    return null;
  }
}

// The renderer processes under `root` (Chromium's own process): pid -> command line.
function renderers(root) {
  const found = new Map();
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {}
  }
  const todo = [root];
  while (todo.length > 0) {
    const pid = todo.pop();
    for (const child of children.get(pid) || []) {
      todo.push(child);
      try {
        const cmd = fs.readFileSync(`/proc/${child}/cmdline`, 'utf8');
        if (cmd.includes('--type=renderer')) found.set(child, cmd);
      } catch {}
    }
  }
  return found;
}

// ---- runs ----

function runNative(native, input, out) {
  fs.rmSync(out, {force: true});
  const start = process.hrtime.bigint();
  const r = spawnSync(native, ['-q', input, out], {stdio: ['ignore', 'ignore', 'ignore']});
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (r.status !== 0) throw new Error(`native run of ${input} ended with ${r.status}`);
  return {seconds, size: fs.statSync(out).size};
}

async function runPage(browser, url, input) {
  const context = await browser.newContext();
  try {
    const before = new Set(renderers(browser.pid).keys());
    const page = await context.newPage();
    await page.goto(url + 'index.html');
    await page.setInputFiles('#file', input);
    // Ready as a user finds it a moment after choosing the file: the worker
    // started, the program compiled, the column names known.
    // (A page that does not ask for the names ahead, as older ones, is ready
    // once Translate is enabled.)
    await page.waitForFunction(() => !document.getElementById('translate').disabled &&
                                     [undefined, 'known'].includes(document.body.dataset.names));
    // The page's own renderer: the one that appeared with it (a spare one started
    // earlier is the one whose resident set is largest once the page is loaded).
    const mine = [...renderers(browser.pid).keys()].filter((pid) => !before.has(pid));
    const candidates = mine.length > 0 ? mine : [...renderers(browser.pid).keys()];
    const idle = new Map(candidates.map((pid) => [pid, procStatus(pid)]));
    const got = await timedRun(page);
    let peak = 0;
    let idleRss = 0;
    for (const [pid, at] of idle) {
      const now = procStatus(pid);
      if (!at || !now) continue;
      if (now.hwm - at.rss > peak) {
        peak = now.hwm - at.rss;
        idleRss = at.rss;
      }
    }
    // The same again in the same page: the program's code compiled fully by now.
    const again = await timedRun(page);
    return {seconds: got.ms / 1000, again: again.ms / 1000, peakAboveIdle: peak, idle: idleRss};
  } finally {
    await context.close();
  }
}

// Clicks Translate and waits for the result: the time in seconds.
async function timedRun(page) {
  const got = await page.evaluate(() => new Promise((resolve) => {
    const body = document.body;
    const runs = Number(body.dataset.runs || 0);
    const start = performance.now();
    const watch = new MutationObserver(() => {
      if (Number(body.dataset.runs) > runs && ['done', 'failed'].includes(body.dataset.state)) {
        watch.disconnect();
        resolve({ms: performance.now() - start, state: body.dataset.state, status: body.dataset.status});
      }
    });
    watch.observe(body, {attributes: true});
    document.getElementById('translate').click();
  }));
  if (got.state !== 'done' || got.status !== '0') {
    throw new Error(`page run: state ${got.state}, status ${got.status}`);
  }
  return got;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const mb = (bytes) => (bytes / 1e6).toFixed(1);

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const executablePath = findOnPath(['chromium', 'chromium-browser']);
  if (!executablePath) throw new Error('no chromium on PATH');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kirolane-web-timing-'));
  const {server, url} = await startServer(opts.site);
  const browser = await chromium.launch({executablePath, headless: true, args: ['--no-sandbox']});
  browser.pid = process.pid;  // the renderers are among this script's descendants
  const rows = [];
  try {
    for (const input of opts.inputs) {
      const size = fs.statSync(input).size;
      const out = path.join(work, 'out.csv');
      runNative(opts.native, input, out);  // untimed: the page cache
      await runPage(browser, url, input);
      const native = [];
      const pageRuns = [];
      for (let round = 0; round < opts.runs; ++round) {
        native.push(runNative(opts.native, input, out).seconds);
        pageRuns.push(await runPage(browser, url, input));
      }
      fs.rmSync(out, {force: true});
      const pageTimes = pageRuns.map((r) => r.seconds);
      const againTimes = pageRuns.map((r) => r.again);
      const peak = Math.max(...pageRuns.map((r) => r.peakAboveIdle));
      const row = {input: path.basename(input), size, native: median(native), page: median(pageTimes),
                   nativeMin: Math.min(...native), pageMin: Math.min(...pageTimes), peak,
                   again: median(againTimes), againMin: Math.min(...againTimes),
                   idle: median(pageRuns.map((r) => r.idle))};
      rows.push(row);
      console.log(`${row.input} (${mb(size)} MB)`);
      console.log(`  native: ${native.map((t) => t.toFixed(3)).join(' ')} s`);
      console.log(`  page:   ${pageTimes.map((t) => t.toFixed(3)).join(' ')} s`);
      console.log(`  page, second run in the same page: ${againTimes.map((t) => t.toFixed(3)).join(' ')} s`);
      console.log(`  renderer peak above idle: ${pageRuns.map((r) => mb(r.peakAboveIdle)).join(' ')} MB` +
                  ` (idle ${mb(row.idle)} MB)`);
    }
  } finally {
    await browser.close();
    server.kill();
    fs.rmSync(work, {recursive: true, force: true});
  }
  console.log('\n| input | MB | native median (min) s | page median (min) s | page / native | ' +
              'second run median (min) s | second / native | peak above idle MB | peak / input |');
  console.log('|---|---|---|---|---|---|---|---|---|');
  for (const r of rows) {
    console.log(`| ${r.input} | ${mb(r.size)} | ${r.native.toFixed(3)} (${r.nativeMin.toFixed(3)}) | ` +
                `${r.page.toFixed(3)} (${r.pageMin.toFixed(3)}) | ${(r.page / r.native).toFixed(1)} × ` +
                `(${(r.pageMin / r.nativeMin).toFixed(1)} ×) | ${r.again.toFixed(3)} (${r.againMin.toFixed(3)}) | ` +
                `${(r.again / r.native).toFixed(1)} × (${(r.againMin / r.nativeMin).toFixed(1)} ×) | ` +
                `${mb(r.peak)} | ${(r.peak / r.size).toFixed(2)} |`);
  }
}

main().catch((e) => {
  console.error(e && e.stack || e);
  process.exitCode = 1;
});
