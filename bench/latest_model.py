#!/usr/bin/env python3
"""The rule of kirolane --latest, as a model of its own: the PMIDs a run over the
given files (plain or gzipped PubMed XML, in the order given) writes, one a line,
in the order of the output.

A record (PubmedArticle, PubmedBookArticle) names the PMID of its MedlineCitation
or BookDocument; a DeleteCitation names each of its PMIDs. The last naming of a
PMID over the files in order (and within a file, the later) decides: a record is
written when it is that last naming, so a deleted PMID is written by none, and a
revised one once, at the place of its last form.

    latest_model.py base/*.xml.gz updates/*.xml.gz > expected.txt

Read with Python's own XML parser (xml.etree iterparse), not kirolane's.
"""
import gzip
import sys
import xml.etree.ElementTree as ET


def namings(path):
    """(pmid, deletes) of the file, in order."""
    opener = gzip.open if open(path, "rb").read(2) == b"\x1f\x8b" else open
    with opener(path, "rb") as f:
        for _, el in ET.iterparse(f, events=("end",)):
            if el.tag in ("PubmedArticle", "PubmedBookArticle"):
                cit = el.find("MedlineCitation")
                if cit is None:
                    cit = el.find("BookDocument")
                pmid = cit.find("PMID") if cit is not None else None
                if pmid is not None and pmid.text and pmid.text.strip().isdigit():
                    yield int(pmid.text), False
                el.clear()
            elif el.tag == "DeleteCitation":
                for p in el.findall("PMID"):
                    yield int(p.text), True
                el.clear()


def main():
    files = [list(namings(p)) for p in sys.argv[1:]]
    last = {}
    for i, ns in enumerate(files):
        for k, (pmid, deletes) in enumerate(ns):
            last[pmid] = (i, k, deletes)
    out = sys.stdout
    for i, ns in enumerate(files):
        for k, (pmid, deletes) in enumerate(ns):
            if not deletes and last[pmid] == (i, k, False):
                out.write("%d\n" % pmid)


if __name__ == "__main__":
    main()
