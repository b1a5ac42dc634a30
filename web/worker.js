// The translation itself: runs the kirolane program (compiled to WebAssembly from
// the same sources as the command-line one) away from the page, so that the page
// stays responsive however large the download is.
//
// One message in: {file, config, args, outName, headerArgs}. Messages out:
//   {type: 'progress', read, total, console}  while the program runs
//   {type: 'done', status, console, output, head, names}  at its end
//   {type: 'failed', message, console}  when the program could not run at all
// `console` carries the bytes the program wrote to its console (since the last
// progress message; all of them at the end); `output` is the output file as a
// Blob (null when the run made none), `head` its first bytes, `names` the header
// row the program writes for these choices (null when not asked for or none).
'use strict';

importScripts('kirolane.js'); /* global createKirolane */

let compiled = null;  // the WebAssembly module, compiled once; one instance per run
let reader = null;
const kInputPart = 4 << 20;  // bytes of the input read from the file at a time
const kPreviewBytes = 2 << 20;  // the start of the output the page previews

function fileReader() {
  if (!reader) reader = new FileReaderSync();
  return reader;
}

function wasmModule() {
  if (!compiled) {
    compiled = fetch('kirolane.wasm')
                   .then((r) => {
                     if (!r.ok) throw new Error('kirolane.wasm: ' + r.status);
                     return r.arrayBuffer();
                   })
                   .then((bytes) => WebAssembly.compile(bytes));
  }
  return compiled;
}

// Runs `main` once in a fresh instance (the program's tables start as on the
// command line). The input is a File or Blob, mounted read-only and read in the
// blocks the program asks for; nothing else of it is copied. The configuration
// file, when there is one, lies in the current folder as kirolane.cfg, where the
// command line looks for it. Returns {status, console, output} with the output
// file's bytes, or output null when the run made none.
async function runProgram({input, inName, config, args, outName, onRead, onConsole}) {
  const mod = await wasmModule();
  const consoleBytes = [];
  const toConsole = (byte) => {
    consoleBytes.push(byte & 0xff);
    if (onConsole) onConsole(byte & 0xff);
  };
  const inPath = '/in/' + inName;
  const outPath = '/work/' + outName;
  const kirolane = await createKirolane({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(mod, imports).then((instance) => receive(instance));
      return {};
    },
    print: () => {},
    printErr: () => {},
    preRun: [(M) => {
      const FS = M.FS;
      // The console streams: no input (nothing is ever asked for: both file names
      // are given), and output byte for byte. They behave as a terminal does, so
      // that standard output is unbuffered and its lines and those of standard
      // error come in the order a user at a terminal would see them.
      FS.init(() => null, toConsole, toConsole);
      FS.getStream(1).tty = true;
      FS.getStream(2).tty = true;

      FS.mkdir('/in');
      FS.mount(FS.filesystems.WORKERFS, {blobs: [{name: inName, data: input}]}, '/in');
      // The program reads in blocks of some ten kilobytes; each read of the file
      // itself costs a round trip to the browser, so it is read a few megabytes at
      // a time and the program's reads are served from that part.
      const node = FS.lookupPath(inPath).node;
      const ops = Object.assign({}, node.stream_ops);
      let part = new Uint8Array(0);
      let partStart = 0;
      ops.read = (stream, buffer, offset, length, position) => {
        const size = stream.node.size;
        if (position >= size || length === 0) return 0;
        if (position < partStart || position >= partStart + part.length) {
          const end = Math.min(size, position + Math.max(length, kInputPart));
          part = new Uint8Array(fileReader().readAsArrayBuffer(stream.node.contents.slice(position, end)));
          partStart = position;
        }
        const from = position - partStart;
        const n = Math.min(length, part.length - from);
        buffer.set(part.subarray(from, from + n), offset);
        if (onRead) onRead(position + n);
        return n;
      };
      node.stream_ops = ops;

      FS.mkdir('/work');
      FS.chdir('/work');
      if (config) FS.writeFile('/work/kirolane.cfg', config);
    }],
  });
  const status = kirolane.callMain([...args, inPath, outName]);
  let output = null;
  try {
    const node = kirolane.FS.lookupPath(outPath).node;
    const used = node.usedBytes || 0;
    // The file's own storage is handed on: its first `used` bytes are the output.
    output = {buffer: node.contents ? node.contents.buffer : new ArrayBuffer(0),
              offset: node.contents ? node.contents.byteOffset : 0, length: used};
  } catch (e) {
    output = null;  // the run stopped before it made the output file
  }
  return {status, console: consoleBytes, output};
}

// The first line of a run with a header row over the first part of the input:
// the column names the program gives for these choices. Null when the program
// does not write one.
async function columnNames(job) {
  const part = job.file.slice(0, 256 * 1024);
  try {
    const run = await runProgram({input: part, inName: job.file.name, config: job.config,
                                  args: job.headerArgs, outName: 'names.csv'});
    if (run.status !== 0 || !run.output) return null;
    const bytes = new Uint8Array(run.output.buffer, run.output.offset, run.output.length);
    const end = bytes.indexOf(10);
    if (end < 0) return null;
    return new TextDecoder('utf-8').decode(bytes.subarray(0, end + 1));
  } catch (e) {
    return null;
  }
}

self.onmessage = async (event) => {
  const job = event.data;
  const total = job.file.size;
  let pending = [];
  let lastPost = 0;
  let read = 0;
  const post = () => {
    self.postMessage({type: 'progress', read, total, console: Uint8Array.from(pending)});
    pending = [];
    lastPost = read;
  };
  try {
    const run = await runProgram({
      input: job.file,
      inName: job.file.name,
      config: job.config,
      args: job.args,
      outName: job.outName,
      onRead: (upTo) => {
        read = Math.max(read, upTo);
        if (read - lastPost >= total / 100 || read === total) post();
      },
      onConsole: (byte) => {
        pending.push(byte);
        if (byte === 10) post();
      },
    });
    // The output goes to the page as a Blob (handed over, not copied again), with
    // its first part for the preview; the program's instance and its files are
    // gone once this returns.
    let output = null;
    let head = new Uint8Array(0);
    if (run.output) {
      const bytes = new Uint8Array(run.output.buffer, run.output.offset, run.output.length);
      output = new Blob([bytes], {type: 'text/csv'});
      head = bytes.slice(0, kPreviewBytes);
      run.output = null;
    }
    const names = job.headerArgs ? await columnNames(job) : null;
    self.postMessage({
      type: 'done',
      status: run.status,
      console: Uint8Array.from(run.console),
      output,
      head,
      names,
    }, [head.buffer]);
  } catch (e) {
    self.postMessage({type: 'failed', message: String(e && e.message || e), console: Uint8Array.from(pending)});
  }
};
