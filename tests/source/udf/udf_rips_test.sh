#!/usr/bin/env bash
# A UDF volume in the images rippers write: the set on a UDF volume of each
# partition kind, written by the rip writer as a cue sheet with its .bin
# (2048- and 2352-byte sectors), an .mds/.mdf pair, a Nero image and a
# CloneCD image; each converts to the oracle's parts.
# usage: udf_rips_test.sh SPANFETCH MKIMAGE UDF_MAKE RIPIMAGE WORK_DIR
set -u
spanfetch=$1 mkimage=$2 udf_make=$3 ripimage=$4 work=$5

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
failures=0

rm -rf "$work"
mkdir -p "$work/set" "$work/expected"
sizes=300000,150000,200000
"$mkimage" "$work/set" $sizes --marker 2:133120 >/dev/null || fail "mkimage could not write the set"
"$mkimage" --expect "$work/expected" disk $sizes --marker 2:133120 >/dev/null || fail "mkimage --expect failed"

for kind in "plain 0x0102" "sparable 0x0150 --remap" "vat 0x0201 --pieces 9" "metadata 0x0250"; do
  read -r name revision extra <<<"$kind"
  # shellcheck disable=SC2086 # the extra options are separate words
  "$udf_make" --kind "$name" --revision "$revision" $extra "$work/$name.udf" "$work"/set/KORVADIS.* >/dev/null ||
    { fail "udf_make $kind"; continue; }
  for format in cue-2048 cue-2352 mds-2352 nrg-2048 ccd; do
    rip=$work/$name-$format
    mkdir -p "$rip"
    "$ripimage" "$format" "$work/$name.udf" "$rip" disc >/dev/null 2>&1 || { fail "ripimage $format of $name"; continue; }
    source=$(ls "$rip"/disc.cue "$rip"/disc.mds "$rip"/disc.nrg "$rip"/disc.ccd 2>/dev/null | head -1)
    mkdir -p "$rip/out"
    "$spanfetch" "$source" "$rip/out/disk" </dev/null >"$rip/stdout" 2>&1 ||
      { fail "$name in $format: exit code $? $(tail -n 2 "$rip/stdout")"; continue; }
    for part in "$work"/expected/*; do
      cmp -s "$part" "$rip/out/$(basename "$part")" || fail "$name in $format: $(basename "$part") differs"
    done
  done
done

if [ "$failures" != 0 ]; then
  echo "FAIL: $failures checks failed"
  exit 1
fi
echo "PASS: UDF volumes of each kind convert from every rip format"
