#!/usr/bin/env python3
"""Loads the tsv and JSON Lines translations of every sample export the way the
tools they are for load them, and checks them against the CSV of the same input:

  - JSON Lines: every line parsed by Python's json from strict UTF-8, one object
    per CSV row, keyed by the header's names in order; list columns are lists of
    strings, the others strings; with the PubMed table each list, joined by its
    column's separator, is the CSV value, and author_affiliations has one entry
    per entry of authors_full (of authors in a reference without FAU lines);
    loaded by pandas.read_json(lines=True) too when pandas is installed. An
    input that is not UTF-8 raises notice 10.
  - tsv: read back by Python's csv module (tab, no quoting), its escapes undone,
    the CSV's rows, header included.
  - --bom: the mark once at the start of each csv or tsv output, else the same
    bytes; refused with jsonl.
  - -d with -j 1 and -j 4: the same files in every format (RIS too).

  formats_load_test.py <kirolane binary> <sample folder>

Exits 77 (skipped) when the sample folder is missing, unless CI=true: there its
absence is a fault.
"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

PUBMED_LISTS = {
    "authors_full": "; ", "authors": "; ", "affiliations": " | ", "location_ids": "; ",
    "article_ids": "; ", "mesh_terms": "; ", "keywords": "; ", "publication_types": "; ",
    "language": "; ", "group_authors": "; ", "grants": " | ", "retractions": " | ",
    "errata": " | ", "comments": " | ",
}
PER_AUTHOR = ("author_affiliations", "author_orcids")
MEDLINE_LISTS = {"AU": ", ", "MH": "; ", "PT": "; "}

failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what, file=sys.stderr)


def run(binary, args, cwd=None):
    return subprocess.run([binary] + args, capture_output=True, cwd=cwd, check=False)


def text_of(data):
    # Latin-1 samples stay byte for byte in csv and tsv: decoded reversibly.
    return data.decode("utf-8", errors="surrogateescape")


def csv_rows(data):
    return list(csv.reader(io.StringIO(text_of(data), newline="")))


def untsv(value):
    out = []
    i = 0
    while i < len(value):
        c = value[i]
        if c == "\\" and i + 1 < len(value):
            out.append({"t": "\t", "r": "\r", "n": "\n", "\\": "\\"}[value[i + 1]])
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def tsv_rows(data):
    text = text_of(data)
    if not text.endswith("\n") or "\r\n" in text:
        fail("tsv lines do not end in LF alone")
    reader = csv.reader(io.StringIO(text, newline=""), delimiter="\t", quoting=csv.QUOTE_NONE)
    return [[untsv(v) for v in row] for row in reader]


def check_jsonl(name, data, header, rows, utf8):
    lists = PUBMED_LISTS if "pmid" in header else MEDLINE_LISTS
    try:
        text = data.decode("utf-8")  # strict: the output is UTF-8 whatever the input
    except UnicodeDecodeError as e:
        fail(f"{name}: jsonl is not UTF-8: {e}")
        return
    lines = text.split("\n")
    if lines[-1] != "":
        fail(f"{name}: jsonl does not end with a line feed")
    lines = lines[:-1]
    if len(lines) != len(rows) or not rows:
        fail(f"{name}: {len(lines)} JSON lines for {len(rows)} CSV rows")
        return
    for n, (line, row) in enumerate(zip(lines, rows), 1):
        obj = json.loads(line)
        if list(obj.keys()) != header:
            fail(f"{name}:{n}: keys {list(obj.keys())} are not the header {header}")
            continue
        for key, csv_value in zip(header, row):
            value = obj[key]
            if key in PER_AUTHOR:
                ok = isinstance(value, list) and all(
                    isinstance(a, list) and all(isinstance(x, str) for x in a) for a in value)
                if not ok:
                    fail(f"{name}:{n}: {key} is no list of lists of strings")
                elif obj["authors_full"] and len(value) != len(obj["authors_full"]):
                    fail(f"{name}:{n}: {len(value)} {key} for "
                         f"{len(obj['authors_full'])} authors_full")
                elif not obj["authors_full"] and obj["authors"] and len(value) != len(obj["authors"]):
                    fail(f"{name}:{n}: {len(value)} {key} for "
                         f"{len(obj['authors'])} authors and no authors_full")
                elif utf8 and " || ".join(" | ".join(a) for a in value) != csv_value:
                    fail(f"{name}:{n}: {key} {value!r} is not the CSV's {csv_value!r}")
            elif key in lists:
                if not isinstance(value, list) or not all(isinstance(x, str) for x in value):
                    fail(f"{name}:{n}: list column {key} is {value!r}")
                elif "pmid" in header and utf8 and lists[key].join(value) != csv_value:
                    fail(f"{name}:{n}: {key} {value!r} joined is not the CSV's {csv_value!r}")
            elif not isinstance(value, str):
                fail(f"{name}:{n}: {key} is {value!r}, not a string")
            elif utf8 and (value if "pmid" in header else value.replace('"', "'")) != csv_value:
                fail(f"{name}:{n}: {key} {value!r} is not the CSV's {csv_value!r}")
    try:
        import pandas
    except ImportError:
        return
    frame = pandas.read_json(io.StringIO(text), lines=True, dtype=False)
    if frame.shape != (len(rows), len(header)) or list(frame.columns) != header:
        fail(f"{name}: pandas reads {frame.shape}, not {(len(rows), len(header))}")
        return
    for key in list(lists) + list(PER_AUTHOR):
        if key in header and not all(isinstance(v, list) for v in frame[key]):
            fail(f"{name}: pandas column {key} holds something other than lists")


def main():
    binary, corpus = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not os.path.isdir(corpus):
        if os.environ.get("CI") == "true":
            print(f"FAIL: sample exports not found at {corpus} (CI=true)", file=sys.stderr)
            return 1
        print(f"skipped: sample exports not found at {corpus}")
        return 77
    # The regular files of the folder, as the other corpus tests take them.
    names = sorted(f for f in os.listdir(corpus)
                   if f != "SOURCES.md" and os.path.isfile(os.path.join(corpus, f)))
    if not names:
        print(f"FAIL: no sample in {corpus}", file=sys.stderr)
        return 1
    paths = [os.path.join(corpus, f) for f in names]
    for name, path in zip(names, paths):
        plain = run(binary, ["-q", "-H", path])
        rows = csv_rows(plain.stdout)
        if plain.returncode != 0 or len(rows) < 2:
            fail(f"{name}: the csv run gave status {plain.returncode}, {len(rows)} rows")
            continue
        header, body = rows[0], rows[1:]
        with open(path, "rb") as f:
            raw = f.read()
        try:
            raw.decode("utf-8")
            utf8 = True
        except UnicodeDecodeError:
            utf8 = False
        jl = run(binary, ["--format=jsonl", path])
        if jl.returncode != 0:
            fail(f"{name}: jsonl status {jl.returncode}")
        notice10 = (b"notice code: 10 -- Bytes not in UTF-8 written as U+FFFD (see --encoding)."
                    in jl.stderr)
        if notice10 == utf8:
            fail(f"{name}: notice 10 {'raised' if notice10 else 'missing'} (input UTF-8: {utf8})")
        check_jsonl(name, jl.stdout, header, body, utf8)
        ts = run(binary, ["-q", "-H", "--format=tsv", path])
        if ts.returncode != 0 or tsv_rows(ts.stdout) != rows:
            fail(f"{name}: tsv read back is not the CSV's rows (status {ts.returncode})")
        for fmt in ("csv", "tsv"):
            without = run(binary, ["-q", "-H", "--format=" + fmt, path]).stdout
            marked = run(binary, ["-q", "-H", "--bom", "--format=" + fmt, path]).stdout
            if marked != b"\xef\xbb\xbf" + without:
                fail(f"{name}: --bom {fmt} is not the mark and the same bytes")

    # -d and -o with --bom: the mark at the start of each file of -d, once with -o.
    with tempfile.TemporaryDirectory() as work:
        two = [p for p in paths if "pubmed_result" in p][:2]
        if len(two) == 2:
            one = run(binary, ["-q", "-t", "pubmed", "-o", "one.tsv", "--format=tsv"] + two, work)
            bom = run(binary, ["-q", "-t", "pubmed", "-o", "bom.tsv", "--format=tsv", "--bom"] + two,
                      work)
            with open(os.path.join(work, "one.tsv"), "rb") as a, \
                    open(os.path.join(work, "bom.tsv"), "rb") as b:
                if one.returncode or bom.returncode or b.read() != b"\xef\xbb\xbf" + a.read():
                    fail("-o with --bom: not one mark before the bytes of the run without")
        refused = run(binary, ["--format=jsonl", "--bom", "-o", "x.jsonl", paths[0]], work)
        if refused.returncode != 130 or os.path.exists(os.path.join(work, "x.jsonl")):
            fail(f"jsonl with --bom: status {refused.returncode}, or an output was made")
        for fmt, extra in (("csv", ["--bom"]), ("tsv", ["-H", "--bom"]), ("jsonl", []),
                           ("ris", [])):
            seen = {}
            for jobs in ("1", "4"):
                out = os.path.join(work, f"{fmt}-j{jobs}")
                os.mkdir(out)
                r = run(binary, ["-q", "-j", jobs, "--format=" + fmt, "-d", out] + extra + paths)
                files = {}
                for f in sorted(os.listdir(out)):
                    with open(os.path.join(out, f), "rb") as fh:
                        files[f] = fh.read()
                seen[jobs] = (r.returncode, r.stdout, r.stderr, files)
            if seen["1"] != seen["4"]:
                fail(f"-d --format={fmt}: -j 4 differs from -j 1")
            files = seen["1"][3]
            if len(files) != len(paths) or not all(f.endswith("." + fmt) for f in files):
                fail(f"-d --format={fmt}: files {sorted(files)}")
            if extra and not all(b.startswith(b"\xef\xbb\xbf") for b in files.values()):
                fail(f"-d --format={fmt} --bom: a file without the mark")
    if failures:
        return 1
    try:
        import pandas  # noqa: F401
        how = "json and pandas"
    except ImportError:
        if os.environ.get("CI") == "true":
            print("FAIL: pandas is not installed (CI=true: script/bootstrap installs python3-pandas)",
                  file=sys.stderr)
            return 1
        how = "json (pandas is not installed: not loaded as a data frame)"
    print(f"ok: tsv and jsonl of {len(names)} samples load as the CSV reads, by csv and {how}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
