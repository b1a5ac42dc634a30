#!/usr/bin/env bash
# Builds the packages with CPack into a scratch folder and checks what they hold;
# with lintian installed, that the .deb has no error by Debian's rules (a stripped
# binary, a gzipped manual page, the copyright and changelog files among them).
#
#   package_test.sh <build folder> <project version>
set -euo pipefail
build=$(realpath "$1") version=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"${CPACK:-cpack}" --config "$build/CPackConfig.cmake" -B "$out" > "$out/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$out/cpack.log")"

files="bin/kirolane share/man/man1/kirolane.1.gz share/kirolane/kirolane.cfg
       share/kirolane/pubmed.cfg share/kirolane/medline.txt
       share/bash-completion/completions/kirolane share/doc/kirolane/copyright
       share/doc/kirolane/changelog.gz"

shopt -s nullglob
tgz=("$out"/kirolane-"$version"-*.tar.gz)
[ "${#tgz[@]}" = 1 ] || fail "no single .tar.gz: $(ls "$out")"
tar tzf "${tgz[0]}" > "$out/tgz.list"
for f in $files; do grep -q "^kirolane-$version-[^/]*/$f\$" "$out/tgz.list" || fail "$f not in ${tgz[0]}"; done

deb=("$out"/kirolane_"$version"_*.deb)
[ "${#deb[@]}" = 1 ] || fail "no single .deb: $(ls "$out")"
if command -v dpkg-deb >/dev/null 2>&1; then
  dpkg-deb -c "${deb[0]}" > "$out/deb.list"
  for f in $files; do grep -q " \./usr/$f\$" "$out/deb.list" || fail "/usr/$f not in ${deb[0]}"; done
  [ "$(dpkg-deb -f "${deb[0]}" Package)" = kirolane ] || fail "package name"
  [ "$(dpkg-deb -f "${deb[0]}" Version)" = "$version" ] || fail "package version"
  mkdir "$out/deb" && dpkg-deb -x "${deb[0]}" "$out/deb"
  gzip -t "$out/deb/usr/share/man/man1/kirolane.1.gz" || fail "the manual page is not gzipped"
  if command -v readelf > /dev/null 2>&1; then
    ! readelf -S "$out/deb/usr/bin/kirolane" | grep -q '\.symtab' || fail "the binary is not stripped"
  fi
else
  echo "note: dpkg-deb not installed, the .deb's contents are not listed"
fi
if command -v lintian > /dev/null 2>&1; then
  # Errors fail the test; warnings are shown. Root is what CI runs as.
  lintian --allow-root "${deb[0]}" > "$out/lintian.log" 2>&1 || true
  cat "$out/lintian.log"
  ! grep -q '^E: ' "$out/lintian.log" || fail "lintian finds errors in ${deb[0]}"
else
  echo "note: lintian not installed, the .deb is not checked by Debian's rules"
fi
echo "ok: $(basename "${tgz[0]}") $(basename "${deb[0]}")"
