// The translation itself: runs the kirolane program (compiled to WebAssembly from
// the same sources as the command-line one) away from the page, so that the page
// stays responsive however large the download is.
//
// Two kinds of job, each with an id that every message about it carries:
//   {type: 'names', id, file, config, headerArgs, syncReads}: the column names the program
//       gives for these choices, from a short run over the input's first part;
//       answered by {type: 'names', id, names}. The page asks as soon as the
//       choices are made: the short run also lets the browser compile the
//       program's busiest code fully before the translation starts.
//   {type: 'run', id, inputs, config, args, outName, syncReads}: the translation
//       of the inputs (Files, in order: `args input output` for one, as the
//       classic form takes them, `args -o output input...` for several).
//       Messages out:
//   {type: 'progress', read, total, console}  while the program runs
//   {type: 'done', status, console, pieces, head}  at its end
//   {type: 'failed', reason, message, console, name}  when the program could not run,
//       or an input could not be read (reason 'read', `name` the input's: the file changed or went away
//       after it was chosen; 'start': the program itself could not be loaded)
// `console` carries the bytes the program wrote to its console (since the last
// progress message; all of them at the end); `pieces` is the output file as
// Uint8Arrays that follow one another (null when the run made none), `head` its
// first bytes, `names` the header row the program writes for these choices over
// the input's first part (null when it writes none or the part cannot be read).
// The page ends a run it no longer wants by terminating this worker.
'use strict';

importScripts('kirolane.js'); /* global createKirolane */

let compiled = null;  // the WebAssembly module, compiled once; one instance per run
let syncReader = null;  // the FileReaderSync of the synchronous reads
const kInputPart = 8 << 20;  // bytes of the input read from the file at a time
const kPartsAhead = 5;       // parts being read while the program works on one
const kOutputChunk = 4 << 20;  // the output is kept in pieces of this size
const kPreviewBytes = 2 << 20;  // the start of the output the page previews
const kErrnoIo = 29;  // EIO, what the program sees when its input cannot be read

// The browser can suspend the program while a part of the input is read (the
// WebAssembly JavaScript Promise Integration); without it, or when a job asks
// for it (syncReads: the page's ?reads=sync, which the browser test uses to run
// that path too), the parts are read synchronously, one at a time, when the
// program reaches them.
const canSuspend = typeof WebAssembly.Suspending === 'function' &&
                   typeof WebAssembly.promising === 'function';

function fileReader() {
  if (!syncReader) syncReader = new FileReaderSync();
  return syncReader;
}

function wasmModule() {
  if (!compiled) {
    // Compiled as it arrives, which lets the browser keep the compiled code for
    // the next visit; from its bytes when the server names another content type.
    const fetched = fetch('kirolane.wasm').then((r) => {
      if (!r.ok) throw new Error('kirolane.wasm: ' + r.status);
      return r;
    });
    compiled = fetched.then((r) => WebAssembly.compileStreaming(r.clone()))
                   .catch(() => fetched.then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b)));
  }
  return compiled;
}

// The parts of the input are read by a worker of their own (reader.js), so that
// the reading goes on while the program runs on this thread; without one (it
// could not start, or it failed), here.
let partReader;  // the reader worker; null when there is none
const partsAsked = new Map();  // "run index" -> {resolve, reject}

function partReaderWorker() {
  if (partReader === undefined) {
    try {
      partReader = new Worker('reader.js');
      partReader.onmessage = (event) => {
        const {job, index, buffer, error} = event.data;
        const key = job + ' ' + index;
        const asked = partsAsked.get(key);
        if (!asked) return;
        partsAsked.delete(key);
        if (error !== undefined) asked.reject(new Error(error));
        else asked.resolve(buffer);
      };
      partReader.onerror = (event) => {
        event.preventDefault();
        partReader.terminate();
        partReader = null;
        for (const asked of partsAsked.values()) asked.reject(new Error('the reader stopped'));
        partsAsked.clear();
      };
    } catch (e) {
      partReader = null;
    }
  }
  return partReader;
}

// The bytes of blob.slice(start, end), part `index` of run `job`, as an ArrayBuffer.
function readPart(job, blob, index, start, end) {
  const r = partReaderWorker();
  if (!r) return blob.slice(start, end).arrayBuffer();
  return new Promise((resolve, reject) => {
    partsAsked.set(job + ' ' + index, {resolve, reject});
    r.postMessage({job, blob, index, start, end});
  });
}

// The key of the program's main function among the instance's exports, as the
// glue code names it (its names are shortened); null when it cannot be told.
function mainExportKey() {
  const m = /_main=Module\["_main"\]=Module\["asm"\]\["(\w+)"\]/.exec(String(createKirolane));
  return m ? m[1] : null;
}

