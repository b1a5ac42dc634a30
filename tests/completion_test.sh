#!/usr/bin/env bash
# Runs the bash completion the way bash does (COMP_WORDS, COMP_CWORD, then the
# completion function) and checks that it offers exactly the options the program's
# --help lists, completes the value of each option that takes one (and no option
# there), and offers only names after "--".
#
#   completion_test.sh <completion file> <kirolane binary>
set -euo pipefail
comp=$(realpath "$1") bin=$(realpath "$2")
fail() { echo "FAIL: $*" >&2; exit 1; }

# shellcheck source=../completion/kirolane.bash
source "$comp"
complete -p kirolane > /dev/null || fail "the file registers no completion for kirolane"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir sub
touch file.txt -- -x.txt

# complete WORD...: the candidates for the last word, sorted, one a line.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _kirolane
  [ "${#COMPREPLY[@]}" = 0 ] || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

# The options of --help: "  -o, --output=FILE  ..." and "      --keep-quotes  ...".
usage=$("$bin" --help | tr -d '\r')
help_opts=$(sed -n -e 's/^  \(-[A-Za-z]\), \(--[a-z-]*\).*/\1\n\2/p' \
                   -e 's/^      \(--[a-z-]*\).*/\1/p' <<< "$usage" | LC_ALL=C sort)
help_valued=$(sed -n -e 's/^  \(-[A-Za-z]\), \(--[a-z-]*\)=.*/\1\n\2/p' \
                     -e 's/^      \(--[a-z-]*\)=.*/\1/p' <<< "$usage")
[ "$(wc -l <<< "$help_opts")" -ge 10 ] || fail "--help lists too few options: $help_opts"

got=$(complete_words kirolane -)
[ "$got" = "$help_opts" ] || fail "options offered for '-':"$'\n'"$got"$'\n'"--help lists:"$'\n'"$help_opts"
got=$(complete_words kirolane in.txt --he)
[ "$got" = "--header"$'\n'"--help" ] || fail "'--he' gives: $got"

for opt in $help_valued; do
  got=$(complete_words kirolane "$opt" "")
  ! grep -qx -e --help -e -h <<< "$got" || fail "options offered as the value of $opt: $got"
done
[ "$(complete_words kirolane -t "")" = "medline"$'\n'"pubmed" ] || fail "-t values"
[ "$(complete_words kirolane --table = p)" = "pubmed" ] || fail "--table=p value"
[ "$(complete_words kirolane --format "")" = "csv"$'\n'"jsonl"$'\n'"ris"$'\n'"tsv" ] || fail "--format values"
[ "$(complete_words kirolane --format = j)" = "jsonl" ] || fail "--format=j value"
[ "$(complete_words kirolane -d "")" = "sub" ] || fail "-d offers more than folders"
[ "$(complete_words kirolane -o "")" = "-x.txt"$'\n'"file.txt"$'\n'"sub" ] || fail "-o values"
[ "$(complete_words kirolane --config = f)" = "file.txt" ] || fail "--config=f value"
[ "$(complete_words kirolane -j "")" = "" ] || fail "-j offers something"
# After "--" a word starting with '-' is a name.
[ "$(complete_words kirolane -q -- -)" = "-x.txt" ] || fail "after --: $(complete_words kirolane -- -)"
[ "$(complete_words kirolane fi)" = "file.txt" ] || fail "names"
echo "ok: the completion offers the $(wc -l <<< "$help_opts") option words of --help"
