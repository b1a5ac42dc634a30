# bash completion for kirolane                                -*- shell-script -*-
# Installed as share/bash-completion/completions/kirolane; works without the
# bash-completion package as well (source it from ~/.bashrc).
#
# The option words and the options that take a value are those of the program's
# option table (kirolane --help); tests/options_test.cpp and
# tests/completion_test.sh check that they agree.

_kirolane() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev= i
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--output=FILE" arrives as "--output" "=" "FILE" (= breaks words).
  if [[ $cur == = ]]; then
    cur= prev=${COMP_WORDS[COMP_CWORD - 1]}
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  local opts='-o --output -d --output-dir -c --config -t --table -H --header -q --quiet
              --keep-quotes --progress --encoding --unique --duplicates --latest -j --jobs -h --help -V --version
              --format --bom --force --input --deleted'

  case $prev in
    -o|--output|-c|--config|--deleted|--duplicates)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return ;;
    -d|--output-dir)
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return ;;
    -t|--table)
      mapfile -t COMPREPLY < <(compgen -W 'medline pubmed' -- "$cur")
      return ;;
    --progress)
      mapfile -t COMPREPLY < <(compgen -W 'auto line numbers' -- "$cur")
      return ;;
    --encoding)
      mapfile -t COMPREPLY < <(compgen -W 'utf-8 latin1 cp1252 cp437 cp850' -- "$cur")
      return ;;
    --format)
      mapfile -t COMPREPLY < <(compgen -W 'csv tsv jsonl ris' -- "$cur")
      return ;;
    --input)
      mapfile -t COMPREPLY < <(compgen -W 'auto text xml' -- "$cur")
      return ;;
    -j|--jobs)
      COMPREPLY=()
      return ;;
  esac

  # After "--" every word is a name.
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && break
  done
  if [[ $cur == -* ]] && ((i == COMP_CWORD)); then
    mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
    return
  fi
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -o filenames -F _kirolane kirolane
