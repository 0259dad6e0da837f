#!/bin/sh
# Two builds of one commit give the same packages byte for byte: one from a clone under a
# strict umask, one from a source archive (no .git: the date comes from the file the archive
# carries) under the usual umask, in other folders and at other times.
# usage: reproducible_test.sh SOURCE-DIR
set -eu
source=$(cd "$1" && pwd)
for tool in git cmake ninja cpack cmp; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -e "$source/.git" ] || { echo "skipped: $source is not a git checkout"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

package() { # DIR: configures, builds the programs and makes the packages in DIR/out
  cmake -S "$1/velloran" -B "$1/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELLORAN_BUILD_TESTS=OFF -DVELLORAN_BUILD_BENCH=OFF >"$1/log" 2>&1 &&
    cmake --build "$1/build" --target velloran velloran-catalogue velloran_docs >>"$1/log" 2>&1 &&
    cpack -G DEB --config "$1/build/CPackConfig.cmake" -B "$1/out" >>"$1/log" 2>&1 ||
    { cat "$1/log"; exit 1; }
}

mkdir -p "$work/first" "$work/second/velloran"
(umask 077 && git clone --quiet --no-hardlinks "$source" "$work/first/velloran" && package "$work/first")
(umask 022 && git -C "$source" archive HEAD | tar -x -C "$work/second/velloran" && package "$work/second")

failed=0
for deb in "$work"/first/out/*.deb; do
  name=$(basename "$deb")
  if ! cmp -s "$deb" "$work/second/out/$name"; then
    echo "FAIL: $name differs between the two builds"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "the packages of the two builds are equal"
exit "$failed"
