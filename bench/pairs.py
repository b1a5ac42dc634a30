#!/usr/bin/env python3
"""Times shell commands side by side: round after round, each command once.

    bench/pairs.py [--runs N] [--rm FILE]... [--before CMD] [--cwd DIR] CMD [CMD ...]

Every CMD runs through /bin/sh -c with standard input and standard error from
and to /dev/null and standard output to /dev/null unless the command redirects
it. The files named by --rm are removed before every run, and the shell command
--before is run, outside the timing.
One untimed round comes first (it warms the page cache). For each command the
report gives the median and minimum wall time, the median user and system CPU
time, and the ratio of its median and minimum to those of the first command.
A command that exits with a status other than 0 stops the script.

For the speed of one change (a paired A/B comparison) give the two binaries as
two commands; for the file/pipe/terminal figures of a target, bench/run.
"""

import argparse
import os
import statistics
import sys
import time

from timing import spawn


def run_once(cmd, cwd):
    null_in = os.open(os.devnull, os.O_RDONLY)
    null_out = os.open(os.devnull, os.O_WRONLY)
    start = time.perf_counter()
    pid = spawn(["/bin/sh", "-c", cmd], cwd, null_in, null_out, null_out)
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    os.close(null_in)
    os.close(null_out)
    return elapsed, usage.ru_utime, usage.ru_stime, os.waitstatus_to_exitcode(status)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--runs", type=int, default=11)
    p.add_argument("--rm", action="append", default=[])
    p.add_argument("--before", default=None)
    p.add_argument("--cwd", default=".")
    p.add_argument("cmds", nargs="+")
    args = p.parse_args()
    results = [[] for _ in args.cmds]
    for rnd in range(args.runs + 1):
        for i, cmd in enumerate(args.cmds):
            for f in args.rm:
                if os.path.lexists(f):
                    os.remove(f)
            if args.before is not None:
                run_once(args.before, args.cwd)
            wall, user, system, status = run_once(cmd, args.cwd)
            if status != 0:
                sys.exit("pairs.py: '%s' exited with status %d" % (cmd, status))
            if rnd > 0:
                results[i].append((wall, user, system))
    for f in args.rm:
        if os.path.lexists(f):
            os.remove(f)
    base_med = statistics.median(w for w, _, _ in results[0])
    base_min = min(w for w, _, _ in results[0])
    print("%d timed runs each, alternating" % args.runs)
    print("%9s %9s %9s %9s %8s %8s  %s" % ("median s", "min s", "user s", "sys s",
                                          "med/1st", "min/1st", "command"))
    for cmd, rows in zip(args.cmds, results):
        walls = [w for w, _, _ in rows]
        print("%9.4f %9.4f %9.4f %9.4f %8.2f %8.2f  %s" % (
            statistics.median(walls), min(walls),
            statistics.median(u for _, u, _ in rows),
            statistics.median(s for _, _, s in rows),
            statistics.median(walls) / base_med, min(walls) / base_min, cmd))
    return 0


if __name__ == "__main__":
    sys.exit(main())
