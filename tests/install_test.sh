#!/usr/bin/env bash
# Installs the build into a staging folder and runs the installed program on the
# installed examples: the old-style download with the installed kirolane.cfg, and
# a PubMed export with the installed pubmed.cfg.
#
#   install_test.sh <build folder> <PubMed sample export> <project version>
set -euo pipefail
build=$(realpath "$1") pubmed_sample=$(realpath "$2") version=$3

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"${CMAKE:-cmake}" --install "$build" --prefix "$stage/usr" > "$stage/install.log"
prefix=$stage/usr
for f in bin/kirolane share/man/man1/kirolane.1.gz share/kirolane/kirolane.cfg \
         share/kirolane/pubmed.cfg share/kirolane/medline.txt \
         share/bash-completion/completions/kirolane share/doc/kirolane/copyright \
         share/doc/kirolane/changelog.gz; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
[ -x "$prefix/bin/kirolane" ] || fail "bin/kirolane is not executable"
# Installed stripped: no symbol table left.
if command -v readelf >/dev/null; then
  ! readelf -S "$prefix/bin/kirolane" | grep -q '\.symtab' || fail "bin/kirolane is not stripped"
fi
[ "$("$prefix/bin/kirolane" --version | tr -d '\r')" = "kirolane $version" ] || fail "--version"

# Number of field lines (non-blank lines after the first) of a configuration file.
columns() { tail -n +2 "$1" | grep -c '[^[:space:]]'; }
# Checks that every line of $1 holds $2 quoted values (a double quote in a value
# written as two, as CSV readers take it).
check_rows() {
  local file=$1 cols=$2 rows=$3
  [ "$(grep -c $'\r$' "$file")" = "$rows" ] || fail "$file: not $rows rows"
  python3 -c '
import csv, sys
with open(sys.argv[1], newline="", encoding="latin-1") as f:
    sys.exit(any(len(r) != int(sys.argv[2]) for r in csv.reader(f)))' "$file" "$cols" ||
    fail "$file: a row without $cols values"
}

mkdir "$stage/old" "$stage/pubmed"

# The folder named by KIROLANE supplies the configuration file.
cd "$stage/old"
KIROLANE="$prefix/share/kirolane" "$prefix/bin/kirolane" \
  "$prefix/share/kirolane/medline.txt" out.csv > console.txt
refs=$(grep -c '^UI  - ' "$prefix/share/kirolane/medline.txt")
grep -q "References translated: $refs" console.txt || fail "old-style summary"
check_rows out.csv "$(columns "$prefix/share/kirolane/kirolane.cfg")" "$refs"
first=$(grep -m1 '^UI  - ' "$prefix/share/kirolane/medline.txt" | cut -c7-)
[ "$(head -c $((${#first} + 2)) out.csv)" = "\"$first\"" ] || fail "first value of the old-style run"

cd "$stage/pubmed"
cp "$prefix/share/kirolane/pubmed.cfg" kirolane.cfg
"$prefix/bin/kirolane" "$pubmed_sample" out.csv > console.txt
refs=$(grep -c '^PMID- ' "$pubmed_sample")
grep -q "References translated: $refs" console.txt || fail "PubMed summary"
check_rows out.csv "$(columns kirolane.cfg)" "$refs"
first=$(grep -m1 '^PMID- ' "$pubmed_sample" | cut -c7-)
[ "$(head -c $((${#first} + 2)) out.csv)" = "\"$first\"" ] || fail "first value of the PubMed run"

echo "ok: installed and ran from $prefix"
