#!/usr/bin/env python3
"""Generate a synthetic PubMed XML file (a PubmedArticleSet) for benchmarks.

Records are like the annual baseline's: one line per PubmedArticle after the
declaration and the DOCTYPE, each with MedlineCitation (PMID with its Version,
DateCompleted, DateRevised, Article with Journal, ISSN, JournalIssue and
PubDate, ArticleTitle with inline <i> now and then, Pagination, ELocationID
doi, an Abstract of 1 to 5 AbstractText sections with Label in two records of
three, holding <sup>/<sub>, entities (&amp; &lt; &gt;) and character
references (&#x3b1; &#xe9;), CopyrightInformation; an AuthorList of 1 to 40
authors (LastName, ForeName, Initials, an ORCID Identifier in one of four, 0 to
2 AffiliationInfo), Language, GrantList in one of three, PublicationTypeList,
ArticleDate), MedlineJournalInfo, ChemicalList in one of two, CitationSubset,
MeshHeadingList of 4 to 15 headings with 0 to 3 qualifiers (MajorTopicYN), a
KeywordList in one of three; then PubmedData with History, PublicationStatus,
ArticleIdList (pubmed, doi, pii, pmc in one of three) and a ReferenceList of 0
to 40 references.  One record in 2,000 is very large: 1,000 to 3,000 authors,
each with an affiliation.  A record averages about 15.6 KB here (12,837 records
in 200 MB; the real baseline files hold 30,000 in about 200 MB, their reference
lists shorter): the figures per byte compare, those per record do not.

    gen_pubmed_xml.py --size-mb 200 --seed 1 > big.xml

The same seed and size give the same bytes.
"""
import argparse
import random
import sys

WORDS = ("cell protein expression patients clinical analysis response tumor gene "
         "treatment model effect study risk data receptor activity increased levels "
         "cancer disease human mice function signaling pathway induced associated "
         "significantly membrane structure binding growth factor therapy cohort "
         "outcome mortality trial randomized inflammation metabolic imaging").split()
LAST = ("Smith Müller García Wang Li Zhang Kim Nguyen Rossi Dubois Kowalski Silva "
        "O'Brien Johansson Tanaka Novak Okafor Haddad Petrov Costa Fischer").split()
FORE = ("Anna James Wei María Jean-Luc Sofia Hiroshi Olga Ahmed Lucía Piotr Emma "
        "Kwame Ingrid Rahul Chiara").split()
PLACES = ("Department of Medicine, University of Tests, Boston, MA, USA.",
          "Institut für Biochemie, Universität Heidelberg, Heidelberg, Germany.",
          "School of Public Health, Peking University, Beijing, China.",
          "Département de Biologie, Université de Lyon, Lyon, France.",
          "Faculty of Medicine, University of São Paulo, São Paulo, Brazil.")
MESH = ("Humans Animals Mice Female Male Adult Neoplasms Apoptosis Signal Transduction "
        "Cell Line, Tumor Gene Expression Regulation Risk Factors Prognosis").split(" ")
QUAL = ("metabolism genetics drug therapy pathology physiology methods "
        "epidemiology therapeutic use").split(" ")
LABELS = ("BACKGROUND", "METHODS", "RESULTS", "CONCLUSIONS", "OBJECTIVE")


def sentence(r, n):
    words = [r.choice(WORDS) for _ in range(n)]
    k = r.random()
    if k < 0.1:
        words[r.randrange(n)] = "<i>" + r.choice(WORDS) + "</i>"
    elif k < 0.2:
        words[r.randrange(n)] = "10<sup>" + str(r.randint(2, 9)) + "</sup>"
    elif k < 0.3:
        words[r.randrange(n)] = "CO<sub>2</sub>"
    elif k < 0.4:
        words[r.randrange(n)] = "p &lt; 0.05 &amp; &#x3b1;-helix"
    return " ".join(words).capitalize() + "."


