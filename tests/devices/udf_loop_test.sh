#!/usr/bin/env bash
# spanfetch reading its parts from a UDF disc in a stand-in drive (a
# read-only loop device with 2048-byte sectors): plain volumes (1.02, 2.01),
# sparable ones (1.50 with a packet of a part remapped, 2.01), VAT ones (1.50,
# 2.01 with the parts in many pieces), ones with a metadata partition (2.50,
# 2.60). Each converts to
# the oracle's parts; strace shows the direct open, and every read of the
# device either lies inside one run of a part's data sectors or is a single
# sector holding no file's data (the volume's structures): nothing past a
# part's pieces is read.
# usage: udf_loop_test.sh SPANFETCH MKIMAGE UDF_MAKE
set -u
spanfetch=$1 mkimage=$2 udf_make=$3
here=$(dirname "$0")
. "$here/common.sh"
. "$here/drive_lib.sh"

drive_require_loop
command -v strace >/dev/null || skip "strace is not installed"

work=$(mktemp -d)
trap 'drive_cleanup; rm -rf "$work"' EXIT
chmod 755 "$work"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

mkdir -p "$work/set" "$work/set.expected"
"$mkimage" "$work/set" 300000,150000,200000 --marker 2:133120 >/dev/null || fail "mkimage could not write the set"
"$mkimage" --expect "$work/set.expected" disk 300000,150000,200000 --marker 2:133120 >/dev/null ||
  fail "mkimage could not write the expected parts"

# disc NAME UDF_MAKE_OPTIONS...: the set on a UDF volume through the drive.
disc() {
  local name=$1 device trace=$work/$1.trace rc
  shift
  "$udf_make" "$@" "$work/$name.udf" "$work"/set/KORVADIS.* >"$work/$name.runs" ||
    { fail "udf_make could not write $name"; return; }
  drive_attach device "$work/$name.udf" || { fail "cannot attach $name"; return; }
  mkdir -p "$work/$name.out"
  strace -f -y -e trace=openat,pread64 -o "$trace" "$spanfetch" "$device" "$work/$name.out/disk" </dev/null \
    >"$work/$name.stdout" 2>"$work/$name.stderr"
  rc=$?
  [ "$rc" = 0 ] || fail "$name: exit code $rc from $device: $(cat "$work/$name.stdout")"
  cmp -s "$work/$name.stdout" <(expected_success "$device" "$work/$name.out/disk" 3) ||
    fail "$name: output $(cat "$work/$name.stdout")"
  [ -s "$work/$name.stderr" ] && fail "$name: standard error $(cat "$work/$name.stderr")"
  same_files "$name" "$work/set.expected" "$work/$name.out"
  grep -qF "\"$device\", O_RDONLY|O_DIRECT" "$trace" || fail "$name: the device was not opened for direct reads"
  awk -v dev="<$device>" '
      FILENAME == ARGV[1] { first[++runs] = $3 * 2048; end[runs] = ($3 + $4) * 2048; next }
      $0 ~ /pread64\(/ && index($0, dev) {
        n = split($0, f, ", "); sub(/\).*/, "", f[n]); at = f[n] + 0; stop = at + f[n - 1]
        inside = 0; data = 0
        for (r = 1; r <= runs; r++) {
          if (at >= first[r] && stop <= end[r]) inside = 1
          if (at < end[r] && stop > first[r]) data = 1
        }
        if (!inside && (data || stop - at != 2048)) print
      }' "$work/$name.runs" "$trace" >"$work/$name.outside"
  [ -s "$work/$name.outside" ] && fail "$name: read outside a part's pieces: $(head -1 "$work/$name.outside")"
  drive_detach "$device"
}

disc plain-102 --kind plain --revision 0x0102
disc plain-201 --kind plain --revision 0x0201 --pieces 2
disc sparable-150 --kind sparable --revision 0x0150 --remap
disc sparable-201 --kind sparable --revision 0x0201 --pieces 9
disc vat-150 --kind vat --revision 0x0150
disc vat-201 --kind vat --revision 0x0201 --pieces 40
disc metadata-250 --kind metadata --revision 0x0250 --pieces 3
disc metadata-260 --kind metadata --revision 0x0260

finish "PASS: UDF volumes read from a loop device"
