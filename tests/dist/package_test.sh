#!/bin/sh
# The two Debian packages as a packager and a user meet them: lintian has nothing to say,
# the programs carry Debian's hardening, the command-line package needs no Qt, each installs
# alone and both side by side, and both upgrade the single package of 0.1.0, which held the
# command-line companion's files. Installs into a private dpkg root, never into the system.
# usage: package_test.sh BUILD-DIR
set -eu
build=$1
for tool in cpack dpkg dpkg-deb lintian readelf; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
desktop=$(ls "$work"/out/velloran_*.deb)
cli=$(ls "$work"/out/velloran-catalogue_*.deb)

# lintian, pedantic: not one line.
lintian --pedantic --allow-root "$desktop" "$cli" >"$work/lintian.log" 2>&1 || true
[ -s "$work/lintian.log" ] && { fail "lintian:"; cat "$work/lintian.log"; }

# Each program keeps its own files; the companion's package names no Qt library.
dpkg-deb -c "$desktop" >"$work/desktop.list"
dpkg-deb -c "$cli" >"$work/cli.list"
grep -q '/usr/bin/velloran$' "$work/desktop.list" || fail "velloran is not in $desktop"
grep 'velloran-catalogue' "$work/desktop.list" && fail "$desktop holds the companion's files"
for file in /usr/bin/velloran-catalogue /usr/share/man/man1/velloran-catalogue.1.gz \
  /usr/share/bash-completion/completions/velloran-catalogue; do
  grep -q "\\.$file\$" "$work/cli.list" || fail "$file is not in $cli"
done
dpkg-deb -f "$cli" Depends | grep -qi 'qt' && fail "the companion depends on Qt: $(dpkg-deb -f "$cli" Depends)"

# Debian's hardening, read off the programs: full RELRO, a stack protector, checked buffer
# functions, position independence, and on x86 the control-flow protection notes.
for deb in "$desktop" "$cli"; do
  dpkg-deb -x "$deb" "$work/tree"
done
for program in "$work/tree/usr/bin/velloran" "$work/tree/usr/bin/velloran-catalogue"; do
  name=$(basename "$program")
  readelf -lW "$program" | grep -q GNU_RELRO || fail "$name: no RELRO"
  readelf -dW "$program" | grep -q 'BIND_NOW\|FLAGS.*NOW' || fail "$name: not bound now"
  readelf -hW "$program" | grep -q 'DYN (' || fail "$name: not position independent"
  readelf -sW --dyn-syms "$program" | grep -q '__stack_chk_fail' || fail "$name: no stack protector"
  readelf -sW --dyn-syms "$program" | grep -q '__[a-z]*_chk@' || fail "$name: no checked buffer functions"
done
# Stack clash protection leaves no mark in a program, and the control-flow protection note of
# a program is only as strong as its weakest object (Debian 12's own crt1.o has none), so
# both are read off the build: every compile has the first, every object of ours the second.
grep '"command"' "$build/compile_commands.json" | grep -v -e '-fstack-clash-protection' >"$work/no-clash" || true
[ -s "$work/no-clash" ] && fail "compiled without -fstack-clash-protection: $(head -n 1 "$work/no-clash")"
case $(uname -m) in
x86_64 | i?86)
  find "$build/src" -name '*.o' | while read -r object; do
    readelf -nW "$object" | grep -q 'IBT, SHSTK' || echo "$object"
  done >"$work/no-cet"
  [ -s "$work/no-cet" ] && fail "objects without control-flow protection: $(head -n 3 "$work/no-cet")"
  ;;
esac

# A private dpkg root: dpkg records what it installs there, runs no scripts of the system.
root_dpkg() {
  dir=$1
  shift
  dpkg --root="$dir" --log=/dev/null --force-not-root --force-script-chrootless \
    --force-depends --force-unsafe-io "$@"
}
new_root() {
  mkdir -p "$1/var/lib/dpkg/info" "$1/var/lib/dpkg/updates" "$1/var/lib/dpkg/triggers"
  : >"$1/var/lib/dpkg/status"
}
owner() { dpkg --root="$1" -S "$2" 2>/dev/null | cut -d: -f1; }

# Each alone, and both side by side.
for deb in "$desktop" "$cli"; do
  r="$work/alone-$(basename "$deb")"
  new_root "$r"
  root_dpkg "$r" -i "$deb" >"$work/dpkg.log" 2>&1 || { fail "$(basename "$deb") alone:"; cat "$work/dpkg.log"; }
done
r="$work/both"
new_root "$r"
root_dpkg "$r" -i "$desktop" "$cli" >"$work/dpkg.log" 2>&1 || { fail "both side by side:"; cat "$work/dpkg.log"; }

# The upgrade from 0.1.0's one package, which held every file of both programs.
old="$work/old"
mkdir -p "$old/DEBIAN"
cp -R "$work/tree/usr" "$old/usr"
cat >"$old/DEBIAN/control" <<CONTROL
Package: velloran
Version: 0.1.0
Architecture: $(dpkg --print-architecture)
Maintainer: The Velloran project <velloran@example.org>
Description: catalogue and browser for the prompts of generator templates
 The package as it was before the command-line companion had its own.
CONTROL
dpkg-deb --root-owner-group -b "$old" "$work/velloran_0.1.0.deb" >/dev/null
r="$work/upgrade"
new_root "$r"
root_dpkg "$r" -i "$work/velloran_0.1.0.deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
# As apt upgrades, in either order: the old package is deconfigured until its new version is in.
for order in "$cli $desktop" "$desktop $cli"; do
  rr="$work/upgrade-$(echo "$order" | md5sum | cut -c1-8)"
  cp -a "$r" "$rr"
  # shellcheck disable=SC2086
  root_dpkg "$rr" --auto-deconfigure -i $order >"$work/dpkg.log" 2>&1 || { fail "upgrade ($order):"; cat "$work/dpkg.log"; continue; }
  [ "$(owner "$rr" /usr/bin/velloran-catalogue)" = velloran-catalogue ] ||
    fail "after the upgrade, /usr/bin/velloran-catalogue belongs to '$(owner "$rr" /usr/bin/velloran-catalogue)'"
  [ "$(owner "$rr" /usr/bin/velloran)" = velloran ] || fail "after the upgrade, /usr/bin/velloran has no owner"
  [ -x "$rr/usr/bin/velloran-catalogue" ] || fail "the upgrade ($order) lost the companion"
  dpkg --root="$rr" --audit >"$work/audit" 2>&1
  [ -s "$work/audit" ] && { fail "after the upgrade ($order), dpkg --audit:"; cat "$work/audit"; }
done

[ "$failed" -eq 0 ] && echo "the packages passed"
exit "$failed"
