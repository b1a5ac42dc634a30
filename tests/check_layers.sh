#!/usr/bin/env bash
# The layers of src/, bottom up: base, platform, config, records, output (the
# writers of the output formats), run, then main.cpp.
# The public API, include/kirolane/ beside src/, belongs to the run layer: its
# functions are defined in src/run/, and run/ and main.cpp may include it as
# "kirolane/...". A public header includes only public headers (and the standard
# library's), never one of src/.
# A file may include the headers of its own layer and of the layers below it; this
# check fails on every #include "..." that runs up a layer, names a folder that is
# no layer, or names no folder at all, and on a .cpp file (other than main.cpp)
# without the header of the same name.
#
#   tests/check_layers.sh [SRC_DIR]    (default: the src/ next to this folder)
set -euo pipefail

src=${1:-$(cd "$(dirname "$0")/../src" && pwd)}
public=$src/../include

rank_of() {  # folder -> rank, or nothing for an unknown folder
  case $1 in
    base) echo 0 ;;
    platform) echo 1 ;;
    config) echo 2 ;;
    records) echo 3 ;;
    output) echo 4 ;;
    run | kirolane) echo 5 ;;
    main) echo 6 ;;
  esac
}

bad=0
files=0
while IFS= read -r -d '' file; do
  rel=${file#"$src"/}
  [[ $file == "$public"/* ]] && rel=${file#"$public"/}
  files=$((files + 1))
  if [ "$rel" = main.cpp ]; then
    layer=main
  else
    layer=${rel%%/*}
  fi
  own=$(rank_of "$layer")
  if [ -z "$own" ] || [ "$rel" = "$layer" ]; then
    echo "$rel: not in a layer folder" >&2
    bad=1
    continue
  fi
  if [[ $rel == *.cpp && $rel != main.cpp && ! -f $src/${rel%.cpp}.h &&
        ! ( $layer == run && -f $public/kirolane/$(basename "${rel%.cpp}").h ) ]]; then
    echo "$rel: no header ${rel%.cpp}.h for the module" >&2
    bad=1
  fi
  line_no=0
  while IFS= read -r line; do
    line_no=$((line_no + 1))
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]] || continue
    target=${BASH_REMATCH[1]}
    if [[ $target != */* ]]; then
      echo "$rel:$line_no: includes \"$target\", which names no layer folder" >&2
      bad=1
      continue
    fi
    folder=${target%%/*}
    if [[ $file == "$public"/* && ( $folder != kirolane || ! -f $public/$target ) ]]; then
      echo "$rel:$line_no: includes \"$target\": a public header includes only public ones" >&2
      bad=1
      continue
    fi
    theirs=$(rank_of "$folder")
    if [ -z "$theirs" ] || [ "$folder" = main ]; then
      echo "$rel:$line_no: includes \"$target\" from the unknown folder $folder/" >&2
      bad=1
    elif [ "$theirs" -gt "$own" ]; then
      echo "$rel:$line_no: includes \"$target\": $folder/ is above $layer/" >&2
      bad=1
    elif [ ! -f "$src/$target" ] && [ ! -f "$public/$target" ]; then
      echo "$rel:$line_no: includes \"$target\", which does not exist" >&2
      bad=1
    fi
  done <"$file"
done < <(find "$src" "$public" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ "$files" -eq 0 ]; then
  echo "no source files under $src" >&2
  exit 1
fi
if [ "$bad" -ne 0 ]; then
  echo "layer check failed (layers bottom up: base platform config records output run main.cpp)" >&2
  exit 1
fi
echo "layer check: $files files, every include runs down or across"