// The input, read part by part: `ensureAsync(position)` makes the part holding
// `position` ready, reading the next ones ahead (when the program can wait for
// them); `copy()` serves a read from it, reading the part first when it cannot
// wait. A part that cannot be read leaves `error` set.
class InputParts {
  static runs = 0;  // the runs that have read an input so far

  constructor(blob, asynchronous) {
    this.blob = blob;
    // Parts asked of the reader are told apart by the run they are for.
    this.job = ++InputParts.runs;
    this.size = blob.size;
    this.asynchronous = asynchronous;
    this.pending = new Map();  // part index -> Promise of its bytes
    this.index = -1;
    this.bytes = null;
    this.error = null;
  }
  partOf(position) { return Math.floor(position / kInputPart); }
  needs(position) { return position < this.size && !this.error && this.partOf(position) !== this.index; }
  slice(index) { return this.blob.slice(index * kInputPart, Math.min(this.size, (index + 1) * kInputPart)); }
  startReading(index) {
    if (index * kInputPart >= this.size || this.pending.has(index)) return;
    const p = readPart(this.job, this.blob, index, index * kInputPart, Math.min(this.size, (index + 1) * kInputPart));
    p.catch(() => {});  // seen when awaited
    this.pending.set(index, p);
  }
  // Starts reading the part of `index` and the kPartsAhead - 1 after it; forgets
  // the parts before it.
  readAhead(index) {
    for (let k = index; k < index + kPartsAhead; ++k) this.startReading(k);
    for (const key of this.pending.keys()) if (key < index) this.pending.delete(key);
  }
  async ensureAsync(position) {
    const index = this.partOf(position);
    if (index === this.index || position >= this.size || this.error) return;
    this.readAhead(index);
    try {
      this.bytes = new Uint8Array(await this.pending.get(index));
      this.index = index;
    } catch (e) {
      this.error = e;
    }
    this.pending.delete(index);
  }
  ensureSync(position) {
    const index = this.partOf(position);
    if (index === this.index || position >= this.size || this.error) return;
    try {
      this.bytes = new Uint8Array(fileReader().readAsArrayBuffer(this.slice(index)));
      this.index = index;
    } catch (e) {
      this.error = e;
    }
  }
  // Lets go of the bytes held and read ahead; a later read reads them again.
  release() {
    this.pending.clear();
    this.bytes = null;
    this.index = -1;
  }
  // Copies up to `length` bytes from `position` into `buffer` at `offset`.
  copy(buffer, offset, length, position) {
    if (!this.asynchronous) this.ensureSync(position);
    if (this.error || this.partOf(position) !== this.index) return -1;
    const from = position - this.index * kInputPart;
    const n = Math.min(length, this.bytes.length - from);
    buffer.set(this.bytes.subarray(from, from + n), offset);
    return n;
  }
}

// An output file kept in pieces of kOutputChunk bytes: it grows without copying
// what it holds. `pieces()` gives its bytes, `head(n)` the first n.
class OutputPieces {
  constructor() {
    this.chunks = [];
    this.size = 0;
    this.opened = false;  // whether the program opened the file
  }
  // Cuts the file to `size` bytes, or makes it that long with zero bytes.
  truncate(size) {
    if (size < this.size) {
      this.chunks.length = Math.ceil(size / kOutputChunk);
      const last = this.chunks[this.chunks.length - 1];
      if (last) last.fill(0, size - (this.chunks.length - 1) * kOutputChunk);
    } else {
      while (this.chunks.length * kOutputChunk < size) this.chunks.push(new Uint8Array(kOutputChunk));
    }
    this.size = size;
  }
  write(buffer, offset, length, position) {
    let done = 0;
    while (done < length) {
      const at = position + done;
      const k = Math.floor(at / kOutputChunk);
      while (this.chunks.length <= k) this.chunks.push(new Uint8Array(kOutputChunk));
      const from = at - k * kOutputChunk;
      const n = Math.min(length - done, kOutputChunk - from);
      this.chunks[k].set(buffer.subarray(offset + done, offset + done + n), from);
      done += n;
    }
    this.size = Math.max(this.size, position + length);
    return length;
  }
  read(buffer, offset, length, position) {
    const end = Math.min(this.size, position + length);
    let done = 0;
    while (position + done < end) {
      const at = position + done;
      const k = Math.floor(at / kOutputChunk);
      const from = at - k * kOutputChunk;
      const n = Math.min(end - at, kOutputChunk - from);
      buffer.set(this.chunks[k].subarray(from, from + n), offset + done);
      done += n;
    }
    return done;
  }
  pieces() {
    return this.chunks.map((c, k) => c.subarray(0, Math.min(kOutputChunk, this.size - k * kOutputChunk)));
  }
  head(n) {
    const out = new Uint8Array(Math.min(n, this.size));
    this.read(out, 0, out.length, 0);
    return out;
  }
}

