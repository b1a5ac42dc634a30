// Browser tests of the page: the system Chromium, driven by playwright-core,
// against the built site served by `python3 -m http.server` on 127.0.0.1. Every
// saved file is compared byte for byte with what the command-line program writes
// for the same input and choices, and the console text with what the program
// writes at a terminal (run under script(1), util-linux).
//
//   node web/test/page-test.mjs --site build/web/site --native build/web/native/kirolane
//        --repo . --out build/web
//
// Every case runs in a plain clone: the small inputs it needs are in
// web/test/fixtures/ or made from examples/. The real exports in ../shared/corpus
// add cases when they are there; with CI=true their absence is a failure.
//
// axe-core (from web/node_modules, as npm ci installs it) looks for accessibility
// faults in the page's states. Leaves build/web/screenshot.png (the finished
// page), build/web/screenshot-sample.png (the sample translated, the help open)
// and the downloads in build/web/web-test/.
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import process from 'node:process';
import {chromium} from 'playwright-core';

const kDeadlineMs = 240000;  // the whole run; a hung browser or server fails it

function parseArgs(argv) {
  const opts = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || argv[i + 1] === undefined) throw new Error('bad argument ' + argv[i]);
    opts[argv[i].slice(2)] = path.resolve(argv[i + 1]);
  }
  for (const need of ['site', 'native', 'repo', 'out']) {
    if (!opts[need]) throw new Error('missing --' + need);
  }
  return opts;
}

function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch {}
    }
  }
  return null;
}

// ---- the command-line program ----

const shellWord = (w) => "'" + w.replace(/'/g, "'\\''") + "'";

// Runs the native program as a user would at a terminal, in a folder that holds
// the inputs (links to them) and kirolane.cfg when one is given:
// `kirolane [options] input output` for one input, `kirolane [options] -o output
// input...` for several (an array). script(1) gives it
// the terminal (line ends left as the program writes them), so that its console
// text comes in the order a user sees it. The output is named `outName`, or the
// input's name with the format's extension. Returns its status, that text and the
// output's bytes (null when it made none).
function runNative(native, args, input, cfgPath, outName) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kirolane-web-'));
  try {
    if (cfgPath) fs.copyFileSync(cfgPath, path.join(dir, 'kirolane.cfg'));
    // The inputs in the current folder under their own names, as the page gives them.
    const names = (Array.isArray(input) ? input : [input]).map((p) => {
      const base = path.basename(p);
      fs.symlinkSync(path.resolve(p), path.join(dir, base));
      return base.startsWith('-') ? './' + base : base;
    });
    const format = (args.find((a) => a.startsWith('--format=')) || '--format=csv').slice(9);
    const out = path.join(dir, outName || path.basename(names[0]).replace(/\.[^.]*$/, '') + '.' + format);
    const files = names.length > 1 ? ['-o', path.basename(out), ...names] : [names[0], path.basename(out)];
    const env = {...process.env, SHELL: '/bin/sh'};
    delete env.KIROLANE;
    // The page's console is a box of text, no terminal: it shows the progress as
    // the numbers, which on a terminal the option form gives with --progress=numbers
    // (the classic form always does).
    const words = args.some((a) => a.length > 1 && a.startsWith('-')) || names.length > 1
        ? ['--progress=numbers', ...args] : args;
    const command = 'stty -onlcr; exec ' + [native, ...words, ...files].map(shellWord).join(' ');
    const r = spawnSync('script', ['-q', '-e', '-c', command, '/dev/null'],
                        {cwd: dir, env, stdio: ['ignore', 'pipe', 'pipe'], timeout: 60000});
    if (r.error) throw new Error('script(1) (util-linux) could not run the program: ' + r.error);
    const output = fs.existsSync(out) ? fs.readFileSync(out) : null;
    return {status: r.status, console: r.stdout, output};
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

// ---- the static server ----

function startServer(site) {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1'],
                         {cwd: site, stdio: ['ignore', 'pipe', 'pipe']});
    let seen = '';
    const timer = setTimeout(() => reject(new Error('http.server did not start: ' + seen)), 15000);
    server.stdout.on('data', (chunk) => {
      seen += chunk;
      const m = /port (\d+)/.exec(seen);
      if (m) {
        clearTimeout(timer);
        resolve({server, url: `http://127.0.0.1:${m[1]}/`});
      }
    });
    server.stderr.on('data', () => {});  // request log
    server.on('exit', (code) => reject(new Error('http.server ended with ' + code)));
  });
}

// ---- checks ----

let failures = 0;
let skips = 0;
const failed = [];  // repeated at the end, where a log cut in its middle still shows them
function check(ok, what, detail) {
  if (ok) {
    console.log('ok   ' + what);
  } else {
    ++failures;
    const line = 'FAIL ' + what + (detail ? '\n     ' + detail : '');
    failed.push(line);
    console.log(line);
  }
}
function skip(what, why) {
  // CI runs beside the samples: there, their absence is a fault, not a skip.
  if (process.env.CI === 'true') {
    check(false, what, why + ' (CI=true)');
    return;
  }
  ++skips;
  console.log('SKIP ' + what + ': ' + why);
}
function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}
function sameBytes(what, got, want) {
  const at = got && want ? firstDifference(got, want) : 0;
  check(got && want && at < 0, what,
        got && want ? `first difference at byte ${at} (page ${got.length} bytes, command line ${want.length})`
                    : `page output ${got ? got.length : 'none'}, command line ${want ? want.length : 'none'}`);
}
// The console as the page shows the program's: line ends as LF, and the progress
// line's counts ("Working ... 5 10 15") down to the last one ("Working ... 15").
const asDisplayed = (bytes) => Buffer.from(bytes).toString('utf8').replace(/\r\n/g, '\n').split('\n')
    .map((line) => {
      const words = line.trimEnd().split(' ');
      return line.startsWith('Working ... ') && words.length > 3 && /^\d+$/.test(words[words.length - 1])
          ? 'Working ... ' + words[words.length - 1] : line;
    }).join('\n');

// ---- driving the page ----

// What the page shows: its state, the status line, the console, Save.
async function pageState(page) {
  return page.evaluate(() => {
    const b = document.body.dataset;
    return {state: b.state, status: b.status, outcome: b.outcome, runs: Number(b.runs || 0),
            statusText: document.getElementById('status').textContent,
            console: document.getElementById('console').textContent,
            saveDisabled: document.getElementById('save').disabled,
            saveText: document.getElementById('save').textContent,
            progress: document.getElementById('progress').value,
            note: document.getElementById('note').hidden ? null : document.getElementById('note').textContent,
            previewNames: document.getElementById('preview-names').textContent,
            namesOnly: !!document.querySelector('#preview thead.names-only'),
            saveWarned: document.getElementById('save').getAttribute('aria-describedby') === 'status',
            previewRows: document.getElementById('preview').rows.length,
            command: document.getElementById('command').textContent,
            focus: document.activeElement ? document.activeElement.id || document.activeElement.tagName : null};
  });
}

// Makes the page's choices.
async function choose(page, {input, table = 'auto', config = null, header = false, keepQuotes = false,
                             encoding = 'utf-8', unique = false, format = 'csv', bom = false}) {
  await page.setInputFiles('#file', input);
  await page.selectOption('#table', table);
  if (config) await page.setInputFiles('#config', config);
  await page.setChecked('#keep-quotes', keepQuotes);
  await page.selectOption('#encoding', encoding);
  await page.setChecked('#unique', unique);
  await page.selectOption('#format', 'csv');  // header and byte-order mark can be set
  await page.setChecked('#header', header);
  await page.setChecked('#bom', bom);
  await page.selectOption('#format', format);
}

// Waits for the end of the run started after `runs` runs: done, failed or
// cancelled, and the preview in its final form.
async function runEnd(page, runs) {
  await page.waitForFunction((before) => Number(document.body.dataset.runs) > before &&
                                         ['done', 'failed', 'cancelled'].includes(document.body.dataset.state) &&
                                         document.body.dataset.preview !== 'pending',
                             runs, {timeout: 120000});
  return pageState(page);
}

// Makes the page's choices and translates `input`; waits for the end of the run.
async function translate(page, choice) {
  await choose(page, choice);
  const runs = (await pageState(page)).runs;
  await page.click('#translate');
  return runEnd(page, runs);
}

async function saved(page, outDir) {
  if (await page.isDisabled('#save')) return {name: null, bytes: null};
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
  const file = path.join(outDir, download.suggestedFilename());
  await download.saveAs(file);
  return {name: download.suggestedFilename(), bytes: fs.readFileSync(file)};
}

