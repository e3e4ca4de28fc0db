#!/usr/bin/env bash
# The Debian packages of this build: lintian finds no error in them (when it is installed), and
# they install, work and remove cleanly with dpkg in a throwaway root, whose package database
# holds only what the packages depend on, copied from this machine's. Nothing is installed on the
# machine itself.
#
#   package_test.sh <build dir>
# Exits with 77 (skipped) where dpkg is not there.
set -euo pipefail
build=$1
command -v dpkg-deb >/dev/null || { echo "dpkg not installed; packages not tested"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
program=$(echo "$work"/packages/tarvik_*.deb)
development=$(echo "$work"/packages/tarvik-dev_*.deb)
[ -f "$program" ] && [ -f "$development" ] || fail "cpack made $(ls "$work/packages")"

if command -v lintian >/dev/null; then
  lintian "$program" "$development" >"$work/lintian.log" 2>&1 || true
  cat "$work/lintian.log"
  if grep -q '^E:' "$work/lintian.log"; then fail "lintian reports errors"; fi
else
  echo "lintian not installed; packages not linted"
fi

version=$(dpkg-deb -f "$program" Version)
[ "$(dpkg-deb -f "$development" Depends)" = "tarvik (= $version)" ] ||
  fail "tarvik-dev depends on '$(dpkg-deb -f "$development" Depends)'"

root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates"
touch "$admin/available" "$admin/status"
# The packages our own depend on, as this machine has them.
for package in $(dpkg-deb -f "$program" Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | sed '/^$/d'); do
  name=${package%%:*}
  for entry in $(dpkg-query -W -f='${binary:Package}\n' "$name" 2>/dev/null); do
    dpkg-query -s "$entry" >>"$admin/status"
    echo >>"$admin/status"
    touch "$admin/info/$entry.list"
  done
done
in_root() { dpkg --root="$root" --force-not-root --log=/dev/null "$@"; }

# Depends is enforced: the libraries do not install without the program.
if in_root -i "$development" >"$work/dpkg.log" 2>&1; then fail "tarvik-dev installed without tarvik"; fi
in_root -r tarvik-dev >/dev/null 2>&1 || true
find "$root/usr" -type f 2>/dev/null | grep -q . && fail "a refused install left files"

in_root -i "$program" "$development" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
[ "$("$root/usr/bin/tarvik" version)" = "$("$build/tarvik" version)" ] || fail "installed program: $("$root/usr/bin/tarvik" version)"
for file in usr/share/man/man1/tarvik.1.gz usr/share/doc/tarvik/copyright usr/share/doc/tarvik/changelog.gz \
  usr/share/doc/tarvik-dev/copyright usr/lib/cmake/vok/vokConfig.cmake; do
  [ -f "$root/$file" ] || fail "not installed: $file"
done
# The changelog's latest entry is this version.
zcat "$root/usr/share/doc/tarvik/changelog.gz" | head -1 | grep -q "^tarvik ($version) " ||
  fail "packaging/changelog does not start with version $version"

# Removing the program first is refused while tarvik-dev needs it.
if in_root -r tarvik >"$work/dpkg.log" 2>&1; then fail "tarvik removed under tarvik-dev"; fi
in_root -r tarvik-dev tarvik >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r"; }
left=$(find "$root/usr" -mindepth 1 2>/dev/null || true)
[ -z "$left" ] || fail "left after removal: $left"
echo "packages install and remove cleanly"
