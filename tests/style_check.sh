#!/usr/bin/env bash
# The house style of src/ and include/: every file as clang-format writes it
# (.clang-format), and clang-tidy's checks (.clang-tidy) silent.
#
#   style_check.sh format SOURCE_DIR
#   style_check.sh tidy SOURCE_DIR BUILD_DIR   (BUILD_DIR holds compile_commands.json)
set -euo pipefail
what=$1
src=$2
cd "$src"
mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'include/*.h' 2>/dev/null ||
                     find src include -name '*.cpp' -o -name '*.h')
case $what in
  format)
    clang-format --dry-run --Werror "${files[@]}"
    ;;
  tidy)
    build=$3
    out=$(printf '%s\n' "${files[@]}" | grep '\.cpp$' |
          xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null |
          grep -E '(warning|error):' || true)
    if [ -n "$out" ]; then
      printf '%s\n' "$out"
      exit 1
    fi
    ;;
  *) echo "usage: style_check.sh format|tidy SOURCE_DIR [BUILD_DIR]" >&2; exit 2 ;;
esac
