// The page: gathers the choices, hands the files to the worker that runs the
// program, and shows what the program wrote: its console text, the first rows of
// its output, and the output itself to save.
//
// The page's state is on <body>: data-state is idle, working, done (the program
// ran to its end; data-status holds its exit status), failed (it could not run,
// or its input could not be read) or cancelled; data-outcome says what the status
// line (#status) says: success, stopped (early, status 40, or a fatal error after
// some references), fatal, refused (several inputs that need different tables,
// status 130), nothing (nothing translated), failed, cancelled, or
// stale (the choices changed since the last result); data-runs counts the runs
// started; data-names is asked while the worker works out the column names for
// the current choices, known once it has. A result is only ever the one of the
// current choices: any change of them drops it.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const els = {
    file: $('file'), drop: $('drop'), dropText: $('drop-text'), table: $('table'),
    config: $('config'), header: $('header'), keepQuotes: $('keep-quotes'),
    encoding: $('encoding'), unique: $('unique'), format: $('format'), bom: $('bom'),
    translate: $('translate'), cancel: $('cancel'), save: $('save'), progress: $('progress'),
    command: $('command'), status: $('status'), console: $('console'), preview: $('preview'),
    sample: $('sample'), note: $('note'), previewNames: $('preview-names'), jsonlWhy: $('jsonl-why'),
    quotesWhy: $('quotes-why'), configWhy: $('config-why'),
  };
  const kPreviewRows = 20;
  const kCellChars = 120;  // characters of a value a preview cell shows
  // The built-in MEDLINE table's IDs in column order, for naming the preview's
  // columns when the program gives no header row.
  const kMedlineIds = ['UI', 'AU', 'TI', 'RF', 'CM', 'AD', 'AB', 'MH', 'PT', 'LA', 'SO'];

  // ?reads=sync: the worker reads the input as browsers without the WebAssembly
  // JavaScript Promise Integration do (the browser test runs that path with it).
  const syncReads = new URLSearchParams(location.search).get('reads') === 'sync';
  const kIdleDrop = 'Drop MEDLINE or PubMed downloads here, or click to choose them';
  const kSampleName = 'pubmed-sample.txt';  // the sample export shipped beside the page
  const kFormatNames = {csv: 'CSV', tsv: 'TSV', jsonl: 'JSON Lines', ris: 'RIS'};

  let worker = null;
  // The last run's output, when it holds something to save: {pieces, size, name,
  // head, headerRow, namesId, format}.
  let result = null;
  let consoleBytes = [];
  let run = null;     // the run that works: {id, file, job, headerRow, announced}
  let runId = 0;      // the last id given to a job (a run or a question for names)
  // The column names for the current choices: asked is true while the worker
  // that was asked for them lives.
  let names = {id: 0, names: null, known: false, asked: false};

  // ---- the command line for the current choices ----

  // The options in the order the command line takes them. A configuration file is
  // used as the command line finds one: as kirolane.cfg in the current folder.
  function options(withHeader) {
    const args = [];
    const table = els.table.value;
    if (table === 'medline' || table === 'pubmed') args.push('-t', table);
    if (withHeader) args.push('-H');
    if (els.keepQuotes.checked) args.push('--keep-quotes');
    if (els.encoding.value !== 'utf-8') args.push('--encoding=' + els.encoding.value);
    if (els.unique.checked) args.push('--unique');
    if (els.format.value !== 'csv') args.push('--format=' + els.format.value);
    if (els.bom.checked && !jsonLines()) args.push('--bom');
    return args;
  }

  // JSON Lines: no header row (each object names its values) and no byte-order
  // mark, as the command line has it.
  // JSON Lines and RIS: no header row, no byte-order mark, always UTF-8.
  function jsonLines() { return els.format.value === 'jsonl' || els.format.value === 'ris'; }
  function headerChosen() { return els.header.checked && !jsonLines(); }

  // The inputs chosen, in the order chosen.
  function inputs() { return Array.from(els.file.files); }

  // The output's name: the first input's without its last extension ("-merged"
  // after it for several inputs), and the format's; never the name of an input
  // (the program refuses to write over its input): "-kirolane" then goes before
  // the extension, and a number after that while one is still taken.
  function outputName(files) {
    const first = files.length ? files[0].name : 'input';
    const dot = first.lastIndexOf('.');
    const base = (dot > 0 ? first.slice(0, dot) : first) + (files.length > 1 ? '-merged' : '');
    const ext = '.' + els.format.value;
    const taken = new Set(files.map((f) => f.name.toLowerCase()));
    let name = base + ext;
    for (let n = 1; taken.has(name.toLowerCase()); ++n) name = base + '-kirolane' + (n > 1 ? '-' + n : '') + ext;
    return name;
  }

  // The name that two inputs share, or null: each input lies in the program's
  // current folder under its own name.
  function sharedName(files) {
    const seen = new Set();
    for (const f of files) {
      if (seen.has(f.name)) return f.name;
      seen.add(f.name);
    }
    return null;
  }

  // The words after the options: `input output` for one input, as the classic
  // form takes them; `-o output input...` for several.
  function fileWords(inNames, outName) {
    return inNames.length > 1 ? ['-o', outName, ...inNames] : [inNames[0], outName];
  }

  function quoteArg(arg) {
    return /^[\w.,:+\/@%=-]+$/.test(arg) ? arg : "'" + arg.replace(/'/g, "'\\''") + "'";
  }

  function showCommand() {
    const files = inputs();
    const file = files[0];
    const inNames = files.length ? files.map((f) => f.name) : ['input'];
    const words = ['kirolane', ...options(headerChosen()), ...fileWords(inNames, outputName(files))];
    let text = words.map(quoteArg).join(' ');
    const cfg = els.config.files[0];
    if (els.table.value === 'config') {
      text += cfg ? '   (with ' + cfg.name + ' as kirolane.cfg in the current folder)'
                  : '   (choose the configuration file)';
    }
    els.command.textContent = text;
    els.config.disabled = els.table.value !== 'config';
    els.header.disabled = jsonLines();
    els.bom.disabled = jsonLines();
    els.jsonlWhy.hidden = !jsonLines();
    els.quotesWhy.hidden = els.table.value !== 'pubmed';
    els.configWhy.textContent = els.table.value === 'config' ? '' : '(for the table "Configuration file")';
    els.save.textContent = 'Save ' + kFormatNames[els.format.value];
    els.translate.disabled = !file || (els.table.value === 'config' && !cfg) || run !== null ||
                             !canRun;
    els.cancel.disabled = run === null;
    els.sample.disabled = run !== null || !canRun;
    const bytes = files.reduce((n, f) => n + f.size, 0).toLocaleString('en') + ' bytes';
    els.dropText.textContent = files.length === 0 ? kIdleDrop
        : files.length === 1 ? file.name + ' (' + bytes + ')'
        : files.length + ' files into one output, in this order: ' + inNames.join(', ') + ' (' + bytes + ')';
  }

  // ---- console and preview ----

  // The console as the program wrote it, but for its progress line: the counts
  // the program adds to it as it goes collapse to the last one.
  function showConsole() {
    const text = new TextDecoder('utf-8').decode(Uint8Array.from(consoleBytes));
    els.console.textContent = collapseProgress(text.replace(/\r\n/g, '\n'));
  }
  function collapseProgress(text) {
    return text.replace(/^(Working \.\.\.)(?: \d+)* (\d+)[ ]*$/gm, '$1 $2');
  }

  // Splits the start of the output into records of fields: each value in double
  // quotes (a "" inside standing for one quote), fields separated by commas,
  // records ended by CR LF. Stops after `max` records.
  function parseRecords(text, max) {
    const records = [];
    let fields = [];
    let i = 0;
    while (i < text.length && records.length < max) {
      let value = '';
      if (text[i] === '"') {
        ++i;
        for (;;) {
          const q = text.indexOf('"', i);
          if (q < 0) { value += text.slice(i); i = text.length; break; }
          value += text.slice(i, q);
          if (text[q + 1] === '"') { value += '"'; i = q + 2; } else { i = q + 1; break; }
        }
      }
      // Anything up to the next comma or line end (nothing, in the program's output).
      let j = i;
      while (j < text.length && text[j] !== ',' && text[j] !== '\r' && text[j] !== '\n') ++j;
      value += text.slice(i, j);
      fields.push(value);
      i = j;
      if (text[i] === ',') {
        ++i;
        continue;
      }
      if (text[i] === '\r') ++i;
      if (text[i] === '\n') ++i;
      records.push(fields);
      fields = [];
    }
    return records;
  }

  // The output's text: UTF-8 when its bytes are valid UTF-8, else Latin-1 (each
  // byte the character of that number), as an old download's accented letters
  // are. A part cut short ends at its last complete line.
  // With an input character set chosen the program converts it: the output is
  // UTF-8.
  function decodeOutput(bytes, whole, converted) {
    let end = bytes.length;
    if (!whole) {
      const lf = bytes.lastIndexOf(10);
      if (lf >= 0) end = lf + 1;
    }
    const part = bytes.subarray(0, end);
    if (converted) return new TextDecoder('utf-8').decode(part);
    try {
      return new TextDecoder('utf-8', {fatal: true}).decode(part);
    } catch (e) {
      // A byte-order mark (--bom) is no part of the first value.
      const bom = part.length >= 3 && part[0] === 0xef && part[1] === 0xbb && part[2] === 0xbf ? 3 : 0;
      let text = '';
      for (let i = bom; i < part.length; i += 8192) {
        text += String.fromCharCode.apply(null, part.subarray(i, i + 8192));
      }
      return text;
    }
  }

  // TSV: values between tabs, lines ended by LF; a tab, CR, LF or backslash
  // inside a value is written \t, \r, \n, \\.
  function parseTsv(text, max) {
    const unescape = (v) => v.replace(/\\([trn\\])/g, (_, c) => ({t: '\t', r: '\r', n: '\n', '\\': '\\'}[c]));
    const lines = text.split('\n');
    if (lines[lines.length - 1] === '') lines.pop();
    return lines.slice(0, max).map((line) => line.split('\t').map(unescape));
  }

  // A JSON Lines value as the preview shows it: a list's items joined by "; ",
  // the items of an item that is a list itself (an author's affiliations) by " | ".
  function jsonCell(v) {
    if (Array.isArray(v)) return v.map((x) => (Array.isArray(x) ? x.join(' | ') : String(x))).join('; ');
    return v === null || v === undefined ? '' : String(v);
  }

  // JSON Lines: one object per line; the first one's keys name the columns.
  function parseJsonLines(text, max) {
    const objects = [];
    for (const line of text.split('\n')) {
      if (objects.length >= max) break;
      if (line !== '') objects.push(JSON.parse(line));
    }
    const keys = objects.length > 0 ? Object.keys(objects[0]) : [];
    return {keys, rows: objects.map((o) => keys.map((k) => jsonCell(o[k])))};
  }

  // RIS: one record per reference; the tags, in the order first met, name the
  // columns, and a tag's lines in one record are joined by "; ".
  function parseRis(text, max) {
    const keys = [];
    const records = [];
    let record = null;
    for (const line of text.split('\r\n')) {
      const m = /^([A-Z][A-Z0-9])  - ?(.*)$/.exec(line);
      if (!m) continue;
      if (m[1] === 'ER') {
        if (record) records.push(record);
        record = null;
        if (records.length >= max) break;
        continue;
      }
      if (!record) record = {};
      if (!keys.includes(m[1])) keys.push(m[1]);
      record[m[1]] = m[1] in record ? record[m[1]] + '; ' + m[2] : m[2];
    }
    return {keys, rows: records.map((r) => keys.map((k) => (k in r ? r[k] : '')))};
  }

  function parseOutput(text, max, format) {
    return format === 'tsv' ? parseTsv(text, max) : parseRecords(text, max);
  }

  function showPreview(bytes, whole, names, headerRow) {
    const format = els.format.value;
    const text = decodeOutput(bytes, whole, els.encoding.value !== 'utf-8' || format === 'jsonl' ||
                                            format === 'ris');
    let rows;
    let columns = null;
    if (format === 'jsonl' || format === 'ris') {
      const parsed = format === 'ris' ? parseRis(text, kPreviewRows) : parseJsonLines(text, kPreviewRows);
      rows = parsed.rows;
      columns = parsed.keys;
    } else {
      rows = parseOutput(text, kPreviewRows + (headerRow ? 1 : 0), format);
      if (headerRow && rows.length > 0) {
        columns = rows[0];
        rows = rows.slice(1);
      } else if (names) {
        columns = parseOutput(names, 1, format)[0] || null;
      }
    }
    const width = Math.max(columns ? columns.length : 0, ...rows.map((r) => r.length));
    if (!columns || columns.length !== width) {
      const table = els.table.value;
      columns = (table === 'auto' || table === 'medline') && width === kMedlineIds.length
                    ? kMedlineIds.slice()
                    : Array.from({length: width}, (_, k) => String(k + 1));
    }
    const head = document.createElement('thead');
    // Says where the names above the rows come from: the file's own first line,
    // the objects' keys, or (no header row) the page alone.
    const namesOnly = format !== 'jsonl' && format !== 'ris' && !headerRow;
    if (namesOnly) head.className = 'names-only';
    els.previewNames.textContent = format === 'ris'
        ? 'The columns are the RIS tags of the records (a tag\'s lines joined by "; ").'
        : format === 'jsonl'
        ? 'The columns are the keys each object of the file names its values with.'
        : headerRow ? 'The first line of the file is its header row: it names the columns.'
        : 'The file has no header row: the names above the rows are shown here only, not saved ' +
          '(tick "Header row of column names" to write them).';
    const headRow = head.insertRow();
    for (const name of columns) {
      const th = document.createElement('th');
      th.textContent = name;
      headRow.appendChild(th);
    }
    const body = document.createElement('tbody');
    for (const record of rows) {
      const tr = body.insertRow();
      for (let k = 0; k < width; ++k) {
        const td = tr.insertCell();
        const value = record[k] !== undefined ? record[k] : '';
        // A cell shows the start of a long value (the box is narrower anyway;
        // laying out whole abstracts would slow the page down); the whole value
        // is its tooltip and its data-value.
        if (value.length > kCellChars) {
          td.textContent = value.slice(0, kCellChars) + '…';
          td.title = value;
        } else {
          td.textContent = value;
        }
        td.dataset.value = value;
      }
    }
    els.preview.replaceChildren(head, body);
  }

  // ---- the status line ----

  function setState(state, status) {
    document.body.dataset.state = state;
    if (status === undefined) delete document.body.dataset.status;
    else document.body.dataset.status = String(status);
  }

  // Says what happened, in #status (a polite live region), and names the kind of
  // outcome on <body>.
  function say(outcome, text) {
    if (outcome === null) delete document.body.dataset.outcome;
    else document.body.dataset.outcome = outcome;
    els.status.textContent = text;
  }

  // Moves the focus from a control that is about to be disabled (or from the
  // page itself, after a run the user started) to `to`.
  function keepFocus(to) {
    const at = document.activeElement;
    if (!at || at === document.body || at === els.translate || at === els.cancel || at === els.save) {
      if (!to.disabled) to.focus();
    }
  }

  // Drops the result and the preview: the choices are no longer the ones it was
  // made with. A run that works for the old choices is stopped.
  function choicesChanged() {
    const hadResult = result !== null || document.body.dataset.state === 'done';
    if (run !== null) {
      stopWorker();
      setState('cancelled');
      say('stale', 'The choices changed while the translation ran: it was stopped. ' +
                   'Translate again for the new choices.');
    } else if (hadResult) {
      say('stale', 'The choices changed: translate again to get a result for them.');
      setState('idle');
    } else if (canRun && document.body.dataset.state !== 'idle') {
      say(null, '');
      setState('idle');
    }
    dropResult();
    // The console and the progress bar were the old result's.
    consoleBytes = [];
    showConsole();
    els.progress.value = 0;
    showCommand();
    askNames();
  }

  // Asks the worker for the column names of the current choices (no header row
  // chosen: the preview's columns are named by them). Also gets the worker, and
  // the program's code, ready before Translate is clicked.
  async function askNames() {
    const file = els.file.files[0];  // the first input gives the names, as it does the header row
    const cfgFile = els.table.value === 'config' ? els.config.files[0] : null;
    const id = ++runId;
    names = {id, names: null, known: false, asked: false};
    document.body.dataset.names = 'none';
    if (!file || !canRun || (els.table.value === 'config' && !cfgFile)) return;
    if (jsonLines()) {
      // Each object names its values.
      names.known = true;
      document.body.dataset.names = 'known';
      return;
    }
    let config = null;
    if (cfgFile) {
      try {
        config = new Uint8Array(await cfgFile.arrayBuffer());
      } catch (e) {
        return;  // said when the run reads it
      }
    }
    if (names.id !== id || run !== null) return;
    if (!worker) worker = startWorker();
    if (!worker) return;
    listen(worker);
    names.asked = true;
    document.body.dataset.names = 'asked';
    worker.postMessage({type: 'names', id, file, config, headerArgs: options(true), syncReads});
  }

  // The column names arrived: the preview of a result for the same choices
  // takes them.
  function namesArrived(m) {
    if (m.id !== names.id) return;
    names = {id: m.id, names: m.names, known: true, asked: false};
    document.body.dataset.names = 'known';
    if (result && result.namesId === m.id && !result.headerRow && m.names) {
      showPreview(result.head, result.head.length === result.size, m.names, false);
    }
    // (A run that offered no result waited for the names too: it has nothing more to show.)
    if (document.body.dataset.preview === 'pending') document.body.dataset.preview = 'final';
  }

  function dropResult() {
    result = null;
    delete document.body.dataset.preview;
    els.previewNames.textContent = '';
    showNote(null);
    els.save.disabled = true;
    els.save.removeAttribute('aria-describedby');
    els.preview.replaceChildren();
  }

  function stopWorker() {
    if (worker) worker.terminate();
    worker = null;
    run = null;
    names.asked = false;
  }

  // ---- a run ----

  function lastMatch(re, text) {
    let m;
    let last = null;
    re.lastIndex = 0;
    while ((m = re.exec(text)) !== null) last = m;
    return last;
  }

  // The line of the console that reports a fatal error: the first one that is no
  // progress and no blank.
  function reportLine(text) {
    for (const line of text.split('\n')) {
      const t = line.trim();
      if (t !== '' && !/^Working \.\.\.[\d ]*$/.test(t) && !/^[\d ]+$/.test(t)) return t;
    }
    return '';
  }

  // A fatal error's reason in plain words. The option form reports it on one
  // line ("kirolane: ..."); the classic form in the lines after "Fatal Error.",
  // as "where: what", whose what-texts are the program's established ones.
  const kPlainReasons = new Map([
    ['Field far too large to be part of MEDLINE',
     'a field of the input grew too large (9999 characters): the file is damaged, or it is not a ' +
     'MEDLINE or PubMed download'],
    ['Bad input line.', 'a line of the input is not one the table reads (a tag line whose text has 93 ' +
     'characters or more): the file is damaged, or it needs another table'],
    ['cannot open read file', 'the input could not be opened'],
    ['cannot open write file', 'the output could not be made'],
    ['input and output are the same file', 'the input and the output are the same file'],
    ['cannot open configuration file', 'the configuration file could not be opened'],
    ['write failed', 'the output could not be written'],
    ['Memory Allocation Error', 'the browser gave the translator no more memory'],
    ['memory allocation failure', 'the browser gave the translator no more memory'],
  ]);
  function fatalReason(text) {
    const lines = text.split('\n').map((l) => l.trim());
    const own = lines.find((l) => l.startsWith('kirolane: '));
    if (own) return own.slice('kirolane: '.length);
    const at = lines.indexOf('Fatal Error.');
    if (at >= 0 && lines[at + 1]) {
      const m = /^[^:]*: (.*)$/.exec(lines[at + 1]);
      const what = m ? m[1] : lines[at + 1];
      return kPlainReasons.get(what) || what.replace(/\.$/, '');
    }
    return '';
  }

  // Why a run stopped early: the notices that stop a run, in plain words (the
  // console lists them all).
  const kStopReasons = new Map([
    [4, 'an odd line (a zero byte, or a line far too long), as in a file that is no text'],
    [5, 'the reference limit was reached (32,766 references from one input with an old table)'],
    [7, 'the input could not be read to its end'],
  ]);
  function stopReason(text) {
    const reasons = [];
    for (const m of text.matchAll(/notice code: +(\d+) -- (.*)/g)) {
      const code = Number(m[1]);
      if (kStopReasons.has(code)) reasons.push(kStopReasons.get(code));
    }
    return reasons.join('; ');
  }

  // Whether `bytes` are UTF-8 (a part cut short may end inside a character).
  function isUtf8(bytes, whole) {
    let end = bytes.length;
    if (!whole) {
      const lf = bytes.lastIndexOf(10);
      end = lf >= 0 ? lf + 1 : 0;
    }
    try {
      new TextDecoder('utf-8', {fatal: true}).decode(bytes.subarray(0, end));
      return true;
    } catch (e) {
      return false;
    }
  }

  // The note under the status line: null hides it; text and a control to focus.
  function showNote(text, focusId, focusLabel) {
    els.note.replaceChildren();
    els.note.hidden = text === null;
    if (text === null) return;
    els.note.append(text + ' ');
    if (focusId) {
      const go = document.createElement('button');
      go.type = 'button';
      go.id = 'note-go';
      go.textContent = focusLabel;
      go.addEventListener('click', () => $(focusId).focus());
      els.note.append(go);
    }
  }

  // The status line after a run that ended: what the exit status and the output
  // say, and whether the output may be saved.
  function finish(m, job, file) {
    const text = els.console.textContent;
    const status = m.status;
    const size = m.pieces ? m.pieces.reduce((n, p) => n + p.length, 0) : 0;
    // The output holds a reference when it holds more than the header row.
    // (and than its byte-order mark).
    let headerBytes = 0;
    const head = m.head;
    const hasBom = head.length >= 3 && head[0] === 0xef && head[1] === 0xbb && head[2] === 0xbf;
    if (hasBom) headerBytes = 3;
    if (job.headerRow && head.length > headerBytes) {
      const lf = head.indexOf(10, headerBytes);
      headerBytes = lf < 0 ? head.length : lf + 1;
    }
    const rows = size > headerBytes;
    const counted = lastMatch(/References translated: (\d+)/g, text);
    const refs = counted ? Number(counted[1]) : null;
    const refsText = refs === null ? '' : refs.toLocaleString('en') + (refs === 1 ? ' reference' : ' references');
    const name = job.outName;
    const saveName = 'Save ' + kFormatNames[job.format];
    const inNames = job.inputs.length > 1 ? job.inputs.length + ' inputs' : file.name;
    let offer = false;
    if (status === 130) {
      // Several inputs that would need different tables: refused before any output.
      say('refused', 'Not translated (status 130): ' + (fatalReason(text) || 'the command line refused the inputs') +
                     '. Nothing to save: choose files of one kind together, or one table for them all.');
    } else if (status === 0 && rows && refs !== 0) {
      say('success', 'Translated: ' + (refsText || 'the input') + ' in ' + name +
                     ' (' + size.toLocaleString('en') + ' bytes). ' + saveName + ' saves it.');
      offer = true;
    } else if (status === 0 || status === 70 || (status === 40 && !rows) ||
               (!rows && status !== 40 && reportLine(text) === '')) {
      say('nothing', 'Nothing translated: ' + inNames + (job.inputs.length > 1 ? ' hold' : ' holds') +
                     ' no reference this table reads' +
                     (status === 0 ? '' : ' (status ' + status + ')') +
                     '. Is it a MEDLINE or PubMed download? The console lists the notices.');
    } else if (status === 40) {
      // A notice that stops the run, or a fatal error that ends the data early
      // (gzip data corrupt or cut short, ill-formed XML) after the rows before it.
      const why = stopReason(text) || fatalReason(text);
      say('stopped', 'Stopped early (status 40)' + (why ? ': ' + why : '') + '. The output holds ' +
                     (refsText || 'the references') + ' before the stop, not the whole input.' +
                     (why ? '' : ' The console says why.'));
      offer = true;
    } else {
      const report = fatalReason(text) || reportLine(text);
      say(rows ? 'stopped' : 'fatal',
          'Fatal error (status ' + status + ')' + (report ? ': ' + report : '') +
          (rows ? '. The output holds the references before the error, not the whole input.'
                : '. Nothing to save.'));
      offer = rows;
    }
    // Without a header row the columns get their names from a second, short run,
    // whose answer may still be on its way.
    const known = job.headerRow || names.known || !names.asked;
    if (m.pieces && rows) showPreview(m.head, m.head.length === size, job.headerRow ? null : names.names, job.headerRow);
    document.body.dataset.preview = known ? 'final' : 'pending';
    if (offer) {
      result = {pieces: m.pieces, size, name, head: m.head, headerRow: job.headerRow, namesId: names.id,
                format: job.format};
      // Bytes as they are, from an input in an old character set: the output is
      // no UTF-8, which a byte-order mark would claim it is.
      const converted = els.encoding.value !== 'utf-8' || job.format === 'jsonl' || job.format === 'ris';
      if (!converted && !isUtf8(m.head.subarray(hasBom ? 3 : 0), m.head.length === size)) {
        const bom = job.args.includes('--bom');
        showNote((bom ? 'The output starts with a UTF-8 byte-order mark, but its bytes are not UTF-8: '
                      : 'The output is not UTF-8: ') +
                 'the input is in an old character set (the preview shows it as Latin-1), and its bytes ' +
                 'are written as they are. Choose that character set as the input character set to get ' +
                 'UTF-8' + (bom ? ' that the mark is right for.' : '.'), 'encoding', 'Choose the input character set');
      }
      els.save.disabled = false;
      if (document.body.dataset.outcome !== 'success') els.save.setAttribute('aria-describedby', 'status');
    }
    setState('done', status);
  }

  function failed(text) {
    say('failed', text);
    setState('failed');
  }

  function startWorker() {
    try {
      return new Worker('worker.js');
    } catch (e) {
      canRun = false;
      failed('The translator could not start (' + (e && e.message || e) + '). ' +
             (location.protocol === 'file:' ? kServeIt : 'Reload the page to try again.'));
      return null;
    }
  }

  async function translate() {
    const files = inputs();
    const file = files[0];
    if (!file || run !== null || !canRun) return;
    const shared = sharedName(files);
    if (shared !== null) {
      failed('Two of the files chosen are named ' + shared + ': the translator takes each input by its ' +
             'name. Rename one, or choose them apart.');
      return;
    }
    const id = ++runId;
    document.body.dataset.runs = String(Number(document.body.dataset.runs || 0) + 1);
    const cfgFile = els.table.value === 'config' ? els.config.files[0] : null;
    const headerRow = headerChosen();
    const job = {
      type: 'run',
      id,
      inputs: files,
      config: null,
      args: options(headerRow),
      format: els.format.value,
      outName: outputName(files),
      syncReads,
    };
    run = {id, file, job, headerRow, announced: 0};
    dropResult();
    consoleBytes = [];
    showConsole();
    els.progress.value = 0;
    setState('working');
    say('working', 'Translating ' + (files.length > 1 ? files.length + ' files' : file.name) + ' …');
    showCommand();
    keepFocus(els.cancel);
    if (cfgFile) {
      try {
        job.config = new Uint8Array(await cfgFile.arrayBuffer());
      } catch (e) {
        if (run === null || run.id !== id) return;
        run = null;
        failed('The configuration file ' + cfgFile.name + ' could not be read: it was changed, moved or ' +
               'deleted after it was chosen. Choose it again.');
        showCommand();
        keepFocus(els.translate);
        return;
      }
      if (run === null || run.id !== id) return;
    }
    const fresh = !worker;
    if (!worker) worker = startWorker();
    if (!worker) {
      run = null;
      showCommand();
      return;
    }
    listen(worker);
    // A new worker (after a Cancel) has not been asked for the names yet.
    if (!headerRow && !names.known && !names.asked) {
      names = {id: ++runId, names: null, known: false, asked: true};
      worker.postMessage({type: 'names', id: names.id, file, config: job.config, headerArgs: options(true),
                          syncReads});
    }
    worker.postMessage(job);
  }

  // What the worker says, about the run that works or the names asked for;
  // anything about a job that is no longer wanted is passed over.
  function listen(w) {
    if (w.onmessage) return;
    w.onmessage = (event) => {
      const m = event.data;
      if (w !== worker) return;
      if (m.type === 'names') {
        namesArrived(m);
        return;
      }
      if (run === null || m.id !== run.id) return;
      const file = run.file;
      if (m.type === 'progress') {
        const part = m.total > 0 ? m.read / m.total : 1;
        els.progress.value = part;
        for (const b of m.console) consoleBytes.push(b);
        showConsole();
        const tenths = Math.floor(part * 10);
        if (tenths > run.announced && tenths < 10) {
          run.announced = tenths;
          say('working', 'Translating ' + (run.job.inputs.length > 1 ? run.job.inputs.length + ' files' : file.name) +
                         ': ' + tenths * 10 + '% read');
        }
        return;
      }
      const job = {...run.job, headerRow: run.headerRow};
      run = null;
      consoleBytes = Array.from(m.console);
      showConsole();
      if (m.type === 'failed') {
        if (m.reason === 'read') {
          failed('The input ' + (m.name || file.name) + ' could not be read: it was changed, moved or deleted after ' +
                 'it was chosen. Choose it again.');
        } else {
          failed('The translator could not run (' + m.message + '). Reload the page to try again.');
        }
        stopWorker();
      } else {
        els.progress.value = 1;
        finish(m, job, file);
      }
      showCommand();
      keepFocus(els.save.disabled ? els.translate : els.save);
    };
    w.onerror = (event) => {
      event.preventDefault();
      if (w !== worker) return;
      const wasRunning = run !== null;
      stopWorker();
      if (!wasRunning) return;  // a question for names: the run will say it
      failed('The translator could not run (' + (event.message || 'its script did not load') +
             '). Reload the page to try again.');
      showCommand();
      keepFocus(els.translate);
    };
  }

  function cancel() {
    if (run === null) return;
    const name = run.file.name;
    stopWorker();
    dropResult();
    els.progress.value = 0;
    setState('cancelled');
    say('cancelled', 'Cancelled: the translation of ' + name + ' was stopped. Nothing to save.');
    showCommand();
    keepFocus(els.translate);
  }

  function save() {
    if (!result) return;
    const type = {csv: 'text/csv', tsv: 'text/tab-separated-values', jsonl: 'application/jsonl',
                  ris: 'application/x-research-info-systems'}[result.format];
    const url = URL.createObjectURL(new Blob(result.pieces, {type}));
    const a = document.createElement('a');
    a.href = url;
    a.download = result.name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // ---- choosing a file by dropping it ----

  // Takes the files of a drop anywhere on the page, in their order (several go
  // into one output); the browser never opens a dropped file in the page's place.
  function takeDrop(e) {
    e.preventDefault();
    els.drop.classList.remove('over');
    const files = e.dataTransfer ? Array.from(e.dataTransfer.files) : [];
    if (files.length === 0) return;
    const all = new DataTransfer();
    for (const f of files) all.items.add(f);
    els.file.files = all.files;
    choicesChanged();
  }

  // ---- the sample ----

  // Chooses the sample export shipped with the page and translates it with the
  // current choices.
  async function trySample() {
    if (run !== null || !canRun) return;
    els.sample.disabled = true;
    let file;
    try {
      const r = await fetch(kSampleName);
      if (!r.ok) throw new Error(kSampleName + ': ' + r.status);
      file = new File([await r.blob()], kSampleName, {type: 'text/plain'});
    } catch (e) {
      failed('The sample could not be loaded (' + (e && e.message || e) + '). Reload the page to try again.');
      els.sample.disabled = false;
      return;
    }
    els.sample.disabled = false;
    if (run !== null) return;
    const one = new DataTransfer();
    one.items.add(file);
    els.file.files = one.files;
    choicesChanged();
    await translate();
  }

  // ---- wiring ----

  const kServeIt = 'This page must be served by a web server, not opened as a file: for example run ' +
                   '"python3 -m http.server" in its folder and open http://127.0.0.1:8000/.';
  let canRun = typeof Worker === 'function' && typeof WebAssembly === 'object';
  if (location.protocol === 'file:') {
    canRun = false;
    failed('The translator cannot start here. ' + kServeIt);
  } else if (!canRun) {
    failed('This browser cannot run the translator: it needs Web Workers and WebAssembly.');
  }

  for (const el of [els.file, els.table, els.config, els.header, els.keepQuotes, els.encoding, els.unique,
                    els.format, els.bom]) {
    el.addEventListener('change', choicesChanged);
  }
  els.translate.addEventListener('click', translate);
  els.cancel.addEventListener('click', cancel);
  els.save.addEventListener('click', save);
  els.sample.addEventListener('click', trySample);
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
    els.drop.classList.add('over');
  });
  document.addEventListener('dragleave', (e) => {
    if (e.relatedTarget === null) els.drop.classList.remove('over');
  });
  document.addEventListener('drop', takeDrop);
  showCommand();
})();
