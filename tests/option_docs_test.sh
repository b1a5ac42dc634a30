#!/usr/bin/env bash
# The manual page and the README describe every option that --help lists (the
# program's option table), and the manual page no other.
#
#   option_docs_test.sh <kirolane binary> <manual page source> <README.md>
set -euo pipefail
bin=$1 page=$2 readme=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

usage=$("$bin" --help | tr -d '\r')
# "  -o, --output=FILE  ..." gives "-o --output"; "      --keep-quotes  ..." gives "--keep-quotes".
opts=$(sed -n -e 's/^  \(-[A-Za-z]\), \(--[a-z-]*\).*/\1 \2/p' -e 's/^      \(--[a-z-]*\).*/\1/p' <<< "$usage")
[ "$(wc -l <<< "$opts")" -ge 10 ] || fail "--help lists too few options"

# The OPTIONS section of the page source: the heads of its .TP entries, with the
# escapes of the minus sign undone.
heads=$(sed -n '/^\.SH OPTIONS/,/^\.SH [^O]/p' "$page" | awk 'prev == ".TP" { print } { prev = $0 }' |
        sed 's/\\-/-/g')
readme_usage=$(sed -n '/^## Usage/,/^## [^U]/p' "$readme")
while read -r short long; do
  [ -n "$long" ] || { long=$short; short=; }
  grep -q -- "$long" <<< "$heads" || fail "$long is not described in the manual page's OPTIONS"
  if [ -n "$short" ]; then
    grep -E -q -- "(^|[^a-z-])$short([^a-z-]|\$)" <<< "$(grep -- "$long" <<< "$heads")" ||
      fail "$short is not beside $long in the manual page"
  fi
  grep -q -- "\`$long" <<< "$readme_usage" || fail "$long is not in the README's usage"
  [ -z "$short" ] || grep -q -- "\`$short" <<< "$readme_usage" || fail "$short is not in the README's usage"
done <<< "$opts"
# The page describes no option that --help lacks ("--" ends the options).
entries=$(grep -c -- '^\.*B*R* *-' <<< "$heads" || true)
[ "$entries" = "$(( $(wc -l <<< "$opts") + 1 ))" ] ||
  fail "the manual page's OPTIONS has $entries entries, --help lists $(wc -l <<< "$opts") options and --"

# The exit statuses: --help, the manual page's EXIT STATUS and the README's table
# list the same ones.
help_statuses=$(sed -n '/^Exit status:/,$p' <<< "$usage" | sed -n 's/^ *\([0-9][0-9]*\)  .*/\1/p' |
                sort -n | tr '\n' ' ')
page_statuses=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH [^E]/p' "$page" | sed -n 's/^\.B \([0-9][0-9]*\)$/\1/p' |
                sort -n | tr '\n' ' ')
readme_statuses=$(sed -n '/^## Exit statuses/,/^## [^E]/p' "$readme" |
                  sed -n 's/^| \([0-9][0-9, ]*\) |.*/\1/p' | tr ',' '\n' | tr -d ' ' | sort -n |
                  tr '\n' ' ')
[ "$(wc -w <<< "$help_statuses")" -ge 10 ] || fail "--help lists too few exit statuses: $help_statuses"
[ "$page_statuses" = "$help_statuses" ] ||
  fail "the manual page's exit statuses ($page_statuses) are not those of --help ($help_statuses)"
[ "$readme_statuses" = "$help_statuses" ] ||
  fail "the README's exit statuses ($readme_statuses) are not those of --help ($help_statuses)"
echo "ok: the manual page and the README describe the $(wc -l <<< "$opts") options and the" \
     "exit statuses of --help"
