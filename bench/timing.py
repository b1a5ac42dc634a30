#!/usr/bin/env python3
"""The benchmark's sections: each times kirolane beside its peer.

Called by bench/run, which builds the binary and passes its options on; see
there and bench/README.md.  Python 3 standard library only.

Every timed run starts fresh processes, with every output of the section
removed beforehand (outside the timing: on ext4 rewriting a file that was
just written waits for the disk), and measures the wall time from the first
fork to the exit of the last process of the run (kirolane, and the `cat`
that reads its pipe or FIFO).  The subjects of a section alternate, round
after round; a first, untimed round warms the page cache.

The peak resident set size comes from separate runs under /usr/bin/time -v
("Maximum resident set size", the ru_maxrss that wait4() gives /usr/bin/time
for its child), so that the timed runs carry no wrapper.  Without
/usr/bin/time it is wait4()'s ru_maxrss of the timed runs, which also counts
the pages of this Python process that the child held between fork and exec:
an upper bound, marked with a "<=".

Sections:
  file    old-style downloads of each size: dd bs=64K, then kirolane in out
          with standard output a file, a pipe and a terminal (a pty)
  pipe    the largest download: kirolane -o - in | cat > /dev/null, and
          kirolane in FIFO with `cat FIFO > /dev/null` reading, beside the
          output into a file
  pubmed  a PubMed export of the same size, with the PubMed table
          (-t pubmed, or examples/pubmed.cfg as kirolane.cfg), beside the
          old-style download with the built-in table, in MB/s; and the same
          export as tsv and JSON Lines (--format) beside its CSV
  jobs    several inputs of the largest size into one output (-o) and into
          a folder (-d): -j 1 beside -j 0, as a speed-up factor
  rss     the peak resident set of the classic form on each size
  input   the largest download with --encoding=latin1 and with --unique
          (on the input once, and on two copies of it, half of the
          references then duplicates) beside the same run without them
"""

import argparse
import hashlib
import os
import pty
import re
import select
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
GEN = os.path.join(HERE, "gen_medline.py")
TIME = "/usr/bin/time"
CAT = shutil.which("cat") or "/bin/cat"
DD = shutil.which("dd") or "/bin/dd"
SECTIONS = ("file", "pipe", "pubmed", "jobs", "rss", "input")
MIB = 1024  # KB in a MiB


# --------------------------------------------------------------------------
# Running one command
# --------------------------------------------------------------------------


def drain(fd):
    """Reads `fd` to its end in a thread; returns the thread."""
    def loop():
        try:
            while os.read(fd, 65536):
                pass
        except OSError:  # a pty's master reports EIO once the child has gone
            pass
    t = threading.Thread(target=loop, daemon=True)
    t.start()
    return t


def spawn(argv, cwd, stdin_fd, stdout_fd, stderr_fd, close_fds=()):
    """Forks and execs argv with the three descriptors; returns the pid."""
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            os.dup2(stdin_fd, 0)
            os.dup2(stdout_fd, 1)
            os.dup2(stderr_fd, 2)
            for fd in close_fds:
                os.close(fd)
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    return pid


def exited_within(pid, seconds):
    """True when the child `pid` has ended (not yet reaped) within
    `seconds`."""
    fd = os.pidfd_open(pid)
    try:
        return bool(select.select([fd], [], [], seconds)[0])
    finally:
        os.close(fd)


class Subject:
    """One command of a section.

    stdout: "file" (the file `console` of the section), "pipe" (drained
    here), "pty" (a pseudo-terminal, drained here), "null", or "cat" (a pipe
    read by `cat > /dev/null`).  fifo: a FIFO that `cat FIFO > /dev/null`
    reads while the command runs (the command writes into it).
    """

    def __init__(self, name, argv, stdout="file", cwd=None, fifo=None,
                 size=0):
        self.name = name
        self.argv = argv
        self.stdout = stdout
        self.cwd = cwd
        self.fifo = fifo
        self.size = size          # input bytes, for MB/s
        self.times = []
        self.rss = None
        self.rss_note = "<="
        self.usage_rss = []