async function previewTable(page) {
  return page.evaluate(() => {
    const t = document.getElementById('preview');
    const cells = (row) => Array.from(row.cells, (c) => c.dataset.value !== undefined ? c.dataset.value : c.textContent);
    const shown = (row) => Array.from(row.cells, (c) => c.textContent);
    return {columns: t.tHead ? shown(t.tHead.rows[0]) : [],
            rows: t.tBodies.length ? Array.from(t.tBodies[0].rows, cells) : [],
            shown: t.tBodies.length ? Array.from(t.tBodies[0].rows, shown) : []};
  });
}

// Whether an output holds a reference: more than the header row, when there is one.
function holdsRows(bytes, header) {
  if (!bytes) return false;
  const bom = bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0;
  if (!header) return bytes.length > bom;
  const lf = bytes.indexOf(10, bom);
  return lf >= 0 && lf + 1 < bytes.length;
}

// The outcome the status line must name for what the command line did.
function expectedOutcome(status, rows) {
  if (rows) return status === 0 ? 'success' : 'stopped';
  // 70: an input with bytes but no reference.
  return status === 0 || status === 40 || status === 70 ? 'nothing' : 'fatal';
}

// One translation through the page and through the command line, compared:
// status, console text, the status line's verdict, and the saved bytes (Save is
// offered exactly when the output holds a reference). Returns null (after a
// failed check) when the command line refuses these options.
async function compareRun(page, ctx, name, choice, {args, cfgPath, outName, refused = false}) {
  await choose(page, choice);
  const several = Array.isArray(choice.input) && choice.input.length > 1;
  const bases = (Array.isArray(choice.input) ? choice.input : [choice.input]).map((p) => path.basename(p));
  const out = outName || bases[0].replace(/\.[^.]*$/, '') + '.' + (choice.format || 'csv');
  const command = ['kirolane', ...args, ...(several ? ['-o', out, ...bases] : [bases[0], out])].join(' ');
  const shown = await page.textContent('#command');
  check(shown.startsWith(command), `${name}: the page runs ${command}`, `it shows ${shown}`);
  const want = runNative(ctx.native, args, choice.input, cfgPath, out);
  const classic = args.length === 0 && !several;
  // Every option the page offers is one the command line takes: a refusal is a
  // failure, but for the inputs a case means to be refused.
  if (!classic && !refused && want.status !== 0 && want.output === null) {
    check(false, `${name}: the command line takes ${args.join(' ')}`,
          `status ${want.status}: ` + asDisplayed(want.console).split('\n').map((l) => l.trim()).filter(Boolean).slice(0, 2).join(' / '));
    return null;
  }
  const got = await translate(page, choice);
  check(got.state === 'done', `${name}: the run ends`, `state ${got.state}: ${got.statusText}\nconsole:\n${got.console}`);
  check(got.status === String(want.status), `${name}: exit status ${want.status}`, `page ${got.status}`);
  const wantConsole = asDisplayed(want.console);
  check(got.console === wantConsole, `${name}: console text as the command line words it`,
        `page:\n${got.console}\ncommand line:\n${wantConsole}`);
  const rows = holdsRows(want.output, args.includes('-H'));
  const outcome = want.status === 130 ? 'refused' : expectedOutcome(want.status, rows);
  check(got.outcome === outcome, `${name}: the status line says ${outcome}`, `${got.outcome}: ${got.statusText}`);
  const refs = /References translated: (\d+)/.exec(wantConsole);
  if (outcome === 'success' && refs) {
    const n = Number(refs[1]);
    check(got.statusText.includes(`Translated: ${n.toLocaleString('en')} reference`),
          `${name}: the status line counts ${n} references`, got.statusText);
  }
  if (outcome === 'stopped' || outcome === 'fatal') {
    const says = want.status === 40 ? 'Stopped early (status 40)' : `Fatal error (status ${want.status})`;
    check(got.statusText.includes(says), `${name}: the status line says "${says}"`, got.statusText);
    // The reason, in words: not the console's bare "Fatal Error." heading.
    check(!/Fatal Error\./.test(got.statusText) && /\): \w/.test(got.statusText),
          `${name}: the status line gives the reason`, got.statusText);
  }
  if (outcome === 'success') {
    const label = 'Save ' + {csv: 'CSV', tsv: 'TSV', jsonl: 'JSON Lines', ris: 'RIS'}[choice.format || 'csv'];
    check(got.statusText.endsWith(label + ' saves it.') && got.saveText === label,
          `${name}: the status line names the button "${label}"`, `${got.statusText} / button ${got.saveText}`);
  }
  check(got.saveDisabled === !rows, `${name}: Save ${rows ? 'offered' : 'not offered'}`,
        `Save ${got.saveDisabled ? 'disabled' : 'enabled'}; command line output ${want.output ? want.output.length : 'none'} bytes`);
  check(got.saveWarned === (rows && outcome !== 'success'),
        `${name}: Save ${rows && outcome !== 'success' ? 'points to the warning' : 'carries no warning'}`);
  // Translate was clicked and disabled itself: the focus went on to Cancel, and
  // at the end to Save when there is something to save.
  check(got.focus === (rows ? 'save' : 'translate'), `${name}: the focus is on ${rows ? 'Save' : 'Translate'}`,
        `focus on ${got.focus}`);
  const file = await saved(page, ctx.downloads);
  if (rows) sameBytes(`${name}: saved file byte-identical to the command line's`, file.bytes, want.output);
  return {got, want, file};
}

// The CSV records of the command line's output, parsed independently of the page.
function csvRecords(bytes, max, encoding = 'utf8') {
  const text = bytes.toString(encoding);
  const records = [];
  const re = /"((?:[^"]|"")*)"(,|\r\n|$)/gy;
  let fields = [];
  let m;
  while (records.length < max && (m = re.exec(text)) !== null && m[0] !== '') {
    fields.push(m[1].replace(/""/g, '"'));
    if (m[2] !== ',') {
      records.push(fields);
      fields = [];
    }
  }
  return records;
}

// The TSV records of the command line's output: tabs between values, LF line
// ends, \t \r \n \\ escapes; a byte-order mark at the start is no part of them.
function tsvRecords(bytes, max, encoding = 'utf8') {
  let text = bytes.toString(encoding);
  if (text.startsWith('\ufeff')) text = text.slice(1);
  const esc = {t: '\t', r: '\r', n: '\n', '\\': '\\'};
  return text.split('\n').filter((l, i, all) => i < all.length - 1 || l !== '').slice(0, max)
             .map((l) => l.split('\t').map((v) => v.replace(/\\([trn\\])/g, (_, c) => esc[c])));
}

// The JSON Lines objects of the command line's output, as rows of the preview's
// cells (a list's items joined by "; ", a list within a list by " | ") under the
// first object's keys.
function jsonRows(bytes, max) {
  const objects = bytes.toString('utf8').split('\n').filter((l) => l !== '').slice(0, max).map((l) => JSON.parse(l));
  const keys = objects.length ? Object.keys(objects[0]) : [];
  const cell = (v) => (Array.isArray(v) ? v.map((x) => (Array.isArray(x) ? x.join(' | ') : String(x))).join('; ') : String(v));
  return {keys, rows: objects.map((o) => keys.map((k) => cell(o[k])))};
}

// The first `max` records of a RIS output as rows: its tags, in the order first
// met, name the columns, a tag's lines in one record joined by "; ".
function risRows(bytes, max) {
  const records = bytes.toString('utf8').split('ER  - \r\n').filter((r) => r.trim() !== '').slice(0, max)
      .map((r) => r.split('\r\n').filter((l) => l !== '').map((l) => [l.slice(0, 2), l.slice(6)]));
  const keys = [];
  for (const record of records) for (const [tag] of record) if (!keys.includes(tag)) keys.push(tag);
  const rows = records.map((record) => keys.map((k) => record.filter(([tag]) => tag === k).map(([, v]) => v).join('; ')));
  return {keys, rows};
}

// Drops `files` ({name, text}) on the element `selector` as a user's drag does:
// returns whether the page cancelled the dragover and the drop (which keeps the
// browser from opening the file in the page's place) and what it then chose.
async function dropOn(page, selector, files) {
  return page.evaluate(({selector, files}) => {
    const dt = new DataTransfer();
    for (const f of files) dt.items.add(new File([f.text], f.name, {type: 'text/plain'}));
    const target = document.querySelector(selector);
    const over = new DragEvent('dragover', {dataTransfer: dt, bubbles: true, cancelable: true});
    const drop = new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true});
    const overTaken = !target.dispatchEvent(over);
    const dropTaken = !target.dispatchEvent(drop);
    const chosen = document.getElementById('file').files;
    return {overTaken, dropTaken, count: chosen.length, name: chosen[0] && chosen[0].name,
            command: document.getElementById('command').textContent,
            status: document.getElementById('status').textContent,
            enabled: !document.getElementById('translate').disabled, url: location.href};
  }, {selector, files});
}

