// The page: gathers the choices, hands the file to the worker that runs the
// program, and shows what the program wrote: its console text, the first rows of
// its output, and the output itself to save.
//
// The page's state is on <body>: data-state is idle, working, done (the program
// ran to its end; data-status holds its exit status) or failed (it could not run);
// data-runs counts the runs started.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const els = {
    file: $('file'), drop: $('drop'), dropText: $('drop-text'), table: $('table'),
    config: $('config'), header: $('header'), keepQuotes: $('keep-quotes'),
    translate: $('translate'), save: $('save'), progress: $('progress'),
    command: $('command'), console: $('console'), preview: $('preview'),
  };
  const kPreviewRows = 20;
  // The built-in MEDLINE table's IDs in column order, for naming the preview's
  // columns when the program gives no header row.
  const kMedlineIds = ['UI', 'AU', 'TI', 'RF', 'CM', 'AD', 'AB', 'MH', 'PT', 'LA', 'SO'];

  let worker = null;
  let result = null;  // {blob, name} of the last completed run
  let consoleBytes = [];

  // ---- the command line for the current choices ----

  // The options in the order the command line takes them. A configuration file is
  // used as the command line finds one: as kirolane.cfg in the current folder.
  function options(withHeader) {
    const args = [];
    const table = els.table.value;
    if (table === 'medline' || table === 'pubmed') args.push('-t', table);
    if (withHeader) args.push('-H');
    if (els.keepQuotes.checked) args.push('--keep-quotes');
    return args;
  }

  function outputName(inName) {
    const dot = inName.lastIndexOf('.');
    return (dot > 0 ? inName.slice(0, dot) : inName) + '.csv';
  }

  function quoteArg(arg) {
    return /^[\w.,:+\/@%=-]+$/.test(arg) ? arg : "'" + arg.replace(/'/g, "'\\''") + "'";
  }

  function showCommand() {
    const file = els.file.files[0];
    const inName = file ? file.name : 'input';
    const words = ['kirolane', ...options(els.header.checked), inName, outputName(inName)];
    let text = words.map(quoteArg).join(' ');
    const cfg = els.config.files[0];
    if (els.table.value === 'config') {
      text += cfg ? '   (with ' + cfg.name + ' as kirolane.cfg in the current folder)'
                  : '   (choose the configuration file)';
    }
    els.command.textContent = text;
    els.config.disabled = els.table.value !== 'config';
    els.translate.disabled = !file || (els.table.value === 'config' && !cfg) ||
                             document.body.dataset.state === 'working';
    els.dropText.textContent = file ? file.name + ' (' + file.size.toLocaleString('en') + ' bytes)'
                                    : 'Drop a MEDLINE or PubMed download here, or click to choose one';
  }

  // ---- console and preview ----

  function showConsole() {
    const text = new TextDecoder('utf-8').decode(Uint8Array.from(consoleBytes));
    els.console.textContent = text.replace(/\r\n/g, '\n');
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

  function showPreview(bytes, names, headerRow) {
    const text = new TextDecoder('utf-8').decode(bytes);
    let rows = parseRecords(text, kPreviewRows + (headerRow ? 1 : 0));
    let columns = null;
    if (headerRow && rows.length > 0) {
      columns = rows[0];
      rows = rows.slice(1);
    } else if (names) {
      columns = parseRecords(names, 1)[0] || null;
    }
    const width = Math.max(columns ? columns.length : 0, ...rows.map((r) => r.length));
    if (!columns || columns.length !== width) {
      const table = els.table.value;
      columns = (table === 'auto' || table === 'medline') && width === kMedlineIds.length
                    ? kMedlineIds.slice()
                    : Array.from({length: width}, (_, k) => String(k + 1));
    }
    const head = document.createElement('thead');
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
        td.textContent = record[k] !== undefined ? record[k] : '';
      }
    }
    els.preview.replaceChildren(head, body);
  }

  // ---- a run ----

  function setState(state, status) {
    document.body.dataset.state = state;
    if (status === undefined) delete document.body.dataset.status;
    else document.body.dataset.status = String(status);
  }

  async function translate() {
    const file = els.file.files[0];
    if (!file) return;
    document.body.dataset.runs = String(Number(document.body.dataset.runs || 0) + 1);
    setState('working');
    const cfgFile = els.table.value === 'config' ? els.config.files[0] : null;
    const headerRow = els.header.checked;
    const job = {
      file,
      config: null,
      args: options(headerRow),
      outName: outputName(file.name),
      // The column names, when the output has no header row: from a short run
      // that writes one.
      headerArgs: headerRow ? null : options(true),
    };
    result = null;
    consoleBytes = [];
    showConsole();
    els.preview.replaceChildren();
    els.save.disabled = true;
    els.progress.value = 0;
    showCommand();
    if (cfgFile) job.config = new Uint8Array(await cfgFile.arrayBuffer());

    if (!worker) worker = new Worker('worker.js');
    worker.onmessage = (event) => {
      const m = event.data;
      if (m.type === 'progress') {
        els.progress.value = m.total > 0 ? m.read / m.total : 1;
        for (const b of m.console) consoleBytes.push(b);
        showConsole();
        return;
      }
      consoleBytes = Array.from(m.console);
      showConsole();
      if (m.type === 'failed') {
        els.console.textContent += '\n[the translator could not run: ' + m.message + ']\n';
        setState('failed');
      } else {
        els.progress.value = 1;
        if (m.output) {
          showPreview(m.head, m.names, headerRow);
          result = {blob: m.output, name: job.outName};
          els.save.disabled = false;
        }
        setState('done', m.status);
      }
      showCommand();
    };
    worker.onerror = (event) => {
      event.preventDefault();
      els.console.textContent += '\n[the translator could not run: ' + event.message + ']\n';
      worker.terminate();
      worker = null;
      setState('failed');
      showCommand();
    };
    worker.postMessage(job);
  }

  function save() {
    if (!result) return;
    const url = URL.createObjectURL(result.blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = result.name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // ---- wiring ----

  for (const el of [els.file, els.table, els.config, els.header, els.keepQuotes]) {
    el.addEventListener('change', showCommand);
  }
  els.translate.addEventListener('click', translate);
  els.save.addEventListener('click', save);
  els.drop.addEventListener('dragover', (e) => {
    e.preventDefault();
    els.drop.classList.add('over');
  });
  els.drop.addEventListener('dragleave', () => els.drop.classList.remove('over'));
  els.drop.addEventListener('drop', (e) => {
    e.preventDefault();
    els.drop.classList.remove('over');
    if (e.dataTransfer.files.length > 0) {
      els.file.files = e.dataTransfer.files;
      showCommand();
    }
  });
  showCommand();
})();
