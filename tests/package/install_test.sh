#!/usr/bin/env bash
# Builds the Debian package from a build tree, checks it with lintian and the
# installed binary with hardening-check, unpacks it into a scratch root and
# converts a generated sample image with the binary it installed.
#   install_test.sh BUILD_DIR MKIMAGE [fortified|unfortified]
# unfortified: the build does not fortify calls (not optimised, or sanitized),
# so hardening-check does not look for fortified ones.
set -uo pipefail
. "$(dirname "$0")/../lib.sh"

build_dir=$1
mkimage=$2
fortified=${3:-fortified}

for need in dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev; do
  tool=${need%%:*}
  command -v "$tool" >/dev/null ||
    skip "$tool is not installed, so the Debian package cannot be built (it comes with ${need#*:})"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Packages into the scratch directory so the build tree is left as it was.
(cd "$build_dir" && timeout 120 cpack -G DEB -B "$work/pkg") >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"; echo "FAIL: cpack -G DEB failed"; exit 1; }
debs=("$work"/pkg/spanfetch_*.deb)
[ -f "${debs[0]}" ] || { cat "$work/cpack.log"; echo "FAIL: no spanfetch_*.deb made"; exit 1; }
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
  *libc6*) ;;
  *) fail "Depends lacks the C library found by dpkg-shlibdeps: '$depends'" ;;
esac
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "Section is not utils"

# tool:package: run where installed; CI installs them, so there a missing one fails.
checked_by() {
  command -v "${1%%:*}" >/dev/null && return 0
  if [ "${CI:-}" = "true" ]; then
    fail "${1%%:*} is not installed (it comes with ${1#*:}); CI must check the package with it"
  else
    echo "note: ${1%%:*} is not installed (it comes with ${1#*:}), so the package is not checked with it"
  fi
  return 1
}

# No error and no warning; lintian also notes that it runs as root, which is no finding.
if checked_by lintian:lintian; then
  lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || {
    cat "$work/lintian.log"; fail "lintian reports errors or warnings on $(basename "$deb")"; }
fi

root="$work/root"
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x failed"; exit 1; }

page="$root/usr/share/man/man1/spanfetch.1.gz"
if [ ! -f "$page" ]; then
  fail "no manual page at usr/share/man/man1/spanfetch.1.gz"
else
  gzip -dc "$page" | grep -q '^\.TH SPANFETCH 1' || fail "manual page does not decompress to the spanfetch page"
  # gzip -n: no file name flag (byte 3, bit 3) and a zero time stamp (bytes 4-7).
  header=$(od -An -tx1 -N8 "$page" | tr -d ' \n')
  [ $(( 0x${header:6:2} & 8 )) -eq 0 ] || fail "manual page gzip keeps a file name (not -n)"
  [ "${header:8:8}" = 00000000 ] || fail "manual page gzip keeps a time stamp (not -n)"
fi
[ -f "$root/usr/share/doc/spanfetch/copyright" ] || fail "no usr/share/doc/spanfetch/copyright"
grep -qx "License: Expat" "$root/usr/share/doc/spanfetch/copyright" || fail "copyright does not name the MIT (Expat) licence"

program="$root/usr/bin/spanfetch"
if [ ! -x "$program" ]; then
  fail "no executable usr/bin/spanfetch"
else
  # The binary as installed: position independent, stack protected, fortified,
  # relocations read-only and bound at start-up. Not control-flow protection:
  # a program is marked for it only when every object linked in is, and the C
  # library's start files on Debian 12 are not, whatever flags the tool has.
  if checked_by hardening-check:devscripts; then
    not_checked=(--nocfprotection)
    [ "$fortified" = fortified ] || not_checked+=(--nofortify)
    hardening-check "${not_checked[@]}" "$program" >"$work/hardening.log" 2>&1 || {
      cat "$work/hardening.log"; fail "hardening-check fails the installed spanfetch"; }
  fi
  mkdir -p "$work/src" "$work/out" "$work/expected"
  image=("200K,150K" --marker 1:100K)
  "$mkimage" "$work/src" "${image[@]}" >/dev/null || { echo "FAIL: mkimage failed"; exit 1; }
  "$mkimage" --expect "$work/expected" disk "${image[@]}" >/dev/null || { echo "FAIL: mkimage --expect failed"; exit 1; }
  timeout 30 "$program" "$work/src" "$work/out/disk" </dev/null >"$work/run.log" 2>&1
  status=$?
  [ $status -eq 0 ] || fail "installed spanfetch exited with $status"
  grep -q "Completed Successfuly" "$work/run.log" || fail "no success message"
  same_files "installed spanfetch" "$work/expected" "$work/out"
  [ $failures -eq 0 ] || cat "$work/run.log"
fi

finish "package installs and converts: $(basename "$deb")"