// Starts translating a large input and waits until the page shows it working.
async function startLong(page, input, choice = {}) {
  await choose(page, {input, ...choice});
  const runs = (await pageState(page)).runs;
  await page.click('#translate');
  await page.waitForFunction(() => document.body.dataset.state === 'working' &&
                                   document.getElementById('progress').value > 0, null, {timeout: 60000});
  // A second run is refused while one works: Translate is off, a click changes nothing.
  const refused = await page.evaluate(() => {
    const before = document.body.dataset.runs;
    document.getElementById('translate').click();
    return {disabled: document.getElementById('translate').disabled, same: document.body.dataset.runs === before};
  });
  check(refused.disabled && refused.same, 'while a run works, Translate is off and starts nothing', JSON.stringify(refused));
  return runs;
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const executablePath = findOnPath(['chromium', 'chromium-browser']);
  if (!executablePath) throw new Error('no chromium on PATH (Debian package chromium)');
  if (!fs.existsSync(opts.native)) throw new Error('no native kirolane at ' + opts.native);
  const work = path.join(opts.out, 'web-test');
  fs.rmSync(work, {recursive: true, force: true});
  const downloads = path.join(work, 'downloads');
  fs.mkdirSync(downloads, {recursive: true});
  const ctx = {native: opts.native, downloads};
  const fixtures = path.join(opts.repo, 'web', 'test', 'fixtures');
  const fixture = (name) => path.join(fixtures, name);
  const medline = path.join(opts.repo, 'examples', 'medline.txt');
  const joined = (name, ...parts) => {
    const p = path.join(work, name);
    fs.writeFileSync(p, Buffer.concat(parts.map((f) => fs.readFileSync(f))));
    return p;
  };

  const {server, url} = await startServer(opts.site);
  children.push(server);
  const browser = await chromium.launch({executablePath, headless: true, args: ['--no-sandbox']});
  try {
    const context = await browser.newContext({acceptDownloads: true, viewport: {width: 1280, height: 900}});
    // Nothing may be fetched from anywhere but the page's own server, and
    // nothing it asks for may be missing.
    const foreign = [];
    const missing = [];
    await context.route('**/*', (route) => {
      if (route.request().url().startsWith(url)) return route.continue();
      foreign.push(route.request().url());
      return route.abort();
    });
    const page = await context.newPage();
    const pageErrors = [];
    page.on('pageerror', (e) => pageErrors.push(String(e)));
    page.on('console', (m) => { if (m.type() === 'error') pageErrors.push(m.text()); });
    const icons = [];
    page.on('response', (r) => {
      if (r.status() >= 400) missing.push(`${r.status()} ${r.url()}`);
      if (/favicon/.test(r.url())) icons.push({status: r.status(), type: r.headers()['content-type']});
    });
    await page.goto(url + 'index.html');

    // Accessibility by axe-core: no serious or critical violation in the page's
    // states (the first look, after a run, after a fatal error, JSON Lines chosen,
    // a note shown, inputs refused).
    const axeSource = fs.readFileSync(path.join(opts.repo, 'web', 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
    const axeCheck = async (p, state) => {
      // Evaluated through the browser's debugging protocol, which the page's
      // Content-Security-Policy does not govern.
      if (!(await p.evaluate(() => typeof window.axe === 'object'))) await p.evaluate(axeSource);
      const found = await p.evaluate(async () => {
        const r = await window.axe.run(document, {resultTypes: ['violations']});
        return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
                           .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      });
      check(found.length === 0, `axe: no serious or critical violation (${state})`, found.join('\n'));
    };

    await axeCheck(page, 'the first look');


    // Every control has a name a screen reader speaks, the progress bar too, and
    // the status line is a polite live region.
    {
      const named = [
        ['button', 'Translate', 'translate'], ['button', 'Cancel', 'cancel'], ['button', 'Save CSV', 'save'],
        ['combobox', 'Table', 'table'], ['button', 'Configuration file (used as kirolane.cfg)', 'config'],
        ['button', 'Try it with a sample', 'sample'],
        ['checkbox', 'Header row of column names', 'header'],
        ['checkbox', 'Keep double quotes (written as "")', 'keep-quotes'],
        ['combobox', 'Input character set', 'encoding'],
        ['checkbox', 'Each reference ID once (leave out repeats)', 'unique'],
        ['combobox', 'Output format', 'format'],
        ['checkbox', 'Byte-order mark first (for Excel)', 'bom'],
        ['progressbar', 'Translation progress', 'progress'], ['status', null, 'status'],
      ];
      for (const [role, name, id] of named) {
        const found = page.getByRole(role, name ? {name, exact: true, includeHidden: false, disabled: undefined} : {});
        const ids = await found.evaluateAll((els) => els.map((e) => e.id));
        check(ids.includes(id), `accessibility: #${id} is a ${role}${name ? ` named "${name}"` : ''}`,
              `found ${JSON.stringify(ids)}`);
      }
      const input = await page.getByLabel('Input files (MEDLINE or PubMed downloads)', {exact: true})
                              .evaluateAll((els) => els.map((e) => e.id));
      check(input.includes('file'), 'accessibility: the input file picker is labelled', JSON.stringify(input));
      const config = await page.getByLabel('Configuration file (used as kirolane.cfg)', {exact: true})
                               .evaluateAll((els) => els.map((e) => e.id));
      check(config.includes('config'), 'accessibility: the configuration picker says it is used as kirolane.cfg',
            JSON.stringify(config));
      // It is needed with the table "Configuration file" only, and says so while it is off.
      const why = await page.evaluate(() => ({disabled: document.getElementById('config').disabled,
                                              why: document.getElementById('config-why').textContent}));
      check(why.disabled && why.why === '(for the table "Configuration file")',
            'accessibility: the configuration picker, off, says which table it is for', JSON.stringify(why));
      const live = await page.evaluate(() => document.getElementById('status').getAttribute('aria-live'));
      check(live === 'polite', 'accessibility: the status line is a polite live region', `aria-live ${live}`);
      const tree = await page.locator('main').ariaSnapshot();
      check(!/button "Choose File"/.test(tree) && !/- button\s*$/m.test(tree),
            'accessibility: no unnamed picker in the accessibility tree', tree);
    }

    // A file dropped on the drop zone, or anywhere else on the page, is the file
    // chosen; several go into one output, in order; the page never gives way to them.
    {
      const text = fs.readFileSync(medline, 'latin1');
      const inZone = await dropOn(page, '#drop', [{name: 'dropped.txt', text}]);
      check(inZone.dropTaken && inZone.name === 'dropped.txt' && inZone.enabled &&
            inZone.command === 'kirolane dropped.txt dropped.csv',
            'a file dropped on the drop zone is the one translated', JSON.stringify(inZone));
      const outside = await dropOn(page, '#title', [{name: 'first.txt', text}, {name: 'second.txt', text: 'x'}]);
      check(outside.overTaken && outside.dropTaken, 'a drop outside the drop zone is taken by the page (no navigation)',
            JSON.stringify(outside));
      check(outside.count === 2 && outside.name === 'first.txt' &&
            outside.command === 'kirolane -o first-merged.csv first.txt second.txt',
            'two files dropped: both are chosen, into one output, in order', JSON.stringify(outside));
      const onConsole = await dropOn(page, '#console', [{name: 'third.txt', text}]);
      check(onConsole.dropTaken && onConsole.name === 'third.txt' && onConsole.url === url + 'index.html',
            'a drop on the console is taken too, and the page stays', JSON.stringify(onConsole));
    }

    // examples/medline.txt, the table detected (the built-in MEDLINE table).
    {
      const r = await compareRun(page, ctx, 'medline.txt', {input: medline}, {args: []});
      check(r.file.name === 'medline.csv', 'medline.txt: saved as medline.csv', `saved as ${r.file.name}`);
      const want = csvRecords(r.want.output, 20);
      const shown = await previewTable(page);
      check(want.length > 0 && JSON.stringify(shown.rows[0]) === JSON.stringify(want[0]),
            'medline.txt: the preview\'s first row is the first reference',
            `preview ${JSON.stringify(shown.rows[0])}\nfile ${JSON.stringify(want[0])}`);
      check(shown.rows.length === Math.min(20, want.length), 'medline.txt: the preview shows the first 20 rows at most',
            `${shown.rows.length} rows`);
      check(shown.shown.every((row, i) => row.every((cell, k) => want[i][k].startsWith(cell.replace(/…$/, '')))),
            'medline.txt: each preview cell shows the start of its value');
      // The names the command line's header row gives.
      const headed = runNative(ctx.native, ['-H'], medline);
      const names = csvRecords(headed.output, 1)[0];
      check(JSON.stringify(shown.columns) === JSON.stringify(names),
            'medline.txt: the preview\'s columns are named as the header row names them',
            `preview ${JSON.stringify(shown.columns)}\nwanted ${JSON.stringify(names)}`);
    }

    // The same with each table and switch chosen, and the PubMed fixture, the
    // configuration file and inputs that give nothing or stop: as the command
    // line does with the same options.
    const pubmed = fixture('pubmed-3.txt');
    const cfg = path.join(opts.repo, 'examples', 'kirolane.cfg');
    const cases = [
      {name: 'medline.txt -t medline', choice: {input: medline, table: 'medline'}, args: ['-t', 'medline']},
      {name: 'medline.txt -H', choice: {input: medline, header: true}, args: ['-H']},
      {name: 'medline.txt --keep-quotes', choice: {input: medline, keepQuotes: true}, args: ['--keep-quotes']},
      {name: 'medline.txt -t medline -H --keep-quotes',
       choice: {input: medline, table: 'medline', header: true, keepQuotes: true}, args: ['-t', 'medline', '-H', '--keep-quotes']},
      {name: 'medline.txt with examples/kirolane.cfg', choice: {input: medline, table: 'config', config: cfg},
       args: [], cfgPath: cfg},
      {name: 'PubMed export, table detected', choice: {input: pubmed}, args: []},
      {name: 'PubMed export -t pubmed -H', choice: {input: pubmed, table: 'pubmed', header: true}, args: ['-t', 'pubmed', '-H']},
      // The MEDLINE table finds no reference in a PubMed export.
      {name: 'PubMed export -t medline (nothing translated, status 70)', choice: {input: pubmed, table: 'medline'},
       args: ['-t', 'medline'], want: {status: 70, rows: false}},
      {name: 'a binary file (nothing translated, status 40)', choice: {input: fixture('binary.bin')}, args: [],
       want: {status: 40, rows: false}},
      {name: 'an empty file (nothing translated)', choice: {input: joined('empty.txt')}, args: [],
       want: {status: 0, rows: false}},
      {name: 'references, then binary bytes (stopped early, status 40)',
       choice: {input: joined('medline-then-binary.txt', medline, fixture('binary.bin'))}, args: [],
       want: {status: 40, rows: true}},
      {name: 'a field too large (fatal, nothing translated)', choice: {input: fixture('long-field.txt')}, args: [],
       want: {status: 30, rows: false}},
      {name: 'a fatal error after 15 references',
       choice: {input: joined('medline-then-long-field.txt', medline, fixture('long-field.txt'))}, args: [],
       want: {status: 30, rows: true}, fatalOrder: true},
    ];
    for (const c of cases) {
      const r = await compareRun(page, ctx, c.name, c.choice, {args: c.args, cfgPath: c.cfgPath});
      if (!r) continue;
      if (c.want) {
        // The fixture shows what it is meant to show.
        check(r.want.status === c.want.status && holdsRows(r.want.output, c.args.includes('-H')) === c.want.rows,
              `${c.name}: the command line ends with status ${c.want.status}, ${c.want.rows ? 'with' : 'without'} rows`,
              `status ${r.want.status}, output ${r.want.output ? r.want.output.length : 'none'} bytes`);
      }
      if (c.fatalOrder) {
        check(/Working[^]*Fatal Error[^]*This sort of error/.test(r.got.console),
              `${c.name}: progress, error and advice in terminal order`, r.got.console);
      }
      if (c.choice.header && r.want.output) {
        const want = csvRecords(r.want.output, 2);
        const shown = await previewTable(page);
        check(JSON.stringify(shown.columns) === JSON.stringify(want[0]) &&
              JSON.stringify(shown.rows[0]) === JSON.stringify(want[1]),
              `${c.name}: the header row names the preview's columns`,
              `columns ${JSON.stringify(shown.columns)}\nheader ${JSON.stringify(want[0])}`);
      }
    }

    // The input's character set and --unique, as the command line has them.
    {
      const twice = joined('medline-twice.txt', medline, medline);
      const latin = fixture('latin1.txt');
      const optionCases = [
        {name: 'a Latin-1 download --encoding=latin1', choice: {input: latin, encoding: 'latin1'},
         args: ['--encoding=latin1'], letters: /TÄSTÖ O, Günther K/},
        {name: 'a Latin-1 download --encoding=cp437 -H', choice: {input: latin, encoding: 'cp437', header: true},
         args: ['-H', '--encoding=cp437'], letters: /T─ST╓ O, Gⁿnther K/},
        {name: 'a Latin-1 download --encoding=cp1252', choice: {input: latin, encoding: 'cp1252'}, args: ['--encoding=cp1252']},
        {name: 'a Latin-1 download --encoding=cp850', choice: {input: latin, encoding: 'cp850'}, args: ['--encoding=cp850']},
        {name: 'medline.txt twice --unique', choice: {input: twice, unique: true}, args: ['--unique'], once: true},
        {name: 'medline.txt twice --unique -t medline -H',
         choice: {input: twice, unique: true, table: 'medline', header: true}, args: ['-t', 'medline', '-H', '--unique'], once: true},
      ];
      for (const c of optionCases) {
        const r = await compareRun(page, ctx, c.name, c.choice, {args: c.args});
        if (!r || !r.want.output) continue;
        const want = csvRecords(r.want.output, 30);
        const shown = await previewTable(page);
        const body = c.choice.header ? want.slice(1) : want;
        check(JSON.stringify(shown.rows) === JSON.stringify(body.slice(0, 20)),
              `${c.name}: the preview shows the output's rows, decoded as UTF-8`,
              `preview ${JSON.stringify(shown.rows[0])}\nfile ${JSON.stringify(body[0])}`);
        if (c.letters) check(c.letters.test(shown.rows[0][1]), `${c.name}: the letters of that character set`, shown.rows[0][1]);
        if (c.once) {
          const once = runNative(ctx.native, c.args.filter((a) => a !== '--unique'), medline);
          check(r.want.output.equals(once.output), `${c.name}: each reference once, as in medline.txt alone`);
        }
      }
    }

    // The output formats and the byte-order mark, as the command line writes
    // them; the save name and the preview follow the format.
    {
      const latin = fixture('latin1.txt');
      const formatCases = [
        {name: 'medline.txt --format=tsv', choice: {input: medline, format: 'tsv'}, args: ['--format=tsv']},
        {name: 'PubMed export -H --format=tsv --bom', choice: {input: pubmed, header: true, format: 'tsv', bom: true},
         args: ['-H', '--format=tsv', '--bom']},
        {name: 'a Latin-1 download --format=tsv', choice: {input: latin, format: 'tsv'}, args: ['--format=tsv'],
         encoding: 'latin1'},
        {name: 'medline.txt --format=jsonl', choice: {input: medline, format: 'jsonl'}, args: ['--format=jsonl']},
        // Header row and byte-order mark ticked: JSON Lines has neither.
        {name: 'PubMed export --format=jsonl (Header and BOM ticked)',
         choice: {input: pubmed, header: true, bom: true, format: 'jsonl'}, args: ['--format=jsonl']},
        {name: 'PubMed export --format=ris (Header and BOM ticked)',
         choice: {input: pubmed, header: true, bom: true, format: 'ris'}, args: ['--format=ris']},
        {name: 'medline.txt --format=ris', choice: {input: medline, format: 'ris'}, args: ['--format=ris']},
        {name: 'PubMed export -H --bom', choice: {input: pubmed, header: true, bom: true}, args: ['-H', '--bom']},
        {name: 'an empty file --bom (nothing translated)', choice: {input: path.join(work, 'empty.txt'), bom: true},
         args: ['--bom'], nothing: true},
        {name: 'a binary file --bom (status 70, nothing translated)', choice: {input: fixture('binary.bin'), bom: true},
         args: ['--bom'], nothing: true},
      ];
      for (const c of formatCases) {
        const r = await compareRun(page, ctx, c.name, c.choice, {args: c.args});
        if (!r) continue;
        if (c.nothing) {
          check(r.got.outcome === 'nothing' && r.want.output && r.want.output.length > 0,
                `${c.name}: a byte-order mark alone is nothing to save`, `${r.got.outcome}, ${r.want.output && r.want.output.length} bytes`);
          continue;
        }
        const format = c.choice.format || 'csv';
        check(r.file.name === path.basename(c.choice.input).replace(/\.[^.]*$/, '') + '.' + format,
              `${c.name}: saved as .${format}`, r.file.name);
        const shown = await previewTable(page);
        let want;
        if (format === 'ris') {
          const j = risRows(r.want.output, 20);
          want = j.rows;
          check(JSON.stringify(shown.columns) === JSON.stringify(j.keys), `${c.name}: the preview's columns are the tags`,
                `${JSON.stringify(shown.columns)} / ${JSON.stringify(j.keys)}`);
        } else if (format === 'jsonl') {
          const j = jsonRows(r.want.output, 20);
          want = j.rows;
          check(JSON.stringify(shown.columns) === JSON.stringify(j.keys), `${c.name}: the preview's columns are the keys`,
                `${JSON.stringify(shown.columns)} / ${JSON.stringify(j.keys)}`);
        } else {
          const all = format === 'tsv' ? tsvRecords(r.want.output, 21, c.encoding) : csvRecords(r.want.output.subarray(3), 21);
          want = c.choice.header ? all.slice(1) : all;
          if (c.choice.header) {
            check(JSON.stringify(shown.columns) === JSON.stringify(all[0]), `${c.name}: the header row names the columns`,
                  `${JSON.stringify(shown.columns)} / ${JSON.stringify(all[0])}`);
          }
        }
        check(want.length > 0 && JSON.stringify(shown.rows) === JSON.stringify(want.slice(0, 20)),
              `${c.name}: the preview shows the output's rows`,
              `preview ${JSON.stringify(shown.rows[0])}\nfile ${JSON.stringify(want[0])}`);
      }
      const off = await page.evaluate(() => {
        document.getElementById('format').value = 'jsonl';
        document.getElementById('format').dispatchEvent(new Event('change'));
        const r = {header: document.getElementById('header').disabled, bom: document.getElementById('bom').disabled,
                   save: document.getElementById('save').textContent};
        document.getElementById('format').value = 'csv';
        document.getElementById('format').dispatchEvent(new Event('change'));
        return {...r, saveCsv: document.getElementById('save').textContent};
      });
      check(off.header && off.bom && off.save === 'Save JSON Lines' && off.saveCsv === 'Save CSV',
            'JSON Lines: Header and byte-order mark are off, Save names the format', JSON.stringify(off));
    }

    // A download in Latin-1: the preview shows its letters (the saved bytes are
    // the command line's, checked by compareRun).
    {
      const r = await compareRun(page, ctx, 'a Latin-1 download', {input: fixture('latin1.txt')}, {args: []});
      const want = csvRecords(r.want.output, 2, 'latin1');
      const shown = await previewTable(page);
      check(want.length === 2 && /TÄSTÖ O, Günther K/.test(want[0][1]) &&
            JSON.stringify(shown.rows) === JSON.stringify(want),
            'Latin-1: the preview decodes the output as Latin-1', `preview ${JSON.stringify(shown.rows)}`);
    }

    // An input whose name is the one the output would take (an export saved as
    // .csv, .tsv, .jsonl): the output gets another name, and the bytes the command
    // line writes to it.
    {
      for (const format of ['csv', 'tsv', 'jsonl']) {
        const input = path.join(work, 'export.' + format);
        fs.copyFileSync(fixture('pubmed-3.txt'), input);
        const args = format === 'csv' ? ['-H'] : ['-H', '--format=' + format];
        const header = format !== 'jsonl';
        const r = await compareRun(page, ctx, `an export named export.${format}, as ${format}`,
                                   {input, header, format}, {args: header ? args : ['--format=jsonl'],
                                                             outName: 'export-kirolane.' + format});
        check(r && r.got.outcome === 'success' && r.file.name === 'export-kirolane.' + format,
              `export.${format}: translated, saved as export-kirolane.${format}`, r && `${r.got.statusText} / ${r.file.name}`);
      }
    }

    // PubMed XML and gzip data, plain or in several members, tagged text or XML:
    // the command line's bytes, console and status. A stream cut short or
    // corrupt is the command line's fatal error, at the same byte, after the
    // same rows.
    {
      const xml = path.join(opts.repo, 'tests', 'data', 'xml', 'paired_article.xml');
      const made = (name, bytes) => {
        const p = path.join(work, name);
        fs.writeFileSync(p, bytes);
        return p;
      };
      const xmlBytes = fs.readFileSync(xml);
      const xmlGz = zlib.gzipSync(xmlBytes);
      const tagged = fs.readFileSync(pubmed);
      const half = tagged.indexOf('\nPMID-', tagged.length >> 1) + 1;
      const members = Buffer.concat([zlib.gzipSync(tagged.subarray(0, half)), zlib.gzipSync(tagged.subarray(half))]);
      const taggedGz = zlib.gzipSync(tagged);
      // The trailer's length of the data, wrong. (Where a corrupt stream is
      // found broken is the inflate's own: a wrong CRC-32 is found 4 bytes
      // earlier by zlib, which the page uses, than by ISA-L; a wrong length, and
      // data cut short, at the end by both.)
      const badLength = Buffer.from(taggedGz);
      badLength[badLength.length - 1] ^= 0x01;
      const cases = [
        {name: 'PubMed XML', input: xml, args: []},
        {name: 'PubMed XML -H', input: xml, args: ['-H'], header: true},
        {name: 'PubMed XML gzipped', input: made('paired_article.xml.gz', xmlGz), args: []},
        {name: 'PubMed XML gzipped -H', input: made('paired_article.xml.gz', xmlGz), args: ['-H'], header: true},
        {name: 'a PubMed export gzipped in two members', input: made('pubmed-3.txt.gz', members), args: []},
        {name: 'gzip data cut short', input: made('cut.txt.gz', taggedGz.subarray(0, taggedGz.length - 20)), args: []},
        {name: 'gzip data with a wrong length', input: made('length.txt.gz', badLength), args: []},
        {name: 'PubMed XML cut short after a record',
         input: made('cut.xml', xmlBytes.subarray(0, xmlBytes.indexOf('</PubmedArticle>') + 40)), args: []},
        {name: 'gzip data holding neither text nor XML', input: made('zeros.gz', zlib.gzipSync(Buffer.alloc(5000))),
         args: []},
      ];
      for (const c of cases) {
        const r = await compareRun(page, ctx, c.name, {input: c.input, header: c.header}, {args: c.args});
        // Each case holds what it means to: rows from the XML, or the broken
        // stream's error (the comparison alone would pass a page and a command
        // line that both read nothing).
        const console_ = r ? asDisplayed(r.want.console) : '';
        if (/^gzip data (cut short|with a wrong length)/.test(c.name)) {
          check(r && /gzip data corrupt or cut short at byte \d+/.test(console_) && r.want.status === 40,
                `${c.name}: the command line reports the broken stream`, console_);
          check(r && /^Stopped early \(status 40\): gzip data corrupt or cut short at byte \d+\./.test(r.got.statusText),
                `${c.name}: the status line says the gzip data are broken`, r && r.got.statusText);
        } else if (/XML cut short/.test(c.name)) {
          check(r && /ill-formed XML/.test(console_) && r.want.status === 40 && holdsRows(r.want.output, false),
                `${c.name}: the command line reports it after the record before`, console_);
          check(r && /^Stopped early \(status 40\): ill-formed XML/.test(r.got.statusText),
                `${c.name}: the status line says the XML is ill-formed`, r && r.got.statusText);
        } else if (/neither/.test(c.name)) {
          check(r && /A gzip input holds neither tagged text nor PubMed XML\./.test(console_),
                `${c.name}: the command line says so`, console_);
        } else {
          check(r && r.want.status === 0 && holdsRows(r.want.output, c.header),
                `${c.name}: the command line translates it`, console_);
        }
      }
      // The gzipped XML gives the plain XML's rows.
      sameBytes('PubMed XML: gzipped, the same rows as plain',
                runNative(ctx.native, [], made('paired_article.xml.gz', xmlGz)).output, runNative(ctx.native, [], xml).output);
    }

    // Several files into one output, as -o does; inputs that need different
    // tables are refused, as -o refuses them; two inputs of one name cannot both
    // lie in the program's folder.
    const sample = path.join(opts.site, 'pubmed-sample.txt');
    {
      const r = await compareRun(page, ctx, 'two PubMed exports -H into one output',
                                 {input: [pubmed, sample], header: true}, {args: ['-H'], outName: 'pubmed-3-merged.csv'});
      const one = runNative(ctx.native, ['-H'], pubmed).output;
      const other = runNative(ctx.native, ['-H'], sample).output;
      const lf = other ? other.indexOf(10) : -1;
      check(r && one && other && r.file.bytes &&
            r.file.bytes.equals(Buffer.concat([one, other.subarray(lf + 1)])),
            'two PubMed exports: the first\'s rows, then the second\'s, under one header row',
            r && r.file.bytes ? `${r.file.bytes.length} bytes` : 'nothing saved');
      const drop = await page.evaluate(() => document.getElementById('drop-text').textContent);
      check(/^2 files into one output, in this order: pubmed-3\.txt, pubmed-sample\.txt /.test(drop),
            'two inputs: the drop zone names them in their order', drop);

      const mixed = await compareRun(page, ctx, 'a PubMed export and an old download into one output (refused)',
                                     {input: [pubmed, medline]}, {args: [], outName: 'pubmed-3-merged.csv', refused: true});
      check(mixed && mixed.want.status === 130 && mixed.got.outcome === 'refused' &&
            /^Not translated \(status 130\): the inputs need different tables \(pubmed: 'pubmed-3\.txt'; medline: 'medline\.txt'\)/
              .test(mixed.got.statusText) && mixed.got.saveDisabled,
            'mixed tables: refused as the command line refuses them, the reason on the status line',
            mixed && `${mixed.want.status}: ${mixed.got.statusText}`);
      await axeCheck(page, 'inputs refused');

      const elsewhere = path.join(work, 'elsewhere');
      fs.mkdirSync(elsewhere, {recursive: true});
      fs.copyFileSync(pubmed, path.join(elsewhere, 'pubmed-3.txt'));
      await choose(page, {input: [pubmed, path.join(elsewhere, 'pubmed-3.txt')]});
      await page.click('#translate');
      const twice = await pageState(page);
      check(twice.outcome === 'failed' && /^Two of the files chosen are named pubmed-3\.txt/.test(twice.statusText) &&
            twice.saveDisabled, 'two inputs of one name: a plain message', JSON.stringify(twice).slice(0, 300));
    }

    // The status line says why a run stopped early or ended in a fatal error, in
    // plain words; the console and the preview take the keyboard's focus and
    // scroll from it.
    {
      const stopped = await compareRun(page, ctx, 'stopped early: the reason', {input: path.join(work, 'medline-then-binary.txt')},
                                       {args: []});
      check(stopped && /^Stopped early \(status 40\): an odd line \(a zero byte, or a line far too long\)/.test(stopped.got.statusText),
            'stopped early: the status line gives the notice that stopped it', stopped && stopped.got.statusText);
      for (const [what, args, header] of [['the classic form', [], false], ['-H', ['-H'], true]]) {
        const r = await compareRun(page, ctx, `a fatal error, ${what}: the reason`, {input: fixture('long-field.txt'), header},
                                   {args});
        check(r && /^Fatal error \(status 30\): a field .*grew too large \(9999 characters\)/.test(r.got.statusText),
              `a fatal error, ${what}: the status line says a field grew too large`, r && r.got.statusText);
      }
      await axeCheck(page, 'after a fatal error');

      await compareRun(page, ctx, 'preview for the keyboard: PubMed export', {input: pubmed}, {args: []});
      const order = [];
      await page.focus('#save');
      for (let n = 0; n < 40 && !order.includes('preview-box'); ++n) {
        await page.keyboard.press('Tab');
        order.push(await page.evaluate(() => document.activeElement && document.activeElement.id));
      }
      check(order.includes('console') && order.includes('preview-box') &&
            order.indexOf('console') < order.indexOf('preview-box'),
            'the console and the preview take the focus from the keyboard, in that order', JSON.stringify(order));
      // The preview's 22 columns are wider than its box: the arrow key scrolls it.
      await page.focus('#preview-box');
      await page.keyboard.press('ArrowRight');
      const moved = await page.waitForFunction(() => document.getElementById('preview-box').scrollLeft > 0, null,
                                               {timeout: 10000}).then(() => true, () => false);
      check(moved, 'the preview scrolls from the keyboard');
      await axeCheck(page, 'after a run');
    }

    // The preview says whether the names above its rows are in the file.
    {
      await compareRun(page, ctx, 'names apart: PubMed export, no header row', {input: pubmed}, {args: []});
      const off = await pageState(page);
      const offTable = await previewTable(page);
      check(off.namesOnly && /no header row: the names above the rows are shown here only, not saved/.test(off.previewNames) &&
            offTable.columns[0] === 'pmid',
            'no header row: the names are marked as the page\'s own, not the file\'s', JSON.stringify(off).slice(0, 400));
      await compareRun(page, ctx, 'names apart: PubMed export -H', {input: pubmed, header: true}, {args: ['-H']});
      const on = await pageState(page);
      check(!on.namesOnly && /first line of the file is its header row/.test(on.previewNames),
            'a header row: the names are the file\'s first line', JSON.stringify(on).slice(0, 400));
    }

    // An output whose bytes are not UTF-8 (an old download, no input character
    // set chosen): the page says so, with the byte-order mark above all, and
    // points at the character-set choice.
    {
      const latin = fixture('latin1.txt');
      const cases = [
        {name: 'Latin-1 --bom', choice: {input: latin, bom: true}, args: ['--bom'], note: /^The output starts with a UTF-8 byte-order mark, but its bytes are not UTF-8/},
        {name: 'Latin-1', choice: {input: latin}, args: [], note: /^The output is not UTF-8/},
        {name: 'Latin-1 --encoding=latin1 --bom', choice: {input: latin, bom: true, encoding: 'latin1'},
         args: ['--encoding=latin1', '--bom'], note: null},
        {name: 'medline.txt --bom', choice: {input: medline, bom: true}, args: ['--bom'], note: null},
      ];
      for (const c of cases) {
        const r = await compareRun(page, ctx, `character set note: ${c.name}`, c.choice, {args: c.args});
        const got = r && r.got.note;
        check(c.note ? c.note.test(got || '') && /input character set/.test(got) : got === null,
              `character set note: ${c.name}: ${c.note ? 'the page says the output is not UTF-8' : 'no note'}`, got);
        if (c.note && got) {
          // The mark is no part of the first value, in the preview as in the file.
          const shown = await previewTable(page);
          const want = csvRecords(r.want.output.subarray(c.choice.bom ? 3 : 0), 1, 'latin1')[0];
          check(JSON.stringify(shown.rows[0]) === JSON.stringify(want),
                `character set note: ${c.name}: the preview's first row is the file's, as Latin-1`,
                `${JSON.stringify(shown.rows[0])}\n${JSON.stringify(want)}`);
          if (c === cases[0]) await axeCheck(page, 'the character-set note shown');
          await page.click('#note-go');
          const focus = await page.evaluate(() => document.activeElement.id);
          check(focus === 'encoding', `character set note: ${c.name}: its button goes to the input character set`, focus);
        }
      }
    }

    // What the boxes that change nothing, or are off, say.
    {
      await choose(page, {input: pubmed, format: 'jsonl'});
      const jsonl = await page.evaluate(() => ({hidden: document.getElementById('jsonl-why').hidden,
                                                text: document.getElementById('jsonl-why').textContent,
                                                header: document.getElementById('header').getAttribute('aria-describedby')}));
      check(!jsonl.hidden && /JSON Lines and RIS have no header row/.test(jsonl.text) && /\bjsonl-why\b/.test(jsonl.header),
            'JSON Lines: why header and byte-order mark are off is shown, and describes them', JSON.stringify(jsonl));
      await axeCheck(page, 'JSON Lines chosen');
      await page.selectOption('#format', 'csv');
      check(await page.isHidden('#jsonl-why'), 'CSV: the JSON Lines reason is gone');
      // The PubMed table doubles a value's quotes with or without --keep-quotes:
      // the page says the box changes nothing for it.
      const plain = runNative(ctx.native, ['-t', 'pubmed'], pubmed).output;
      const kept = runNative(ctx.native, ['-t', 'pubmed', '--keep-quotes'], pubmed).output;
      check(plain && kept && plain.equals(kept) && plain.includes('""reactive gliosis""'),
            'the PubMed table writes a value\'s quotes doubled, with --keep-quotes or without');
      await page.selectOption('#table', 'pubmed');
      const pub = await page.isVisible('#quotes-why');
      await page.selectOption('#table', 'medline');
      const med = await page.isVisible('#quotes-why');
      check(pub && !med, 'Keep double quotes: the page says it changes nothing under the PubMed table only',
            `pubmed ${pub}, medline ${med}`);
      await page.selectOption('#table', 'auto');
    }

    // The real exports, when they are there.
    {
      const corpus = path.join(opts.repo, '..', 'shared', 'corpus', 'pubmed_2025_export_imrafaela.txt');
      if (fs.existsSync(corpus)) {
        const r = await compareRun(page, ctx, 'corpus PubMed export, table detected', {input: corpus}, {args: []});
        const shown = await previewTable(page);
        const want = csvRecords(r.want.output, 1);
        check(want.length > 0 && JSON.stringify(shown.rows[0]) === JSON.stringify(want[0]),
              'corpus PubMed export: the preview\'s first row is the first reference');
        await compareRun(page, ctx, 'corpus PubMed export -t medline (fatal)', {input: corpus, table: 'medline'},
                         {args: ['-t', 'medline']});
        await compareRun(page, ctx, 'corpus: MEDLINE then a PubMed export (fatal after 15 references)',
                         {input: joined('medline-then-pubmed.txt', medline, corpus)}, {args: []});
      } else {
        skip('corpus PubMed export', 'no ' + corpus);
      }
    }

    // A result is only ever the one of the current choices: each change drops it
    // and Save with it, until the next run.
    {
      const changes = [
        ['a PubMed export chosen and Header ticked', async () => {
          await page.setInputFiles('#file', pubmed);
          await page.setChecked('#header', true);
        }],
        ['Header ticked', () => page.setChecked('#header', true)],
        ['Keep double quotes ticked', () => page.setChecked('#keep-quotes', true)],
        ['another table chosen', () => page.selectOption('#table', 'pubmed')],
        ['another input chosen', () => page.setInputFiles('#file', fixture('latin1.txt'))],
        ['another configuration file chosen', () => page.setInputFiles('#config', fixture('pubmed-3.txt'))],
        ['another input character set chosen', () => page.selectOption('#encoding', 'cp850')],
        ['Each reference ID once ticked', () => page.setChecked('#unique', true)],
        ['another output format chosen', () => page.selectOption('#format', 'tsv')],
        ['Byte-order mark ticked', () => page.setChecked('#bom', true)],
      ];
      for (const [what, change] of changes) {
        const config = what.includes('configuration');
        const before = await translate(page, {input: medline, table: config ? 'config' : 'auto', config: config ? cfg : null});
        check(before.outcome === 'success' && !before.saveDisabled, `stale result (${what}): a result first`,
              JSON.stringify(before));
        await change();
        const after = await pageState(page);
        check(after.saveDisabled && after.outcome === 'stale' && after.previewRows === 0 && after.state === 'idle',
              `stale result: ${what} drops the result and disables Save`, JSON.stringify(after));
        check(before.progress === 1 && before.console !== '' && after.progress === 0 && after.console === '',
              `stale result: ${what} empties the progress bar and the console`,
              `before: ${before.progress}, ${before.console.length} characters; after: ${after.progress}, ${after.console.length}`);
      }
      // After the change, the next run gives the result of the new choices.
      await page.setChecked('#keep-quotes', false);
      await page.selectOption('#table', 'auto');
      await page.selectOption('#encoding', 'utf-8');
      await page.setChecked('#unique', false);
      await page.selectOption('#format', 'csv');
      await page.setChecked('#bom', false);
      const r = await compareRun(page, ctx, 'after a change, PubMed export -H', {input: pubmed, header: true}, {args: ['-H']});
      check(r && r.file.name === 'pubmed-3.csv', 'after a change: saved under the new name', r && r.file.name);
    }

    // A large download: completes, the page answers clicks while it works, the
    // focus moves to Cancel when Translate disables itself, and the console
    // wraps its long progress line.
    const big = path.join(work, 'generated-20mb.txt');
    {
      const gen = spawnSync('python3', [path.join(opts.repo, 'bench', 'gen_medline.py'), '--refs', '6600',
                                        '--seed', '1', '--out', big], {timeout: 60000});
      check(gen.status === 0, 'gen_medline.py makes the 20 MB download', String(gen.stderr));
      const want = runNative(ctx.native, [], big);
      await choose(page, {input: big});
      // Each click on the title records the state the page was in when it handled it;
      // beside the clicks, whose number depends on the machine's speed, every text of
      // the status line and the progress bar's value at every turn of the page's
      // event loop are recorded while the run works.
      await page.evaluate(() => {
        window.clicksHandled = [];
        window.seenWorking = {status: [], progress: []};
        const working = () => document.body.dataset.state === 'working';
        const progress = () => document.getElementById('progress').value;
        document.getElementById('title').addEventListener('click', () => {
          window.clicksHandled.push({state: document.body.dataset.state,
                                     progress: progress(),
                                     focus: document.activeElement && document.activeElement.id,
                                     status: document.getElementById('status').textContent});
        });
        const status = document.getElementById('status');
        new MutationObserver(() => {
          if (working()) window.seenWorking.status.push(status.textContent);
        }).observe(status, {childList: true, characterData: true, subtree: true});
        const sample = () => {
          if (working()) window.seenWorking.progress.push(progress());
          if (document.body.dataset.state === 'working' || window.seenWorking.progress.length === 0) setTimeout(sample, 0);
        };
        setTimeout(sample, 0);
      });
      const runs = (await pageState(page)).runs;
      await page.focus('#translate');
      await page.keyboard.press('Enter');
      const focusNow = await page.evaluate(() => document.activeElement && document.activeElement.id);
      check(focusNow === 'cancel', '20 MB: Translate disabled, the focus moves to Cancel', `focus on ${focusNow}`);
      const box = await page.locator('#title').boundingBox();
      let state = 'working';
      for (let n = 0; n < 2000 && state === 'working'; ++n) {
        await page.mouse.click(box.x + 5, box.y + 5, {delay: 0});
        state = await page.evaluate(() => document.body.dataset.state);
      }
      const got = await runEnd(page, runs);
      const clicks = await page.evaluate(() => window.clicksHandled);
      const seen = await page.evaluate(() => window.seenWorking);
      const during = clicks.filter((c) => c.state === 'working');
      check(during.length > 0, '20 MB: clicks handled while the translation runs',
            `${clicks.length} clicks handled, none while working`);
      const moved = [...new Set([...seen.progress, ...during.map((c) => c.progress)])].filter((v) => v > 0 && v < 1);
      check(moved.length > 1, '20 MB: the progress bar moves while it works',
            `values seen while working: ${JSON.stringify([...new Set(seen.progress)].slice(0, 10))}`);
      check([...seen.status, ...during.map((c) => c.status)].some((t) => /^Translating generated-20mb\.txt: \d+% read$/.test(t)),
            '20 MB: the live region tells the progress', JSON.stringify(seen.status.slice(-3)));
      check(got.state === 'done' && got.outcome === 'success', '20 MB: the run ends', JSON.stringify(got).slice(0, 300));
      check(got.console === asDisplayed(want.console),
            '20 MB: console text as the command line words it', got.console.slice(-300));
      // The command line's progress line holds a count for every few references;
      // the page's shows the last of them.
      const progressLine = Buffer.from(want.console).toString('utf8').split(/\r?\n/).find((l) => l.startsWith('Working ...'));
      const last = progressLine ? progressLine.trim().split(' ').pop() : null;
      check(progressLine && progressLine.length > 1000 && got.console.split('\n').includes('Working ... ' + last) &&
            got.console.length < 1000,
            '20 MB: the console\'s progress counts collapse to the last one',
            `command line ${progressLine && progressLine.length} characters; page:\n${got.console}`);
      const file = await saved(page, downloads);
      sameBytes('20 MB: saved file byte-identical to the command line\'s', file.bytes, want.output);
    }

    // Two large downloads into one output: each read in parts, the first's let go
    // while the second is read (after the look at the start of each), the bytes
    // those of -o.
    {
      const second = path.join(work, 'generated-20mb-2.txt');
      fs.copyFileSync(big, second);
      const r = await compareRun(page, ctx, 'two 20 MB downloads into one output', {input: [big, second]},
                                 {args: [], outName: 'generated-20mb-merged.csv'});
      check(r && r.got.outcome === 'success' && r.got.progress === 1, 'two 20 MB downloads: translated, the progress bar full',
            r && JSON.stringify(r.got).slice(0, 300));
    }

    // A download five times as large (the reference limit stops it): a run long
    // enough to be stopped.
    const bigger = joined('generated-100mb.txt', big, big, big, big, big);

    // Cancel ends the run at once: the worker is gone, nothing to save, and the
    // next run works.
    {
      await startLong(page, bigger);
      const before = page.workers();
      const gone = Promise.all(before.map((w) => new Promise((resolve) => w.once('close', resolve))));
      await page.click('#cancel');
      const got = await pageState(page);
      check(got.state === 'cancelled' && got.outcome === 'cancelled' && /^Cancelled: /.test(got.statusText) &&
            got.saveDisabled, 'Cancel: the run ends at once and says so', JSON.stringify(got).slice(0, 400));
      check(got.focus === 'translate', 'Cancel: the focus goes back to Translate', `focus on ${got.focus}`);
      // (A worker that stays would hang the wait: the deadline of 10 s is for that
      // failure only.)
      const closed = await Promise.race([gone.then(() => true), new Promise((r) => setTimeout(() => r(false), 10000))]);
      check(before.length > 0 && closed, 'Cancel: the workers that ran (the program\'s and its reader) are closed',
            `${before.length} workers before, ${closed ? 'all' : 'not all'} closed`);
      const r = await compareRun(page, ctx, 'after Cancel, medline.txt', {input: medline}, {args: []});
      check(r && r.got.outcome === 'success', 'after Cancel: the next run works');
    }

    // A change of the choices while a run works stops it; the result that follows
    // is the one of the new choices.
    {
      await startLong(page, bigger);
      await page.setChecked('#header', true);
      const got = await pageState(page);
      check(got.state === 'cancelled' && got.outcome === 'stale' && got.saveDisabled &&
            /changed while the translation ran/.test(got.statusText),
            'a change during a run stops it and says so', JSON.stringify(got).slice(0, 400));
      const r = await compareRun(page, ctx, 'after a change during a run, 20 MB -H', {input: big, header: true}, {args: ['-H']});
      check(r && r.got.outcome === 'success', 'after a change during a run: the new run gives its own result');
    }

    // An input or configuration file that changed or went away after it was
    // chosen: a plain message, no result.
    {
      const copy = path.join(work, 'changing.txt');
      fs.copyFileSync(medline, copy);
      await choose(page, {input: copy});
      fs.appendFileSync(copy, 'UI  - 1\r\n');
      const later = new Date(Date.now() + 60000);
      fs.utimesSync(copy, later, later);
      const runs = (await pageState(page)).runs;
      await page.click('#translate');
      const got = await runEnd(page, runs);
      check(got.state === 'failed' && got.outcome === 'failed' && got.saveDisabled &&
            /The input changing\.txt could not be read: .*Choose it again\./.test(got.statusText) &&
            !/permission/i.test(got.statusText + got.console),
            'an input changed after it was chosen: a plain message', JSON.stringify(got).slice(0, 400));

      const cfgCopy = path.join(work, 'gone.cfg');
      fs.copyFileSync(cfg, cfgCopy);
      await choose(page, {input: medline, table: 'config', config: cfgCopy});
      fs.rmSync(cfgCopy);
      const runs2 = (await pageState(page)).runs;
      await page.click('#translate');
      const got2 = await runEnd(page, runs2);
      check(got2.state === 'failed' && got2.saveDisabled &&
            /The configuration file gone\.cfg could not be read: .*Choose it again\./.test(got2.statusText),
            'a configuration file deleted before the run: a plain message', JSON.stringify(got2).slice(0, 400));
      check(got2.focus !== 'BODY', 'a failed run: the focus stays on a control', `focus on ${got2.focus}`);
      await page.selectOption('#table', 'auto');
    }


    check(icons.length > 0 && icons.every((i) => i.status === 200 && /svg/.test(i.type || '')),
          'the page\'s icon is its own SVG file', JSON.stringify(icons));
    check(missing.length === 0, 'nothing the page asks for is missing', missing.join('\n'));
    check(pageErrors.length === 0, 'no script error on the page', pageErrors.join('\n'));
    check(foreign.length === 0, 'nothing fetched but the page\'s own files', foreign.join('\n'));
    await context.close();

    // Read as browsers without the JavaScript Promise Integration read (?reads=sync):
    // the same bytes, and the same plain message for a file changed after it was chosen.
    {
      const sync = await browser.newContext({acceptDownloads: true});
      const p = await sync.newPage();
      const errors = [];
      p.on('pageerror', (e) => errors.push(String(e)));
      await p.goto(url + 'index.html?reads=sync');
      for (const c of [
        {name: 'reads=sync: medline.txt', choice: {input: medline}, args: []},
        {name: 'reads=sync: PubMed export -H', choice: {input: pubmed, header: true}, args: ['-H']},
        {name: 'reads=sync: 20 MB', choice: {input: big}, args: []},
        {name: 'reads=sync: a fatal error after 15 references',
         choice: {input: path.join(work, 'medline-then-long-field.txt')}, args: []},
        {name: 'reads=sync: two PubMed exports -H into one output', choice: {input: [pubmed, sample], header: true},
         args: ['-H'], outName: 'pubmed-3-merged.csv'},
        {name: 'reads=sync: two 20 MB downloads into one output', choice: {input: [big, path.join(work, 'generated-20mb-2.txt')]},
         args: [], outName: 'generated-20mb-merged.csv'},
      ]) {
        await compareRun(p, ctx, c.name, c.choice, {args: c.args, outName: c.outName});
      }
      const copy = path.join(work, 'changing-sync.txt');
      fs.copyFileSync(big, copy);
      await choose(p, {input: copy});
      fs.appendFileSync(copy, 'UI  - 1\r\n');
      const later = new Date(Date.now() + 120000);
      fs.utimesSync(copy, later, later);
      const runs = (await pageState(p)).runs;
      await p.click('#translate');
      const got = await runEnd(p, runs);
      check(got.outcome === 'failed' && /The input changing-sync\.txt could not be read: /.test(got.statusText) &&
            !/permission/i.test(got.statusText + got.console),
            'reads=sync: an input changed after it was chosen: a plain message', JSON.stringify(got).slice(0, 300));
      check(errors.length === 0, 'reads=sync: no script error', errors.join('\n'));
      await sync.close();
    }

    // The page as a user first finds it, after translating a small download, for
    // the README.
    {
      const fresh = await browser.newContext({viewport: {width: 1280, height: 900}});
      const p = await fresh.newPage();
      await p.goto(url + 'index.html');
      const got = await translate(p, {input: medline});
      check(got.outcome === 'success', 'a fresh page translates medline.txt', got.statusText);
      await p.screenshot({path: path.join(opts.out, 'screenshot.png'), fullPage: true});
      await fresh.close();
    }

    // A first visit: "Try it with a sample" translates the sample export shipped
    // in the site, as the command line does; the help names every column the
    // PubMed table writes, in order.
    {
      const first = await browser.newContext({acceptDownloads: true, viewport: {width: 1280, height: 900}});
      const p = await first.newPage();
      const errors = [];
      p.on('pageerror', (e) => errors.push(String(e)));
      await p.goto(url + 'index.html');
      const runs = (await pageState(p)).runs;
      await p.click('#sample');
      const got = await runEnd(p, runs);
      const sample = path.join(opts.site, 'pubmed-sample.txt');
      const want = runNative(ctx.native, [], sample);
      check(got.outcome === 'success' && got.status === String(want.status) && got.console === asDisplayed(want.console) &&
            /Input is a PubMed export/.test(got.console) && got.command === 'kirolane pubmed-sample.txt pubmed-sample.csv',
            'Try it with a sample: the sample export is translated as the command line does', JSON.stringify(got).slice(0, 500));
      const file = await saved(p, downloads);
      sameBytes('Try it with a sample: saved file byte-identical to the command line\'s', file.bytes, want.output);
      check(file.name === 'pubmed-sample.csv', 'Try it with a sample: saved as pubmed-sample.csv', file.name);
      const names = csvRecords(runNative(ctx.native, ['-t', 'pubmed', '-H'], sample).output, 1)[0];
      await p.click('#help-columns summary');
      await p.click('#help-export summary');
      const help = await p.evaluate(() => ({
        columns: Array.from(document.querySelectorAll('#columns-table tbody tr'), (tr) => tr.cells[0].textContent),
        open: document.getElementById('help-columns').open && document.getElementById('help-export').open,
        exportText: document.getElementById('help-export').textContent}));
      check(help.open && JSON.stringify(help.columns) === JSON.stringify(names),
            'help: the columns listed are the PubMed table\'s, in order', `${JSON.stringify(help.columns)}\n${JSON.stringify(names)}`);
      check(/Format[^]*PubMed[^]*Create file/.test(help.exportText) && /10,000/.test(help.exportText),
            'help: how to export from PubMed, and what to do past 10,000 records', help.exportText.slice(0, 300));
      await p.screenshot({path: path.join(opts.out, 'screenshot-sample.png'), fullPage: true});
      check(errors.length === 0, 'Try it with a sample: no script error', errors.join('\n'));
      await first.close();
    }

    // The program itself cannot be loaded: a plain message, no result.
    {
      const broken = await browser.newContext();
      await broken.route('**/kirolane.wasm', (route) => route.abort());
      const p = await broken.newPage();
      await p.goto(url + 'index.html');
      const got = await translate(p, {input: medline});
      check(got.state === 'failed' && got.outcome === 'failed' && got.saveDisabled &&
            /^The translator could not run \(.+\)\. Reload the page to try again\.$/.test(got.statusText),
            'the program cannot be loaded: the status line says so', JSON.stringify(got).slice(0, 300));
      check(got.focus === 'translate', 'the program cannot be loaded: the focus on Translate', `focus on ${got.focus}`);
      await broken.close();
    }

    // Opened as a file: the page says it must be served, and Translate stays off.
    {
      const local = await browser.newContext();
      const p = await local.newPage();
      const errors = [];
      p.on('pageerror', (e) => errors.push(String(e)));
      await p.goto('file://' + path.join(opts.site, 'index.html'));
      await p.setInputFiles('#file', medline);
      const got = await pageState(p);
      check(got.outcome === 'failed' && /must be served by a web server/.test(got.statusText) &&
            await p.isDisabled('#translate'),
            'opened from file://: the status line says to serve the page, Translate stays disabled',
            JSON.stringify(got).slice(0, 300));
      check(errors.length === 0, 'opened from file://: no script error', errors.join('\n'));
      await local.close();
    }
  } finally {
    await browser.close();
    server.kill();
  }
  for (const line of failed) console.log(line);
  console.log(`\n${failures} failed, ${skips} skipped`);
  return failures === 0 ? 0 : 1;
}

const children = [];  // processes to end when the deadline passes
const deadline = setTimeout(() => {
  console.log('FAIL the browser tests did not finish in time');
  for (const child of children) child.kill();
  process.exit(1);
}, kDeadlineMs);
main().then((code) => {
  clearTimeout(deadline);
  process.exitCode = code;
}, (e) => {
  clearTimeout(deadline);
  console.log('FAIL ' + (e && e.stack || e));
  process.exitCode = 1;
});