// Makes the file at `path` one whose contents are an OutputPieces: the program
// opens it (and truncates it) as any file, and its writes land in the pieces.
function pieceFile(FS, path) {
  FS.writeFile(path, new Uint8Array(0));
  const node = FS.lookupPath(path).node;
  const store = new OutputPieces();
  Object.defineProperty(node, 'usedBytes', {get: () => store.size, set: () => {}});
  node.contents = null;
  const nodeOps = Object.assign({}, node.node_ops);
  const setattr = node.node_ops.setattr;
  nodeOps.setattr = (n, attr) => {
    if (attr.size !== undefined) store.truncate(attr.size);
    const rest = Object.assign({}, attr);
    delete rest.size;
    setattr(n, rest);
  };
  node.node_ops = nodeOps;
  const streamOps = Object.assign({}, node.stream_ops);
  streamOps.read = (stream, buffer, offset, length, position) => store.read(buffer, offset, length, position);
  streamOps.write = (stream, buffer, offset, length, position) => store.write(buffer, offset, length, position);
  streamOps.open = () => { store.opened = true; };
  streamOps.allocate = () => {};
  streamOps.mmap = () => { throw new FS.ErrnoError(kErrnoIo); };
  node.stream_ops = streamOps;
  return store;
}

// Runs `main` once in a fresh instance (the program's tables start as on the
// command line). The inputs ({blob, name}: a File or Blob and the name it has
// in the current folder, names all different) are mounted read-only and read in
// parts of kInputPart bytes as the program reaches them; an input of the
// output's name is the output, as on the command line (which the program
// refuses). The configuration file, when there is one, lies in the current
// folder as kirolane.cfg, where the command line looks for it. `onRead` is told
// how far into the inputs, one after the other, the program has read. Returns
// {status, console, output, readError, unread}, with the output file as an
// OutputPieces (null when the run made none), readError the reason an input
// could not be read (null when each could) and unread that input's name.
async function runProgram({inputs, config, args, outName, onRead, onConsole, syncReads}) {
  const mod = await wasmModule();
  const mainKey = canSuspend && !syncReads ? mainExportKey() : null;
  const suspend = mainKey !== null;
  const consoleBytes = [];
  const toConsole = (byte) => {
    consoleBytes.push(byte & 0xff);
    if (onConsole) onConsole(byte & 0xff);
  };
  // Each input lies in the current folder under its own name (a link to the
  // mounted file), so that the program is given, and names in its reports, the
  // very names the page's "Same as:" line shows.
  const outPath = '/work/' + outName;
  let offset = 0;
  const files = inputs.map(({blob, name}) => {
    const f = {name, path: '/in/' + name, arg: name.startsWith('-') ? './' + name : name,
               parts: new InputParts(blob, suspend), offset, furthest: 0, node: null};
    offset += blob.size;
    return f;
  });
  // The program reads the inputs one after the other (after a look at the start
  // of each): the parts of the inputs before the one it reads are let go.
  const reading = (f) => {
    for (const g of files) if (g.offset < f.offset) g.parts.release();
  };
  if (suspend) files[0].parts.readAhead(0);  // while the program is made ready
  const byNode = new Map();  // mounted node -> its input
  let store = null;
  let FSref = null;
  const kirolane = await createKirolane({
    instantiateWasm(imports, receive) {
      if (suspend) {
        // The program's reads may wait for the next part of the input.
        for (const table of Object.values(imports)) {
          for (const [key, fn] of Object.entries(table)) {
            if (typeof fn !== 'function' || fn.name !== '_fd_read') continue;
            // A read that its part already serves goes on at once; only one that
            // needs the next part waits (returns a promise).
            table[key] = new WebAssembly.Suspending((fd, iov, iovcnt, pnum) => {
              const stream = FSref.getStream(fd);
              const f = stream ? byNode.get(stream.node) : undefined;
              if (!f || !f.parts.needs(stream.position)) return fn(fd, iov, iovcnt, pnum);
              reading(f);
              return f.parts.ensureAsync(stream.position).then(() => fn(fd, iov, iovcnt, pnum));
            });
          }
        }
      }
      WebAssembly.instantiate(mod, imports).then((instance) => receive(instance));
      return {};
    },
    print: () => {},
    printErr: () => {},
    preRun: [(M) => {
      const FS = M.FS;
      FSref = FS;
      // The console streams: no input (nothing is ever asked for: both file names
      // are given), and output byte for byte. They behave as a terminal does, so
      // that standard output is unbuffered and its lines and those of standard
      // error come in the order a user at a terminal would see them.
      FS.init(() => null, toConsole, toConsole);
      FS.getStream(1).tty = true;
      FS.getStream(2).tty = true;

      FS.mkdir('/in');
      FS.mount(FS.filesystems.WORKERFS, {blobs: inputs.map(({blob, name}) => ({name, data: blob}))}, '/in');
      for (const f of files) {
        const node = FS.lookupPath(f.path).node;
        const ops = Object.assign({}, node.stream_ops);
        ops.read = (stream, buffer, at, length, position) => {
          if (position >= f.parts.size || length === 0) return 0;
          if (f.parts.needs(position)) reading(f);
          const n = f.parts.copy(buffer, at, length, position);
          if (n < 0) throw new FS.ErrnoError(kErrnoIo);
          if (position + n > f.furthest) {
            f.furthest = position + n;
            if (onRead) onRead(files.reduce((sum, g) => sum + g.furthest, 0));
          }
          return n;
        };
        node.stream_ops = ops;
        f.node = node;
        byNode.set(node, f);
      }

      FS.mkdir('/work');
      FS.chdir('/work');
      for (const f of files) if (f.name !== outName) FS.symlink(f.path, '/work/' + f.name);
      if (config) FS.writeFile('/work/kirolane.cfg', config);
      store = pieceFile(FS, outPath);
    }],
  });
  const argv = files.length > 1 ? [...args, '-o', outName, ...files.map((f) => f.arg)]
                                : [...args, files[0].arg, outName];
  let status;
  if (suspend) {
    kirolane._main = WebAssembly.promising(kirolane.asm[mainKey]);
    status = await kirolane.callMain(argv);
  } else {
    status = kirolane.callMain(argv);
  }
  // The file was only prepared here: the program made it when it opened it.
  const output = store.opened ? store : null;
  const unread = files.find((f) => f.parts.error);
  return {status, console: consoleBytes, output, readError: unread ? unread.parts.error : null,
          unread: unread ? unread.name : null};
}

