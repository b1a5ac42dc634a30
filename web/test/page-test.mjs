// Browser tests of the page: the system Chromium, driven by playwright-core,
// against the built site served by `python3 -m http.server` on 127.0.0.1. Every
// saved file is compared byte for byte with what the command-line program writes
// for the same input and choices, and the console text with what the program
// writes at a terminal (run under script(1), util-linux).
//
//   node web/test/page-test.mjs --site build/web/site --native build/web/native/kirolane
//        --repo . --out build/web
//
// Leaves build/web/screenshot.png (the finished page) and the downloads in
// build/web/web-test/.
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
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

// Runs the native program as a user would at a terminal, in an empty folder (or
// one holding kirolane.cfg): `kirolane [options] input output`. script(1) gives it
// the terminal (line ends left as the program writes them), so that its console
// text comes in the order a user sees it. Returns its status, that text and the
// output's bytes (null when it made none).
function runNative(native, args, input, cfgPath) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kirolane-web-'));
  try {
    if (cfgPath) fs.copyFileSync(cfgPath, path.join(dir, 'kirolane.cfg'));
    const out = path.join(dir, 'out.csv');
    const env = {...process.env, SHELL: '/bin/sh'};
    delete env.KIROLANE;
    // The page's console is a box of text, no terminal: it shows the progress as
    // the numbers, which on a terminal the option form gives with --progress=numbers
    // (the classic form always does).
    const words = args.some((a) => a.length > 1 && a.startsWith('-'))
        ? ['--progress=numbers', ...args] : args;
    const command = 'stty -onlcr; exec ' + [native, ...words, input, out].map(shellWord).join(' ');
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
function check(ok, what, detail) {
  if (ok) {
    console.log('ok   ' + what);
  } else {
    ++failures;
    console.log('FAIL ' + what + (detail ? '\n     ' + detail : ''));
  }
}
function skip(what, why) {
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
const asDisplayed = (bytes) => Buffer.from(bytes).toString('utf8').replace(/\r\n/g, '\n');

// ---- driving the page ----

// Makes the page's choices.
async function choose(page, {input, table = 'auto', config = null, header = false, keepQuotes = false}) {
  await page.setInputFiles('#file', input);
  await page.selectOption('#table', table);
  if (config) await page.setInputFiles('#config', config);
  await page.setChecked('#header', header);
  await page.setChecked('#keep-quotes', keepQuotes);
}

// Makes the page's choices and translates `input`; waits for the end of the run.
async function translate(page, choice) {
  await choose(page, choice);
  const runs = await page.evaluate(() => Number(document.body.dataset.runs || 0));
  await page.click('#translate');
  await page.waitForFunction((before) => Number(document.body.dataset.runs) > before &&
                                         ['done', 'failed'].includes(document.body.dataset.state),
                             runs, {timeout: 120000});
  return page.evaluate(() => ({state: document.body.dataset.state,
                               status: document.body.dataset.status,
                               console: document.getElementById('console').textContent}));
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
    const cells = (row) => Array.from(row.cells, (c) => c.textContent);
    return {columns: t.tHead ? cells(t.tHead.rows[0]) : [],
            rows: t.tBodies.length ? Array.from(t.tBodies[0].rows, cells) : []};
  });
}

// One translation through the page and through the command line, compared.
// Returns null (after a failed check) when the command line refuses these options.
async function compareRun(page, ctx, name, choice, {args, cfgPath}) {
  await choose(page, choice);
  const base = path.basename(choice.input);
  const command = ['kirolane', ...args, base, base.replace(/\.[^.]*$/, '') + '.csv'].join(' ');
  const shown = await page.textContent('#command');
  check(shown.startsWith(command), `${name}: the page runs ${command}`, `it shows ${shown}`);
  const want = runNative(ctx.native, args, choice.input, cfgPath);
  const classic = args.length === 0;
  // Every option the page offers is one the command line takes: a refusal is a failure.
  if (!classic && want.status !== 0 && want.output === null) {
    check(false, `${name}: the command line takes ${args.join(' ')}`,
          `status ${want.status}: ` + asDisplayed(want.console).split('\n').map((l) => l.trim()).filter(Boolean).slice(0, 2).join(' / '));
    return null;
  }
  const got = await translate(page, choice);
  check(got.state === 'done', `${name}: the run ends`, `state ${got.state}, console:\n${got.console}`);
  check(got.status === String(want.status), `${name}: exit status ${want.status}`, `page ${got.status}`);
  const wantConsole = asDisplayed(want.console);
  check(got.console === wantConsole, `${name}: console text as the command line words it`,
        `page:\n${got.console}\ncommand line:\n${wantConsole}`);
  const file = await saved(page, ctx.downloads);
  sameBytes(`${name}: saved file byte-identical to the command line's`, file.bytes, want.output);
  return {got, want, file};
}

