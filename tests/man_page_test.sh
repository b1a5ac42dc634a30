#!/usr/bin/env bash
# Renders the manual page as man(1) and groff do, with warnings on, and checks that
# nothing was warned about and that the page has its sections and lists every exit
# status that the program's --help lists.
#
#   man_page_test.sh <kirolane.1> <kirolane binary>
# Exits 77 (skipped) when neither man nor groff is installed.
set -euo pipefail
page=$1 bin=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

rendered=$(mktemp)
trap 'rm -f "$rendered" "$rendered.err"' EXIT
ran=0
if command -v groff >/dev/null 2>&1; then
  groff -man -ww -z "$page" 2> "$rendered.err" || fail "groff failed"
  [ ! -s "$rendered.err" ] || fail "groff warns: $(cat "$rendered.err")"
  ran=1
fi
if command -v man >/dev/null 2>&1; then
  MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings=w -l "$page" > "$rendered" 2> "$rendered.err" ||
    fail "man -l failed: $(cat "$rendered.err")"
  [ ! -s "$rendered.err" ] || fail "man -l warns: $(cat "$rendered.err")"
  ran=1
else
  [ "$ran" = 1 ] && groff -man -Tutf8 -P-cbou "$page" > "$rendered"
fi
[ "$ran" = 1 ] || { echo "skipped: neither man nor groff is installed"; exit 77; }

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "CONFIGURATION FILE" ENVIRONMENT FILES \
               "EXIT STATUS" NOTICES EXAMPLES; do
  grep -q "^$section\$" "$rendered" || fail "no section $section"
done
# Every status of the usage text is described under EXIT STATUS.
statuses=$(sed -n '/^EXIT STATUS$/,/^NOTICES$/p' "$rendered" | awk '$1 ~ /^[0-9]+$/ { print $1 }')
for status in $("$bin" --help | tr -d '\r' | awk '$1 ~ /^[0-9]+$/ { print $1 }'); do
  grep -qx "$status" <<< "$statuses" || fail "exit status $status is not in the page"
done
echo "ok: $page renders without warnings"