def run_once(subject, console, wrap=()):
    """Runs the subject once; returns (seconds, ru_maxrss KB, exit status)."""
    argv = list(wrap) + subject.argv
    null_in = os.open(os.devnull, os.O_RDONLY)
    null_out = os.open(os.devnull, os.O_WRONLY)
    reader = None
    drainer = None
    pids = []
    mode = subject.stdout
    if mode == "file":
        out_fd = os.open(console, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    elif mode in ("pipe", "cat"):
        reader, out_fd = os.pipe()
    elif mode == "pty":
        reader, out_fd = pty.openpty()
    else:
        out_fd = os.open(os.devnull, os.O_WRONLY)
    start = time.perf_counter()
    if subject.fifo:
        pids.append(spawn([CAT, subject.fifo], subject.cwd, null_in, null_out,
                          null_out))
    if mode == "cat":
        pids.append(spawn([CAT], subject.cwd, reader, null_out, null_out,
                          (out_fd,)))
        os.close(reader)
        reader = None
    elif reader is not None:
        drainer = drain(reader)
    pid = spawn(argv, subject.cwd, null_in, out_fd, null_out,
                (reader,) if reader is not None else ())
    os.close(out_fd)
    _, status, usage = os.wait4(pid, 0)
    for other in pids:
        if subject.fifo and not exited_within(other, 2.0):
            # A run that never opened the FIFO leaves its reader waiting:
            # opening and closing it once shows the reader its end.
            try:
                os.close(os.open(subject.fifo, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass
        os.waitpid(other, 0)
    elapsed = time.perf_counter() - start
    os.close(null_in)
    os.close(null_out)
    if drainer is not None:
        drainer.join()
        os.close(reader)
    return elapsed, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def rss_under_time(subject, console, report):
    """Runs the subject once under /usr/bin/time -v; returns (peak RSS in KB,
    exit status)."""
    _, _, status = run_once(subject, console, (TIME, "-v", "-o", report))
    with open(report) as f:
        m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read())
    os.remove(report)
    return (int(m.group(1)) if m else 0), status


def clear(paths):
    """Removes the files, and the files inside the folders, of `paths`."""
    for path in paths:
        if os.path.isdir(path) and not os.path.islink(path):
            for name in os.listdir(path):
                os.remove(os.path.join(path, name))
        elif os.path.lexists(path):
            os.remove(path)


class SectionFailed(Exception):
    pass


def measure(subjects, runs, work, outputs, rss_runs=3):
    """Times the subjects alternately; fills their times and peak RSS."""
    console = os.path.join(work, "timing-stdout")
    outputs = list(outputs) + [console]
    for rnd in range(runs + 1):
        for s in subjects:
            clear(outputs)
            secs, rss, status = run_once(s, console)
            if status != 0:
                clear(outputs)
                raise SectionFailed("%s exited with status %d"
                                    % (s.name, status))
            if rnd > 0:
                s.times.append(secs)
                s.usage_rss.append(rss)
    report = os.path.join(work, "timing-rusage")
    for s in subjects:
        if os.access(TIME, os.X_OK):
            peaks = []
            for _ in range(rss_runs):
                clear(outputs)
                peak, status = rss_under_time(s, console, report)
                if status != 0:
                    clear(outputs)
                    raise SectionFailed("%s exited with status %d under %s"
                                        % (s.name, status, TIME))
                peaks.append(peak)
            s.rss, s.rss_note = max(peaks), ""
        else:
            s.rss = max(s.usage_rss)
    clear(outputs)


# --------------------------------------------------------------------------
# Reports
# --------------------------------------------------------------------------


def med(s):
    return statistics.median(s.times)


def mbps(s, value):
    return s.size / 1e6 / value if value else 0.0


def fmt_rss(kb, note=""):
    return "%2s%7.2f MiB" % (note, kb / MIB)


def output_size(argv, cwd, paths):
    """Runs argv once (untimed, standard output to /dev/null) and returns the
    sizes of the files `paths` it wrote, removing them; a folder's files are
    returned by name, sorted.  SectionFailed when the run fails."""
    clear(paths)
    p = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if p.returncode != 0:
        clear(paths)
        raise SectionFailed("%s exited with status %d (sizing the floor)"
                            % (" ".join(argv[:3]), p.returncode))
    sizes = []
    for path in paths:
        if os.path.isdir(path):
            sizes.append([(n, os.path.getsize(os.path.join(path, n)))
                          for n in sorted(os.listdir(path))])
        else:
            sizes.append(os.path.getsize(path))
    clear(paths)
    return sizes


def floor_subject(args, name, path, out, out_bytes, stdout="null", cwd=None):
    """The floor of a single-input run: reads `path` in 64 KiB parts and writes
    `out_bytes` bytes into `out` in 1 MiB writes (bench/floor.cpp)."""
    return Subject(name, [args.floor, path, out, str(out_bytes)], stdout,
                   cwd or args.dir, size=os.path.getsize(path))


def print_table(subjects):
    print("%-44s %9s %9s %7s %13s" % ("", "median s", "min s", "MB/s",
                                       "peak RSS"))
    for s in subjects:
        print("%-44s %9.4f %9.4f %7.0f %13s"
              % (s.name, med(s), min(s.times), mbps(s, med(s)),
                 fmt_rss(s.rss, s.rss_note)))
        print("%-44s %s" % ("  runs (s):", " ".join("%.4f" % t
                                                     for t in s.times)))


class Figure:
    """A figure of a section: `a` beside its peer `b`.

    kind "time": median of a over median of b (lower is better); "speed":
    MB/s of a over MB/s of b; "speedup": median of b over median of a.  The
    same ratio of the minimum times follows in brackets.
    """

    def __init__(self, label, kind, a, b, op=None, target=None):
        self.label, self.kind, self.a, self.b = label, kind, a, b
        self.op, self.target = op, target

    def ratios(self):
        a, b = self.a, self.b
        pairs = ((med(a), med(b)), (min(a.times), min(b.times)))
        out = []
        for ta, tb in pairs:
            if self.kind == "time":
                out.append(ta / tb)
            elif self.kind == "speed":
                out.append(mbps(a, ta) / mbps(b, tb))
            else:
                out.append(tb / ta)
        return out

    def line(self):
        ratio, ratio_min = self.ratios()
        unit = {"time": "x the time", "speed": "x the MB/s",
                "speedup": "x faster"}[self.kind]
        text = "%-52s %6.2f %-10s (minima %.2f)" % (self.label, ratio, unit,
                                                    ratio_min)
        if self.target is not None:
            met = ratio <= self.target if self.op == "<=" else \
                ratio >= self.target
            text += "   target %s %g: %s" % (self.op, self.target,
                                               "met" if met else "NOT met")
        return text


SUMMARY = []


def report(title, subjects, figures, notes=()):
    print()
    print("== %s ==" % title)
    for note in notes:
        print(note)
    print_table(subjects)
    if figures:
        print("figures (ratio of medians):")
        for f in figures:
            print("  " + f.line())
            SUMMARY.append(f.line())


def skipped(section, why):
    text = "skipped: %s" % why
    print("  " + text)
    SUMMARY.append("%-8s %s" % (section + ":", text))


# --------------------------------------------------------------------------
# Inputs
# --------------------------------------------------------------------------


class Inputs:
    """Generated inputs, kept in DIR/inputs and reused while gen_medline.py
    does not change (a stamp file holds its digest)."""

    def __init__(self, work, seed):
        self.folder = os.path.join(work, "inputs")
        self.seed = seed
        with open(GEN, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        stamp = os.path.join(self.folder, ".gen_medline.sha256")
        os.makedirs(self.folder, exist_ok=True)
        old = None
        if os.path.exists(stamp):
            with open(stamp) as f:
                old = f.read().strip()
        if old != digest:
            clear([self.folder])
            with open(stamp, "w") as f:
                f.write(digest + "\n")

    def path(self, style, amount, seed):
        unit = "mb" if style == "pubmed" else ""
        return os.path.join(self.folder, "%s-%s%s-s%d.txt"
                            % (style, amount, unit, seed))

    def make(self, wanted):
        """Generates the missing (style, amount, seed) files, several at
        once; returns their paths in order.  The old style's amount is a
        reference count, the PubMed style's a size in MB."""
        paths, procs = [], []
        for style, amount, seed in wanted:
            path = self.path(style, amount, seed)
            paths.append(path)
            if os.path.exists(path) or any(p == path for p, _ in procs):
                continue
            size = ["--refs", str(amount)] if style == "medline" else \
                ["--size-mb", str(amount)]
            argv = [sys.executable, GEN, "--style", style, "--seed",
                    str(seed), "--out", path + ".part"] + size
            while len([p for _, p in procs if p.poll() is None]) >= \
                    (os.cpu_count() or 2):
                time.sleep(0.05)
            procs.append((path, subprocess.Popen(argv)))
        for path, proc in procs:
            if proc.wait() != 0:
                sys.exit("timing.py: gen_medline.py failed for %s" % path)
            os.rename(path + ".part", path)
        return paths


# --------------------------------------------------------------------------
# What the binary knows
# --------------------------------------------------------------------------


def probe(binary, work, inputs):
    """Runs the binary with each new option on tiny inputs; returns the set
    of the options it handles ("-o -", "-t", "-j", "-d")."""
    folder = os.path.join(work, "probe")
    os.makedirs(folder, exist_ok=True)
    clear([folder])
    tiny, tiny2, tiny_pm = inputs.make([("medline", 7, 1), ("medline", 3, 2),
                                        ("pubmed", 0.02, 1)])

    def run(argv):
        try:
            p = subprocess.run([binary] + argv, cwd=folder,
                               stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=60)
        except subprocess.TimeoutExpired:
            return None
        return p

    def produced(path):
        return os.path.exists(path) and os.path.getsize(path) > 0

    known = set()
    classic = os.path.join(folder, "classic.csv")
    run([tiny, classic])
    first_row = b""
    if os.path.exists(classic):
        with open(classic, "rb") as f:
            first_row = f.readline()
    p = run(["-o", "-", tiny])
    if p is not None and p.returncode == 0 and first_row and \
            first_row in p.stdout:
        known.add("-o -")
    out = os.path.join(folder, "table.csv")
    p = run(["-t", "pubmed", tiny_pm, out])
    if p is not None and p.returncode == 0 and produced(out):
        known.add("-t")
    out = os.path.join(folder, "jobs.csv")
    p = run(["-j", "2", "-o", out, tiny, tiny2])
    if p is not None and p.returncode == 0 and produced(out):
        known.add("-j")
    outdir = os.path.join(folder, "outdir")
    os.makedirs(outdir, exist_ok=True)
    p = run(["-j", "2", "-d", outdir, tiny, tiny2])
    if p is not None and p.returncode == 0 and len(os.listdir(outdir)) == 2:
        known.add("-d")
    out = os.path.join(folder, "format.jsonl")
    p = run(["--format=jsonl", "-t", "pubmed", tiny_pm, out])
    if p is not None and p.returncode == 0 and produced(out):
        known.add("--format")
    clear([outdir])
    os.rmdir(outdir)
    for option in ("--encoding=latin1", "--unique"):
        out = os.path.join(folder, "input.csv")
        p = run([option, "-o", out, tiny])
        if p is not None and p.returncode == 0 and produced(out):
            known.add(option.split("=")[0])
    clear([folder])
    os.rmdir(folder)
    return known


# --------------------------------------------------------------------------
# Sections
# --------------------------------------------------------------------------


def section_file(args, inputs):
    """dd beside kirolane, standard output a file, a pipe, a terminal."""
    out = os.path.join(args.dir, "timing-output")
    for n in args.refs:
        (path,) = inputs.make([("medline", n, args.seed)])
        size = os.path.getsize(path)
        dd = Subject("dd bs=64K", [DD, "if=" + path, "of=" + out, "bs=64K"],
                     "null", args.dir, size=size)
        classic = [args.bin, path, out]
        (out_bytes,) = output_size(classic, args.dir, [out])
        floor = floor_subject(args, "floor: read 64 KiB, write %d bytes in 1 MiB"
                              % out_bytes, path, out, out_bytes)
        as_file = Subject("kirolane in out, stdout a file", classic, "file",
                          args.dir, size=size)
        as_pipe = Subject("kirolane in out, stdout a pipe", classic, "pipe",
                          args.dir, size=size)
        as_tty = Subject("kirolane in out, stdout a terminal (pty)", classic,
                         "pty", args.dir, size=size)
        subjects = [dd, floor, as_file, as_pipe, as_tty]
        measure(subjects, args.runs, args.dir, [out])
        biggest = n == max(args.refs)
        tag = "%d refs" % n
        figures = [
            Figure("file %s: floor / dd bs=64K" % tag, "time", floor, dd),
            Figure("file %s: stdout a file / dd bs=64K" % tag, "time",
                   as_file, dd, "<=", 1.5 if biggest else None),
            Figure("file %s: stdout a file / floor" % tag, "time",
                   as_file, floor, "<=", 1.7 if biggest else None),
            Figure("file %s: stdout a pipe / stdout a file" % tag, "time",
                   as_pipe, as_file),
            Figure("file %s: stdout a terminal / stdout a file" % tag,
                   "time", as_tty, as_file, "<=", 1.1 if biggest else None),
        ]
        report("file: old-style download, %s references, %d bytes (%.1f MB);"
               " %d timed runs each" % ("{:,}".format(n), size, size / 1e6,
                                        args.runs), subjects, figures)


def section_pipe(args, inputs, known):
    """The output into a pipe or a FIFO beside the output into a file."""
    n = max(args.refs)
    (path,) = inputs.make([("medline", n, args.seed)])
    size = os.path.getsize(path)
    out = os.path.join(args.dir, "timing-output")
    fifo = os.path.join(args.dir, "timing-fifo")
    if os.path.lexists(fifo):
        os.remove(fifo)
    os.mkfifo(fifo)
    as_file = Subject("kirolane in out, stdout a file", [args.bin, path, out],
                      "file", args.dir, size=size)
    (out_bytes,) = output_size(as_file.argv, args.dir, [out])
    floor = floor_subject(args, "floor into a file", path, out, out_bytes)
    floor_pipe = floor_subject(args, "floor into a pipe (| cat > /dev/null)",
                               path, "/dev/stdout", out_bytes, "cat")
    subjects = [floor, floor_pipe, as_file]
    figures = [Figure("pipe: output a file / floor into a file", "time",
                      as_file, floor)]
    if "-o -" in known:
        to_pipe = Subject("kirolane -o - in | cat > /dev/null",
                          [args.bin, "-o", "-", path], "cat", args.dir,
                          size=size)
        subjects.append(to_pipe)
        figures.append(Figure("pipe: -o - | cat / output a file", "time",
                              to_pipe, as_file, "<=", 1.2))
        figures.append(Figure("pipe: -o - | cat / floor into a pipe", "time",
                              to_pipe, floor_pipe))
    to_fifo = Subject("kirolane in FIFO (cat FIFO > /dev/null)",
                      [args.bin, path, fifo], "file", args.dir, fifo=fifo,
                      size=size)
    subjects.append(to_fifo)
    figures.append(Figure("pipe: output a FIFO / output a file", "time",
                          to_fifo, as_file, "<=", 1.2))
    try:
        measure(subjects, args.runs, args.dir, [out])
    finally:
        os.remove(fifo)
    report("pipe: output into a pipe, %s references (%.1f MB)"
           % ("{:,}".format(n), size / 1e6), subjects, figures)
    if "-o -" not in known:
        skipped("pipe", "the binary has no -o - (kirolane -o - in | cat)")


def section_pubmed(args, inputs, known):
    """A PubMed export with the PubMed table beside the old style."""
    n = max(args.refs)
    (old,) = inputs.make([("medline", n, args.seed)])
    mb = args.pubmed_mb or round(os.path.getsize(old) / 1e6, 1)
    (pub,) = inputs.make([("pubmed", mb, args.seed)])
    out = os.path.join(args.dir, "timing-output")
    notes = []
    cwd = args.dir
    if "-t" in known:
        argv = [args.bin, "-t", "pubmed", pub, out]
        name = "kirolane -t pubmed in out (PubMed export)"
    else:
        cwd = os.path.join(args.dir, "pubmed-table")
        os.makedirs(cwd, exist_ok=True)
        shutil.copyfile(os.path.join(REPO, "examples", "pubmed.cfg"),
                        os.path.join(cwd, "kirolane.cfg"))
        argv = [args.bin, pub, out]
        name = "kirolane in out, pubmed.cfg (PubMed export)"
        notes.append("the binary has no -t: the PubMed table is "
                     "examples/pubmed.cfg as kirolane.cfg in the work folder")
    with open(pub, "rb") as f:
        refs = f.read().count(b"\nPMID- ") + 1
    old_s = Subject("kirolane in out (old-style download)",
                    [args.bin, old, out], "file", args.dir,
                    size=os.path.getsize(old))
    pub_s = Subject(name, argv, "file", cwd, size=os.path.getsize(pub))
    (old_bytes,) = output_size(old_s.argv, args.dir, [out])
    (pub_bytes,) = output_size(argv, cwd, [out])
    old_f = floor_subject(args, "floor of the old-style run", old, out,
                          old_bytes)
    pub_f = floor_subject(args, "floor of the PubMed run", pub, out, pub_bytes)
    subjects = [old_f, pub_f, old_s, pub_s]
    figures = [Figure("pubmed: MB/s of PubMed / MB/s of old style", "speed",
                      pub_s, old_s, ">=", 0.95),
               Figure("pubmed: old style / its floor", "time", old_s, old_f),
               Figure("pubmed: PubMed / its floor", "time", pub_s, pub_f),
               Figure("pubmed: MB/s of the floors, PubMed / old style", "speed",
                      pub_f, old_f)]
    # The other output formats of the same export (--format), beside its CSV.
    if "--format" in known and "-t" in known:
        for fmt, target in (("tsv", None), ("jsonl", 1.3)):
            s = Subject("kirolane -t pubmed --format=%s in out" % fmt,
                        [args.bin, "-t", "pubmed", "--format=" + fmt, pub, out],
                        "file", cwd, size=os.path.getsize(pub))
            subjects.append(s)
            figures.append(Figure("pubmed: %s time / CSV time" % fmt, "time", s,
                                  pub_s, "<=" if target else None, target))
    elif "--format" not in known:
        notes.append("the binary has no --format: CSV only")
    measure(subjects, args.runs, args.dir, [out])
    if cwd != args.dir:
        shutil.rmtree(cwd)
    notes.insert(0, "PubMed export: %s references, %d bytes; old style: %s "
                    "references, %d bytes; standard output a file"
                 % ("{:,}".format(refs), pub_s.size, "{:,}".format(n),
                    old_s.size))
    report("pubmed: PubMed export with the PubMed table", subjects, figures,
           notes)


def section_jobs(args, inputs, known):
    """Several inputs: -j 1 beside -j 0, into one output and into a folder."""
    if "-j" not in known:
        print()
        print("== jobs: %d inputs translated together ==" % args.jobs)
        skipped("jobs", "the binary has no -j")
        return
    n = max(args.refs)
    (first,) = inputs.make([("medline", n, args.seed)])
    each = os.path.getsize(first)
    need = args.jobs * each * 2 + 1e9
    free = shutil.disk_usage(args.dir).free
    notes = []
    if free > need + args.jobs * each:
        sources = inputs.make([("medline", n, args.seed + i)
                               for i in range(args.jobs)])
        notes.append("%d inputs of %s references, seeds %d to %d"
                     % (args.jobs, "{:,}".format(n), args.seed,
                        args.seed + args.jobs - 1))
    else:
        sources = [first] * args.jobs
        notes.append("%d links to one input of %s references (%.1f GB free "
                     "on the work folder's disk)"
                     % (args.jobs, "{:,}".format(n), free / 1e9))
    folder = os.path.join(args.dir, "jobs")
    outdir = os.path.join(args.dir, "jobs-out")
    os.makedirs(folder, exist_ok=True)
    os.makedirs(outdir, exist_ok=True)
    clear([folder, outdir])
    names = []
    for i, src in enumerate(sources):
        name = os.path.join(folder, "in%02d.txt" % (i + 1))
        os.link(src, name)
        names.append(name)
    total = sum(os.path.getsize(p) for p in names)
    out = os.path.join(args.dir, "jobs-output.csv")
    notes.append("%d bytes in all (%.1f MB); %d cores"
                 % (total, total / 1e6, os.cpu_count() or 0))
    one_o = Subject("kirolane -j 1 -o out.csv in1 ... in%d" % args.jobs,
                    [args.bin, "-j", "1", "-o", out] + names, "file",
                    args.dir, size=total)
    all_o = Subject("kirolane -j 0 -o out.csv in1 ... in%d" % args.jobs,
                    [args.bin, "-j", "0", "-o", out] + names, "file",
                    args.dir, size=total)
    # The floor: each input's output size from a run of its own, then every
    # byte read and written at its place in one file by as many threads as
    # -j 0 takes (one per core).
    threads = min(os.cpu_count() or 1, len(names))
    floor_argv = [args.floor, "-j", str(os.cpu_count() or 1), out]
    for name in names:
        (bytes_out,) = output_size([args.bin, name, out], args.dir, [out])
        floor_argv += [str(bytes_out), name]
    floor = Subject("floor: %d inputs into one file, %d threads"
                    % (args.jobs, os.cpu_count() or 1), floor_argv, "null",
                    args.dir, size=total)
    subjects = [floor, one_o, all_o]
    figures = [Figure("jobs: -j 0 -o beside -j 1 -o", "speedup", all_o, one_o),
               Figure("jobs: the floor beside -j 1 -o", "speedup", floor,
                      one_o),
               Figure("jobs: -j 0 -o speed-up / the floor's", "speedup",
                      all_o, floor, ">=", 0.9)]
    if "-d" in known:
        one_d = Subject("kirolane -j 1 -d DIR in1 ... in%d" % args.jobs,
                        [args.bin, "-j", "1", "-d", outdir] + names, "file",
                        args.dir, size=total)
        all_d = Subject("kirolane -j 0 -d DIR in1 ... in%d" % args.jobs,
                        [args.bin, "-j", "0", "-d", outdir] + names, "file",
                        args.dir, size=total)
        subjects += [one_d, all_d]
        figures.append(Figure("jobs: -j 0 -d beside -j 1 -d", "speedup",
                              all_d, one_d, ">=", 6.0))
    try:
        measure(subjects, args.runs, args.dir, [out, outdir])
    finally:
        clear([folder])
        os.rmdir(folder)
        os.rmdir(outdir)
    report("jobs: %d inputs translated together" % args.jobs, subjects,
           figures, notes)
    # Memory: 4 MiB for the first thread, at most 2 MiB for each one beyond it.
    for s in subjects[2:]:
        if " -j 0 " not in s.name or threads < 2:
            continue
        per = (s.rss / MIB - 4.0) / (threads - 1)
        text = "%-52s %6.2f MiB   target <= 2 MiB: %s" % (
            "jobs: %s, (peak RSS - 4 MiB) per thread beyond the first"
            % s.name.split(" in1")[0].replace("kirolane ", ""), per,
            "met" if per <= 2.0 else "NOT met")
        print("  " + text)
        SUMMARY.append(text)
    if "-d" not in known:
        skipped("jobs", "the binary has no -d (the folder case)")


def section_rss(args, inputs):
    """The classic form's peak resident set on each size."""
    print()
    print("== rss: peak resident set, classic form (-j 1), stdout a file ==")
    if not os.access(TIME, os.X_OK):
        skipped("rss", "%s is missing (apt-get install time)" % TIME)
        return
    out = os.path.join(args.dir, "timing-output")
    console = os.path.join(args.dir, "timing-stdout")
    report_file = os.path.join(args.dir, "timing-rusage")
    peaks = {}
    for n in args.refs:
        (path,) = inputs.make([("medline", n, args.seed)])
        s = Subject("kirolane in out", [args.bin, path, out], "file",
                    args.dir)
        runs = []
        for _ in range(max(3, args.runs)):
            clear([out, console])
            peak, status = rss_under_time(s, console, report_file)
            if status != 0:
                raise SectionFailed("kirolane exited with status %d" % status)
            runs.append(peak)
        clear([out, console])
        peaks[n] = max(runs)
        print("%-28s %s   (runs, KB: %s)"
              % ("%s references" % "{:,}".format(n), fmt_rss(peaks[n]),
                 " ".join(map(str, runs))))
    worst = max(peaks.values())
    small, large = min(args.refs), max(args.refs)
    line = ("rss: peak RSS, largest of %s" % "/".join(
        "{:,}".format(n) for n in args.refs))
    text = "%-52s %6.2f MiB" % (line, worst / MIB)
    text += "   target <= 4.0 MiB: %s" % ("met" if worst <= 4 * MIB
                                           else "NOT met")
    print("figures:")
    print("  " + text)
    SUMMARY.append(text)
    if large != small:
        growth = peaks[large] - peaks[small]
        text = "%-52s %+6d KB (%+.1f %%)" % (
            "rss: growth from %s to %s references" % (
                "{:,}".format(small), "{:,}".format(large)),
            growth, 100.0 * growth / peaks[small])
        print("  " + text)
        SUMMARY.append(text)


def section_input(args, inputs, known):
    """--encoding=latin1 and --unique beside the same run without them."""
    if "--encoding" not in known or "--unique" not in known:
        skipped("input", "the binary has no --encoding or --unique")
        return
    n = max(args.refs)
    (path,) = inputs.make([("medline", n, args.seed)])
    size = os.path.getsize(path)
    out = os.path.join(args.dir, "timing-output")
    base = [args.bin, "-q", "-o", out]

    def subject(name, options, copies):
        return Subject(name, base[:1] + options + base[1:] + [path] * copies,
                       "file", args.dir, size=size * copies)

    plain = subject("kirolane -q -o out in", [], 1)
    latin1 = subject("kirolane --encoding=latin1 -q -o out in",
                     ["--encoding=latin1"], 1)
    unique = subject("kirolane --unique -q -o out in", ["--unique"], 1)
    plain2 = subject("kirolane -q -o out in in", [], 2)
    unique2 = subject("kirolane --unique -q -o out in in (half duplicates)",
                      ["--unique"], 2)
    subjects = [plain, latin1, unique, plain2, unique2]
    measure(subjects, args.runs, args.dir, [out])
    report("input: --encoding and --unique, old-style download of %s "
           "references, %d bytes; %d timed runs each"
           % ("{:,}".format(n), size, args.runs), subjects,
           [Figure("input: --encoding=latin1 / plain", "time", latin1, plain),
            Figure("input: --unique / plain (no duplicates)", "time", unique,
                   plain),
            Figure("input: --unique / plain, two copies", "time", unique2,
                   plain2)])


# --------------------------------------------------------------------------
# Command line
# --------------------------------------------------------------------------


def main():
    p = argparse.ArgumentParser(description="kirolane's benchmark sections")
    p.add_argument("--bin", required=True)
    p.add_argument("--floor", required=True)
    p.add_argument("--dir", required=True)
    p.add_argument("--runs", type=int, default=7)
    p.add_argument("--refs", default="1000 32765")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--only", default=",".join(SECTIONS))
    p.add_argument("--jobs", type=int, default=16)
    p.add_argument("--pubmed-mb", type=float, default=None)
    args = p.parse_args()
    args.refs = sorted({int(n) for n in args.refs.replace(",", " ").split()})
    args.bin = os.path.realpath(args.bin)
    args.floor = os.path.realpath(args.floor)
    args.dir = os.path.realpath(args.dir)
    only = [s.strip() for s in args.only.split(",") if s.strip()]
    for s in only:
        if s not in SECTIONS:
            p.error("--only: unknown section %r (sections: %s)"
                    % (s, ", ".join(SECTIONS)))
    # No kirolane.cfg in the work folder and KIROLANE unset: the built-in
    # table, except where the pubmed section puts pubmed.cfg in a folder of
    # its own.
    os.environ.pop("KIROLANE", None)
    if os.path.exists(os.path.join(args.dir, "kirolane.cfg")):
        sys.exit("timing.py: %s holds a kirolane.cfg" % args.dir)

    inputs = Inputs(args.dir, args.seed)
    known = probe(args.bin, args.dir, inputs)
    print("options:  %s" % (", ".join(sorted(known)) or
                            "none of -o -, -t, -j, -d (the classic form only)"))
    failed = 0
    for name in SECTIONS:
        if name not in only:
            continue
        try:
            if name == "file":
                section_file(args, inputs)
            elif name == "pipe":
                section_pipe(args, inputs, known)
            elif name == "pubmed":
                section_pubmed(args, inputs, known)
            elif name == "jobs":
                section_jobs(args, inputs, known)
            elif name == "input":
                section_input(args, inputs, known)
            else:
                section_rss(args, inputs)
        except SectionFailed as e:
            failed = 1
            print("  failed: %s" % e)
            SUMMARY.append("%-8s failed: %s" % (name + ":", e))
        sys.stdout.flush()
    print()
    print("== summary ==")
    for line in SUMMARY:
        print("  " + line)
    return failed


if __name__ == "__main__":
    sys.exit(main())