// The CSV records of the command line's output, parsed independently of the page.
function csvRecords(bytes, max) {
  const text = bytes.toString('utf8');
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

  const {server, url} = await startServer(opts.site);
  children.push(server);
  const browser = await chromium.launch({executablePath, headless: true, args: ['--no-sandbox']});
  const browserProcess = browser.process && browser.process();
  if (browserProcess) children.push(browserProcess);
  try {
    const context = await browser.newContext({acceptDownloads: true, viewport: {width: 1280, height: 900}});
    // Nothing may be fetched from anywhere but the page's own server.
    const foreign = [];
    await context.route('**/*', (route) => {
      if (route.request().url().startsWith(url)) return route.continue();
      foreign.push(route.request().url());
      return route.abort();
    });
    const page = await context.newPage();
    const pageErrors = [];
    page.on('pageerror', (e) => pageErrors.push(String(e)));
    page.on('console', (m) => { if (m.type() === 'error') pageErrors.push(m.text()); });
    await page.goto(url + 'index.html');

    const medline = path.join(opts.repo, 'examples', 'medline.txt');

    // A file dropped on the drop zone is the file chosen.
    {
      const text = fs.readFileSync(medline, 'latin1');
      const chosen = await page.evaluate((content) => {
        const dt = new DataTransfer();
        dt.items.add(new File([content], 'dropped.txt', {type: 'text/plain'}));
        document.getElementById('drop').dispatchEvent(new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));
        const f = document.getElementById('file').files[0];
        return {name: f && f.name, command: document.getElementById('command').textContent,
                enabled: !document.getElementById('translate').disabled};
      }, text);
      check(chosen.name === 'dropped.txt' && chosen.enabled && chosen.command === 'kirolane dropped.txt dropped.csv',
            'a dropped file is the one translated', JSON.stringify(chosen));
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
      // The names the command line's header row gives, or, while it has no such
      // option, the built-in table's IDs.
      const headed = runNative(ctx.native, ['-H'], medline);
      const names = headed.status === 0 && headed.output
                        ? csvRecords(headed.output, 1)[0]
                        : ['UI', 'AU', 'TI', 'RF', 'CM', 'AD', 'AB', 'MH', 'PT', 'LA', 'SO'];
      check(JSON.stringify(shown.columns) === JSON.stringify(names),
            'medline.txt: the preview\'s columns are named as the header row names them',
            `preview ${JSON.stringify(shown.columns)}\nwanted ${JSON.stringify(names)}`);
    }

    // The same with each table and switch chosen: as the command line does with
    // the same options.
    const cases = [
      {name: 'medline.txt -t medline', choice: {table: 'medline'}, args: ['-t', 'medline']},
      {name: 'medline.txt -H', choice: {header: true}, args: ['-H']},
      {name: 'medline.txt --keep-quotes', choice: {keepQuotes: true}, args: ['--keep-quotes']},
      {name: 'medline.txt -t medline -H --keep-quotes',
       choice: {table: 'medline', header: true, keepQuotes: true}, args: ['-t', 'medline', '-H', '--keep-quotes']},
    ];
    for (const c of cases) {
      const r = await compareRun(page, ctx, c.name, {input: medline, ...c.choice}, {args: c.args});
      if (r && c.choice.header) {
        const want = csvRecords(r.want.output, 2);
        const shown = await previewTable(page);
        check(JSON.stringify(shown.columns) === JSON.stringify(want[0]) &&
              JSON.stringify(shown.rows[0]) === JSON.stringify(want[1]),
              `${c.name}: the header row names the preview's columns`,
              `columns ${JSON.stringify(shown.columns)}\nheader ${JSON.stringify(want[0])}`);
      }
    }

    // A configuration file, used as kirolane.cfg in the current folder is.
    {
      const cfg = path.join(opts.repo, 'examples', 'kirolane.cfg');
      await compareRun(page, ctx, 'medline.txt with examples/kirolane.cfg',
                       {input: medline, table: 'config', config: cfg}, {args: [], cfgPath: cfg});
    }

    // A PubMed export from the corpus, the table detected: whichever table the
    // command line picks for it, the page picks the same.
    {
      const corpus = path.join(opts.repo, '..', 'shared', 'corpus', 'pubmed_2025_export_imrafaela.txt');
      if (fs.existsSync(corpus)) {
        const r = await compareRun(page, ctx, 'PubMed export, table detected', {input: corpus}, {args: []});
        const shown = await previewTable(page);
        const want = csvRecords(r.want.output, 1);
        check(want.length === 0 || JSON.stringify(shown.rows[0]) === JSON.stringify(want[0]),
              'PubMed export: the preview\'s first row is the first reference');
        await compareRun(page, ctx, 'PubMed export -t pubmed', {input: corpus, table: 'pubmed'},
                         {args: ['-t', 'pubmed']});
      } else {
        skip('PubMed export', 'no ' + corpus);
      }
    }

    // Not MEDLINE at all: the command line's notice, no crash.
    {
      const plain = path.join(work, 'letter.txt');
      fs.writeFileSync(plain, 'Dear colleague,\nplease find the references attached.\n');
      const r = await compareRun(page, ctx, 'a file that is not MEDLINE', {input: plain}, {args: []});
      check(r.got.console.includes('Nothing translated!'), 'not MEDLINE: "Nothing translated!" shown',
            r.got.console);
    }

    // A run that stops on a fatal error after some references: the progress line
    // (standard output), then the error (standard error), then the advice
    // (standard output), in the order a terminal shows them.
    {
      const corpus = path.join(opts.repo, '..', 'shared', 'corpus', 'pubmed_2025_export_imrafaela.txt');
      const mixed = path.join(work, 'medline-then-pubmed.txt');
      if (fs.existsSync(corpus)) {
        fs.writeFileSync(mixed, Buffer.concat([fs.readFileSync(medline), fs.readFileSync(corpus)]));
        const r = await compareRun(page, ctx, 'a fatal error after 15 references', {input: mixed}, {args: []});
        check(r.want.status !== 0 && /Working[^]*Fatal Error[^]*This sort of error/.test(r.got.console),
              'fatal error: progress, error and advice in terminal order', r.got.console);
      } else {
        skip('a fatal error after 15 references', 'no ' + corpus);
      }
    }

    // A 20 MB download: completes, and the page answers clicks while it works.
    {
      const big = path.join(work, 'generated-20mb.txt');
      const gen = spawnSync('python3', [path.join(opts.repo, 'bench', 'gen_medline.py'), '--refs', '6600',
                                        '--seed', '1', '--out', big], {timeout: 60000});
      check(gen.status === 0, 'gen_medline.py makes the 20 MB download', String(gen.stderr));
      const want = runNative(ctx.native, [], big);
      await page.setInputFiles('#file', big);
      await page.selectOption('#table', 'auto');
      await page.setChecked('#header', false);
      await page.setChecked('#keep-quotes', false);
      // Each click on the title records the state the page was in when it handled it.
      await page.evaluate(() => {
        window.clicksHandled = [];
        document.getElementById('title').addEventListener('click', () => {
          window.clicksHandled.push({state: document.body.dataset.state,
                                     progress: document.getElementById('progress').value});
        });
      });
      const box = await page.locator('#title').boundingBox();
      await page.click('#translate');
      let state = 'working';
      for (let n = 0; n < 2000 && state === 'working'; ++n) {
        await page.mouse.click(box.x + 5, box.y + 5);
        state = await page.evaluate(() => document.body.dataset.state);
      }
      await page.waitForFunction(() => document.body.dataset.state !== 'working', null, {timeout: 120000});
      const clicks = await page.evaluate(() => window.clicksHandled);
      const during = clicks.filter((c) => c.state === 'working');
      check(during.length > 0, '20 MB: clicks handled while the translation runs',
            `${clicks.length} clicks handled, none while working`);
      check(during.some((c) => c.progress > 0 && c.progress < 1),
            '20 MB: the progress bar moves while it works', JSON.stringify(during.slice(0, 5)));
      const got = await page.evaluate(() => ({state: document.body.dataset.state,
                                              console: document.getElementById('console').textContent}));
      check(got.state === 'done', '20 MB: the run ends', got.state);
      check(got.console === asDisplayed(want.console),
            '20 MB: console text as the command line words it', got.console.slice(-300));
      const file = await saved(page, downloads);
      sameBytes('20 MB: saved file byte-identical to the command line\'s', file.bytes, want.output);
    }

    // The finished page, with a small download translated, for the README.
    await translate(page, {input: medline, header: false});
    await page.screenshot({path: path.join(opts.out, 'screenshot.png'), fullPage: true});

    check(pageErrors.length === 0, 'no script error on the page', pageErrors.join('\n'));
    check(foreign.length === 0, 'nothing fetched but the page\'s own files', foreign.join('\n'));
    await context.close();
  } finally {
    await browser.close();
    server.kill();
  }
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
