#!/usr/bin/env python3
"""Times kirolane against `dd bs=64K` on the same input, alternating the two.

Called by bench/run; see there.  Every timed run starts a fresh process with
the output file removed beforehand (outside the timing) and measures the wall
time from the fork to the child's exit.

The peak resident set size comes from separate runs under /usr/bin/time -v
("Maximum resident set size"), so that the timed runs carry no wrapper.  Without
/usr/bin/time it is wait4()'s ru_maxrss of the timed runs, which also counts
the pages of this Python process that the child held between fork and exec: an
upper bound, marked with a "<=".

Usage: timing.py --bin KIROLANE --input FILE --runs N --work DIR
"""

import argparse
import os
import pty
import re
import statistics
import sys
import threading
import time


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


def timed(argv, cwd, stdout_mode, stdout_file):
    """Runs argv once; returns (seconds, peak RSS in KB, exit status)."""
    reader = None
    if stdout_mode == "file":
        out_fd = os.open(stdout_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    elif stdout_mode == "pipe":
        reader, out_fd = os.pipe()
    elif stdout_mode == "pty":
        reader, out_fd = pty.openpty()
    else:
        out_fd = os.open(os.devnull, os.O_WRONLY)
    drainer = drain(reader) if reader is not None else None
    null_in = os.open(os.devnull, os.O_RDONLY)
    null_err = os.open(os.devnull, os.O_WRONLY)
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            os.dup2(null_in, 0)
            os.dup2(out_fd, 1)
            os.dup2(null_err, 2)
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    for fd in (out_fd, null_in, null_err):
        os.close(fd)
    if drainer is not None:
        drainer.join()
        os.close(reader)
    return elapsed, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


TIME = "/usr/bin/time"


def peak_rss(argv, cwd, stdout_mode, stdout_file, report):
    """Runs argv once under /usr/bin/time -v; returns its peak RSS in KB."""
    _, _, status = timed([TIME, "-v", "-o", report] + argv, cwd, stdout_mode, stdout_file)
    if status != 0:
        sys.exit("timing.py: %s exited with status %d" % (argv[0], status))
    with open(report) as f:
        m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read())
    os.remove(report)
    return int(m.group(1))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True)
    p.add_argument("--dd", default="/bin/dd")
    p.add_argument("--input", required=True)
    p.add_argument("--runs", type=int, default=7)
    p.add_argument("--work", required=True)
    args = p.parse_args()

    size = os.path.getsize(args.input)
    output = os.path.join(args.work, "timing-output")
    console = os.path.join(args.work, "timing-stdout")
    subjects = [
        ("dd bs=64K", [args.dd, "if=" + args.input, "of=" + output, "bs=64K"], "null"),
        ("kirolane, stdout a file", [args.bin, args.input, output], "file"),
        ("kirolane, stdout a pipe", [args.bin, args.input, output], "pipe"),
        ("kirolane, stdout a terminal", [args.bin, args.input, output], "pty"),
    ]
    results = {name: [] for name, _, _ in subjects}
    # One untimed round warms the page cache, then the timed rounds alternate.
    for rnd in range(args.runs + 1):
        for name, argv, mode in subjects:
            for f in (output, console):
                if os.path.exists(f):
                    os.remove(f)
            secs, rss, status = timed(argv, args.work, mode, console)
            if status != 0:
                sys.exit("timing.py: %s exited with status %d" % (name, status))
            if rnd > 0:
                results[name].append((secs, rss))
    rss_note = "<="
    if os.access(TIME, os.X_OK):
        rss_note = ""
        report = os.path.join(args.work, "timing-rusage")
        for name, argv, mode in subjects:
            peaks = []
            for _ in range(3):
                for f in (output, console):
                    if os.path.exists(f):
                        os.remove(f)
                peaks.append(peak_rss(argv, args.work, mode, console, report))
            results[name] = [(s, max(peaks)) for s, _ in results[name]]
    for f in (output, console):
        if os.path.exists(f):
            os.remove(f)

    print("input: %s, %d bytes (%.1f MB); %d timed runs each, alternating"
          % (os.path.basename(args.input), size, size / 1e6, args.runs))
    print("%-28s %9s %9s %9s %11s %9s" % ("", "median s", "min s", "MB/s",
                                          "peak RSS", "ratio/dd"))
    dd_median = statistics.median(s for s, _ in results["dd bs=64K"])
    for name, _, _ in subjects:
        times = [s for s, _ in results[name]]
        med = statistics.median(times)
        rss = max(r for _, r in results[name])
        print("%-28s %9.4f %9.4f %9.0f %2s%6d KB %9.2f"
              % (name, med, min(times), size / 1e6 / med, rss_note, rss,
                 med / dd_median))
        print("%-28s %s" % ("  runs (s):", " ".join("%.4f" % t for t in times)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
