#!/usr/bin/env python3
"""The Python module beside Biopython's MEDLINE parser, on one PubMed export.

    python3 bench/python_bench.py --module-dir build/release/python [--size-mb 100]
                                  [--rounds 3] [--file EXPORT]

Times, each in a fresh process, round after round (the median is shown):
  records    list(kirolane.read(f))       beside list(Bio.Medline.parse(open(f)))
  dataframe  kirolane.read_dataframe(f)   beside pandas.DataFrame(list(Bio.Medline.parse(...)))
the same dicts made from batches already translated (the bound: making the
Python objects alone, no parsing), and the peak resident set size of a process
that takes every reference of kirolane.read(f) one after the other and keeps
none (`for ref in ...: pass`), beside one that only imports kirolane: the
iterator holds a few batches, not the file.

Without --file the export is made by bench/gen_medline.py --style pubmed (seed
1) in a temporary folder. Needs Biopython and pandas (Debian: python3-biopython,
python3-pandas) for the Python that runs it; the module must be built for it
(the Release build: cmake --workflow... or cmake --build --preset release).
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent

# Each subject: the imports (not timed), then the timed statement, which keeps
# what it made in `kept` (its freeing is not timed).
SUBJECTS = {
    "kirolane.read": ("import kirolane", "kept = list(kirolane.read(f))"),
    "Bio.Medline.parse": ("from Bio import Medline",
                          "kept = list(Medline.parse(open(f, encoding='utf-8')))"),
    "kirolane.read_dataframe": ("import kirolane, pandas", "kept = kirolane.read_dataframe(f)"),
    "Medline.parse + DataFrame": (
        "import pandas\nfrom Bio import Medline",
        "kept = pandas.DataFrame(list(Medline.parse(open(f, encoding='utf-8'))))"),
    "for ref in kirolane.read": ("import kirolane",
                                 "kept = 0\nfor ref in kirolane.read(f): kept += 1"),
    "import kirolane alone": ("import kirolane", "kept = 0"),
    # The bound: the same dicts made from batches the worker has already
    # translated (its queue unbounded, three seconds to fill it), so that only
    # making the Python objects is timed, no parsing.
    "objects alone (batches ready)": (
        "import kirolane, os, time\n"
        "r = kirolane._kirolane.Reader('path', os.fsencode(f), b'', '', '', 0, False, False, "
        "True, kirolane._BATCH, 1 << 30)\n"
        "time.sleep(3)",
        "kept = list(r)"),
}

CHILD = """
import resource, sys, time, warnings
warnings.simplefilter("ignore")
f = sys.argv[1]
{setup}
t = time.perf_counter()
{timed}
t = time.perf_counter() - t
n = kept if isinstance(kept, int) else len(kept)
print(t, n, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, flush=True)
import os
os._exit(0)  # the objects are not freed one by one
"""


def run(subject, path, env):
    setup, timed = SUBJECTS[subject]
    out = subprocess.run([sys.executable, "-c", CHILD.format(setup=setup, timed=timed), path],
                         env=env, check=True, capture_output=True, text=True).stdout.split()
    return float(out[0]), int(out[1]), int(out[2])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--module-dir", required=True,
                        help="the folder that holds the built kirolane package (<build>/python)")
    parser.add_argument("--size-mb", type=float, default=100)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--file", help="an export to read instead of a generated one")
    args = parser.parse_args()

    env = dict(os.environ, PYTHONPATH=os.path.abspath(args.module_dir))
    with tempfile.TemporaryDirectory() as tmp:
        path = args.file
        if path is None:
            path = os.path.join(tmp, "pubmed.txt")
            subprocess.run([sys.executable, str(HERE / "gen_medline.py"), "--style", "pubmed",
                            "--size-mb", str(args.size_mb), "--seed", "1", "--out", path],
                           check=True)
        size = os.path.getsize(path) / 1e6
        print(f"{path}: {size:.1f} MB, {sys.executable}")
        results = {s: [] for s in SUBJECTS}
        counts = {}
        for _ in range(args.rounds):
            for subject in SUBJECTS:
                seconds, n, rss = run(subject, path, env)
                results[subject].append((seconds, rss))
                counts[subject] = n
        median = {s: statistics.median(t for t, _ in r) for s, r in results.items()}
        peak = {s: max(m for _, m in r) for s, r in results.items()}
        for subject in SUBJECTS:
            print(f"  {subject:30} {median[subject]:8.2f} s  {counts[subject]:8d} refs  "
                  f"peak RSS {peak[subject] / 1024:7.1f} MiB")
        print(f"records:   kirolane {median['Bio.Medline.parse'] / median['kirolane.read']:.1f}x "
              "faster than Bio.Medline.parse")
        print(f"dataframe: kirolane "
              f"{median['Medline.parse + DataFrame'] / median['kirolane.read_dataframe']:.1f}x "
              "faster than Bio.Medline.parse + pandas.DataFrame")
        print(f"bound:     making the dicts alone takes {median['objects alone (batches ready)']:.2f} s "
              f"(kirolane.read at most "
              f"{median['Bio.Medline.parse'] / median['objects alone (batches ready)']:.1f}x "
              "faster than Bio.Medline.parse)")
        print(f"memory:    taking every reference of kirolane.read peaks at "
              f"{peak['for ref in kirolane.read'] / 1024:.1f} MiB, importing kirolane alone at "
              f"{peak['import kirolane alone'] / 1024:.1f} MiB, for a {size:.0f} MB file")


if __name__ == "__main__":
    main()