// The first line of a run with a header row over the first part of the input:
// the column names the program gives for these choices. Null when the program
// does not write one.
async function columnNames(job) {
  const part = job.file.slice(0, 256 * 1024);
  try {
    const run = await runProgram({inputs: [{blob: part, name: job.file.name}], config: job.config, syncReads: job.syncReads,
                                  args: job.headerArgs, outName: 'names.csv'});
    if (run.status !== 0 || !run.output) return null;
    const bytes = run.output.head(64 * 1024);
    const end = bytes.indexOf(10);
    if (end < 0) return null;
    return new TextDecoder('utf-8').decode(bytes.subarray(0, end + 1));
  } catch (e) {
    return null;
  }
}

self.onmessage = async (event) => {
  const job = event.data;
  if (job.type === 'names') {
    self.postMessage({type: 'names', id: job.id, names: await columnNames(job)});
    return;
  }
  const total = job.inputs.reduce((n, f) => n + f.size, 0);
  let pending = [];
  let lastPost = 0;
  let read = 0;
  const post = () => {
    self.postMessage({type: 'progress', id: job.id, read, total, console: Uint8Array.from(pending)});
    pending = [];
    lastPost = read;
  };
  let run;
  try {
    run = await runProgram({
      syncReads: job.syncReads,
      inputs: job.inputs.map((f) => ({blob: f, name: f.name})),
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
  } catch (e) {
    self.postMessage({type: 'failed', id: job.id, reason: 'start', message: String(e && e.message || e),
                      console: Uint8Array.from(pending)});
    return;
  }
  if (run.readError) {
    self.postMessage({type: 'failed', id: job.id, reason: 'read', name: run.unread,
                      message: String(run.readError.message || run.readError),
                      console: Uint8Array.from(run.console)});
    return;
  }
  // The output goes to the page in its pieces, handed over (not copied), with
  // its first part for the preview; the page makes a Blob of them to save.
  let pieces = null;
  let head = new Uint8Array(0);
  if (run.output) {
    pieces = run.output.pieces();
    head = run.output.head(kPreviewBytes);
    run.output = null;
  }
  self.postMessage({
    type: 'done',
    id: job.id,
    status: run.status,
    console: Uint8Array.from(run.console),
    pieces,
    head,
  }, [head.buffer, ...(pieces || []).map((p) => p.buffer)]);
};
