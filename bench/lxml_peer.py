#!/usr/bin/env python3
"""The peer users pick for PubMed XML: lxml's iterparse, writing eight columns
of each PubmedArticle as CSV (pmid, title, abstract with its labels, authors,
journal, year, doi, MeSH), each element cleared once read so that memory stays
flat.

    lxml_peer.py IN.xml[.gz] OUT.csv
"""
import csv
import gzip
import sys

from lxml import etree


def text(el):
    return "" if el is None else " ".join("".join(el.itertext()).split())


def main():
    src, dst = sys.argv[1], sys.argv[2]
    f = gzip.open(src, "rb") if src.endswith(".gz") else open(src, "rb")
    with open(dst, "w", newline="", encoding="utf-8") as out:
        w = csv.writer(out)
        for _, art in etree.iterparse(f, events=("end",), tag="PubmedArticle"):
            mc = art.find("MedlineCitation")
            a = mc.find("Article")
            abstract = " ".join(
                ((t.get("Label") + ": ") if t.get("Label") else "") + text(t)
                for t in a.iterfind("Abstract/AbstractText"))
            authors = "; ".join(
                text(au.find("LastName")) + " " + text(au.find("Initials"))
                for au in a.iterfind("AuthorList/Author") if au.find("LastName") is not None)
            doi = art.find("PubmedData/ArticleIdList/ArticleId[@IdType='doi']")
            mesh = "; ".join(text(d) for d in mc.iterfind("MeshHeadingList/MeshHeading/DescriptorName"))
            w.writerow([text(mc.find("PMID")), text(a.find("ArticleTitle")), abstract, authors,
                        text(a.find("Journal/Title")), text(a.find("Journal/JournalIssue/PubDate/Year")),
                        text(doi), mesh])
            art.clear()
            while art.getprevious() is not None:
                del art.getparent()[0]


if __name__ == "__main__":
    main()
