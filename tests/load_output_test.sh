#!/usr/bin/env bash
# Loads the translation of the bundled example into another program and checks
# that it takes the file as it is: rows, columns and a few values, among them
# values with commas and apostrophes and one whose separator is a line feed.
#
#   load_output_test.sh <kirolane binary> <examples folder> sqlite|python
#
# Exits 77 (skipped) when the loading program is not installed.
set -euo pipefail
bin=$1 examples=$2 tool=$3

case $tool in
  sqlite) prog=sqlite3 ;;
  python) prog=python3 ;;
  *) echo "unknown loader: $tool" >&2; exit 2 ;;
esac
if ! command -v "$prog" >/dev/null 2>&1; then
  echo "skipped: $prog is not installed"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# AU gets a separator that is a single line feed (the ID, one blank, the line end);
# the program writes it as CR LF inside the quoted value.
printf 'UI\nUI\nAU \nTI\nAD\nMH "; "\nSO\n' > kirolane.cfg
cp "$examples/medline.txt" in.txt
"$bin" in.txt out.csv > console.txt
refs=$(grep -c '^UI  - ' in.txt)
grep -q "References translated: $refs" console.txt || { echo "summary does not count $refs"; exit 1; }

fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$tool" = sqlite ]; then
  # A table with the six columns; .import reports rows with other counts on stderr.
  sqlite3 db.sqlite 'CREATE TABLE refs(ui, au, ti, ad, mh, so);' \
    '.import --csv out.csv refs' 2> import.err
  [ ! -s import.err ] || fail "import complained: $(cat import.err)"
  # Without a table, .import takes the first row as the column names.
  sqlite3 db.sqlite '.import --csv out.csv headed' 2> headed.err
  [ ! -s headed.err ] || fail "import complained: $(cat headed.err)"
  q() { sqlite3 db.sqlite "$1"; }
  [ "$(q 'SELECT count(*) FROM refs;')" = "$refs" ] || fail "row count"
  [ "$(q 'SELECT count(*) FROM pragma_table_info("headed");')" = 6 ] || fail "column count"
  [ "$(q 'SELECT count(*) FROM headed;')" = "$((refs - 1))" ] || fail "rows after the heading"
  [ "$(q "SELECT count(*) FROM refs WHERE so IS NULL OR so = '';")" = 0 ] || fail "empty last column"
  [ "$(q "SELECT au = 'Halvorsen KM' || char(13, 10) || 'Okafor CE' || char(13, 10) ||
                     'Brandt-Lindqvist A' || char(13, 10) || 'Moen T'
          FROM refs WHERE ui = '90317642';")" = 1 ] || fail "line feed separator"
  [ "$(q "SELECT ad FROM refs WHERE ui = '90319977';")" = \
    "Division of Pediatric Hematology-Oncology, Children's Hospital, Denver, Colorado 80218." ] ||
    fail "value with commas and an apostrophe"
  [ "$(q "SELECT substr(ti, 1, 40) FROM refs WHERE ui = '90318205';")" = \
    "The 'silent' myocardial infarction in no" ] || fail "double quotes as apostrophes"
  [ "$(q "SELECT count(*) FROM refs WHERE mh LIKE '%; Hodgkin''s Disease/*PATHOLOGY/*THERAPY; %'
                                       AND mh LIKE 'Adolescence; Antineoplastic Agents, Combined/%';")" = 1 ] ||
    fail "joined headings"
  [ "$(q "SELECT au FROM refs WHERE ui = '91003518';")" = "O'Donoghue BF" ] || fail "apostrophe"
  # With -H, through a pipe, .import makes a new table whose columns are the IDs and
  # whose rows are all the references.
  "$bin" -H in.txt | sqlite3 db.sqlite '.import --csv /dev/stdin withheader' 2> header.err
  [ ! -s header.err ] || fail "import of -H output complained: $(cat header.err)"
  [ "$(q 'SELECT group_concat(name, " ") FROM pragma_table_info("withheader");')" = \
    "UI AU TI AD MH SO" ] || fail "column names from -H: $(q 'SELECT group_concat(name) FROM pragma_table_info("withheader");')"
  [ "$(q 'SELECT count(*) FROM withheader;')" = "$refs" ] || fail "rows after the -H header"
  [ "$(q "SELECT AD FROM withheader WHERE UI = '90319977';")" = \
    "Division of Pediatric Hematology-Oncology, Children's Hospital, Denver, Colorado 80218." ] ||
    fail "a value of the -H table"
else
  python3 - "$refs" <<'PY'
import csv, sys
refs = int(sys.argv[1])
# newline='' hands the CR LF inside quoted values to the reader unchanged.
with open("out.csv", newline="", encoding="latin-1") as f:
    rows = list(csv.reader(f))
by_ui = {r[0]: r for r in rows}
def check(cond, what):
    if not cond:
        sys.exit("FAIL: " + what)
check(len(rows) == refs, f"{len(rows)} rows, {refs} references")
check(all(len(r) == 6 for r in rows), "every row has six columns")
check(len(by_ui) == refs, "record-start IDs are unique")
check(by_ui["90317642"][1] == "Halvorsen KM\r\nOkafor CE\r\nBrandt-Lindqvist A\r\nMoen T",
      "line feed separator: " + repr(by_ui["90317642"][1]))
check(by_ui["90319977"][3] ==
      "Division of Pediatric Hematology-Oncology, Children's Hospital, Denver, Colorado 80218.",
      "value with commas and an apostrophe")
check(by_ui["90318205"][2].startswith("The 'silent' myocardial infarction in non-insulin-dependent"),
      "double quotes as apostrophes")
mh = by_ui["90319977"][4].split("; ")
check(mh[:2] == ["Adolescence", "Antineoplastic Agents, Combined/*THERAPEUTIC USE"]
      and "Hodgkin's Disease/*PATHOLOGY/*THERAPY" in mh and len(mh) == 9, "joined headings")
check(by_ui["91003518"][1] == "O'Donoghue BF", "apostrophe")
PY
fi
echo "ok: $tool loaded $refs rows"