def date(tag, r, y, extra=""):
    return "<%s%s><Year>%d</Year><Month>%02d</Month><Day>%02d</Day></%s>" % (
        tag, extra, y, r.randint(1, 12), r.randint(1, 28), tag)


def author(r, affiliations):
    last, fore = r.choice(LAST), r.choice(FORE)
    s = ("<Author ValidYN=\"Y\"><LastName>%s</LastName><ForeName>%s</ForeName>"
         "<Initials>%s</Initials>" % (last.replace("'", "&apos;"), fore, fore[0]))
    if r.random() < 0.25:
        s += "<Identifier Source=\"ORCID\">0000-000%d-%04d-%04d</Identifier>" % (
            r.randint(1, 3), r.randint(0, 9999), r.randint(0, 9999))
    for _ in range(affiliations):
        s += "<AffiliationInfo><Affiliation>%s</Affiliation></AffiliationInfo>" % r.choice(PLACES)
    return s + "</Author>"


def record(r, pmid):
    y = r.randint(1990, 2025)
    big = r.random() < 0.0005
    authors = r.randint(1000, 3000) if big else r.randint(1, 40)
    parts = ["<PubmedArticle><MedlineCitation Status=\"MEDLINE\" Owner=\"NLM\">",
             "<PMID Version=\"1\">%d</PMID>" % pmid, date("DateCompleted", r, y),
             date("DateRevised", r, y + 1),
             "<Article PubModel=\"Print-Electronic\"><Journal>"
             "<ISSN IssnType=\"Electronic\">%04d-%04d</ISSN>" % (r.randint(1000, 9999), r.randint(1000, 9999)),
             "<JournalIssue CitedMedium=\"Internet\"><Volume>%d</Volume><Issue>%d</Issue>"
             "<PubDate><Year>%d</Year><Month>Jan</Month></PubDate></JournalIssue>" % (
                 r.randint(1, 300), r.randint(1, 12), y),
             "<Title>Journal of %s</Title><ISOAbbreviation>J %s</ISOAbbreviation></Journal>" % (
                 r.choice(WORDS), r.choice(WORDS).capitalize()),
             "<ArticleTitle>%s</ArticleTitle>" % sentence(r, r.randint(6, 20)),
             "<Pagination><MedlinePgn>%d-%d</MedlinePgn></Pagination>" % (r.randint(1, 500), r.randint(501, 999)),
             "<ELocationID EIdType=\"doi\" ValidYN=\"Y\">10.%d/x.%d</ELocationID>" % (r.randint(1000, 9999), pmid)]
    sections = r.randint(1, 5)
    labelled = r.random() < 0.67
    abstract = "<Abstract>"
    for i in range(sections):
        label = " Label=\"%s\"" % LABELS[i % len(LABELS)] if labelled else ""
        abstract += "<AbstractText%s>%s</AbstractText>" % (
            label, " ".join(sentence(r, r.randint(8, 25)) for _ in range(r.randint(2, 6))))
    parts.append(abstract + "<CopyrightInformation>&#xa9; %d The Authors.</CopyrightInformation></Abstract>" % y)
    parts.append("<AuthorList CompleteYN=\"Y\">" + "".join(
        author(r, 1 if big else r.randint(0, 2)) for _ in range(authors)) + "</AuthorList>")
    parts.append("<Language>eng</Language>")
    if r.random() < 0.33:
        parts.append("<GrantList CompleteYN=\"Y\"><Grant><GrantID>R01 %d</GrantID><Agency>NIH HHS</Agency>"
                     "<Country>United States</Country></Grant></GrantList>" % r.randint(1, 99999))
    parts.append("<PublicationTypeList><PublicationType UI=\"D016428\">Journal Article</PublicationType>"
                 "</PublicationTypeList>" + date("ArticleDate", r, y, " DateType=\"Electronic\"") + "</Article>")
    parts.append("<MedlineJournalInfo><Country>England</Country><MedlineTA>J %s</MedlineTA>"
                 "<NlmUniqueID>%d</NlmUniqueID></MedlineJournalInfo>" % (r.choice(WORDS).capitalize(), r.randint(1, 10**8)))
    if r.random() < 0.5:
        parts.append("<ChemicalList><Chemical><RegistryNumber>0</RegistryNumber>"
                     "<NameOfSubstance UI=\"D1\">%s</NameOfSubstance></Chemical></ChemicalList>" % r.choice(WORDS))
    parts.append("<CitationSubset>IM</CitationSubset><MeshHeadingList>")
    for _ in range(r.randint(4, 15)):
        h = "<MeshHeading><DescriptorName UI=\"D1\" MajorTopicYN=\"%s\">%s</DescriptorName>" % (
            "Y" if r.random() < 0.2 else "N", r.choice(MESH))
        for _ in range(r.randint(0, 3)):
            h += "<QualifierName UI=\"Q1\" MajorTopicYN=\"%s\">%s</QualifierName>" % (
                "Y" if r.random() < 0.3 else "N", r.choice(QUAL))
        parts.append(h + "</MeshHeading>")
    parts.append("</MeshHeadingList>")
    if r.random() < 0.33:
        parts.append("<KeywordList Owner=\"NOTNLM\">" + "".join(
            "<Keyword MajorTopicYN=\"N\">%s</Keyword>" % r.choice(WORDS) for _ in range(r.randint(2, 6))) + "</KeywordList>")
    parts.append("</MedlineCitation><PubmedData><History>")
    for status in ("received", "accepted", "pubmed", "medline", "entrez"):
        parts.append("<PubMedPubDate PubStatus=\"%s\"><Year>%d</Year><Month>%d</Month><Day>%d</Day>"
                     "<Hour>%d</Hour><Minute>%d</Minute></PubMedPubDate>" % (
                         status, y, r.randint(1, 12), r.randint(1, 28), r.randint(0, 23), r.randint(0, 59)))
    parts.append("</History><PublicationStatus>ppublish</PublicationStatus><ArticleIdList>"
                 "<ArticleId IdType=\"pubmed\">%d</ArticleId><ArticleId IdType=\"doi\">10.%d/x.%d</ArticleId>"
                 "<ArticleId IdType=\"pii\">S%d</ArticleId>" % (pmid, r.randint(1000, 9999), pmid, pmid))
    if r.random() < 0.33:
        parts.append("<ArticleId IdType=\"pmc\">PMC%d</ArticleId>" % (pmid // 3))
    parts.append("</ArticleIdList>")
    refs = r.randint(0, 40)
    if refs:
        parts.append("<ReferenceList>" + "".join(
            "<Reference><Citation>%s J %s. %d;%d:%d.</Citation><ArticleIdList><ArticleId IdType=\"pubmed\">%d"
            "</ArticleId></ArticleIdList></Reference>" % (
                sentence(r, 8), r.choice(WORDS), r.randint(1950, 2024), r.randint(1, 99), r.randint(1, 999),
                r.randint(1, 4 * 10**7)) for _ in range(refs)) + "</ReferenceList>")
    parts.append("</PubmedData></PubmedArticle>")
    return "".join(parts) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--size-mb", type=float, default=20)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    r = random.Random(a.seed)
    out = sys.stdout.buffer
    target = int(a.size_mb * 1e6)
    head = ('<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE PubmedArticleSet PUBLIC '
            '"-//NLM//DTD PubMedArticle, 1st January 2025//EN" '
            '"https://dtd.nlm.nih.gov/ncbi/pubmed/out/pubmed_250101.dtd">\n<PubmedArticleSet>\n')
    out.write(head.encode())
    written = len(head)
    pmid = 10000000
    while written < target:
        rec = record(r, pmid).encode()
        out.write(rec)
        written += len(rec)
        pmid += 1
    out.write(b"</PubmedArticleSet>\n")


if __name__ == "__main__":
    main()
