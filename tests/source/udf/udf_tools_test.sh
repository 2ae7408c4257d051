#!/usr/bin/env bash
# Cross-checks the UDF reader with other tools: the builder's volumes as
# udfinfo and udfclient read them; empty volumes of every revision and
# media type mkudffs makes, and files udfclient puts into them, as we and
# 7zz read them; bridge images of genisoimage, read as UDF (by us and 7zz)
# and, with their UDF side damaged, as ISO9660.
# usage: udf_tools_test.sh UDF_CAT UDF_SEEDS WORK_DIR
set -u
udf_cat=$1 udf_seeds=$2 work=$3

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
failures=0

command -v mkudffs >/dev/null || skip "udftools is not installed"
command -v genisoimage >/dev/null || skip "genisoimage is not installed"

rm -rf "$work"
mkdir -p "$work/seeds" "$work/src/SUB" "$work/got"
head -c 300001 /dev/urandom >"$work/src/KORVADIS.IMG"
head -c 70000 /dev/urandom >"$work/src/SUB/INNER.TXT"

# expect_read EXPECTED_FILE STATUS UDF_CAT_ARGS...: udf_cat ends with STATUS and, for 0, writes the file's bytes.
expect_read() {
  local expected=$1 status=$2
  shift 2
  "$udf_cat" "$@" >"$work/out.bin" 2>"$work/err.txt"
  local rc=$?
  if [ "$rc" != "$status" ]; then
    fail "udf_cat $* ended with $rc, not $status $(cat "$work/err.txt")"
  elif [ "$status" = 0 ] && ! cmp -s "$work/out.bin" "$expected"; then
    fail "udf_cat $* read other bytes than $(basename "$expected")"
  fi
}

# sevenzip_reads IMAGE PATH EXPECTED: 7zz extracts PATH of the UDF volume as EXPECTED.
# It knows plain and metadata partitions, not sparable (cdrw, dvdrw) ones: there it must refuse.
sevenzip_reads() {
  local image=$1 path=$2 expected=$3 sparable=${4:-}
  command -v 7zz >/dev/null || return 0
  rm -f "$work/7zz.bin"
  if 7zz e -tudf -so "$image" "$path" >"$work/7zz.bin" 2>"$work/7zz.log"; then
    cmp -s "$work/7zz.bin" "$expected" || fail "7zz reads other bytes of $path from $(basename "$image")"
  elif [ -z "$sparable" ]; then
    fail "7zz cannot read $path from $(basename "$image"): $(grep -i error "$work/7zz.log" | head -n 2)"
  fi
}

# udfclient_do IMAGE COMMANDS...: runs udfclient's commands in the volume's file set, writing.
udfclient_do() {
  local image=$1 set
  shift
  set=$(printf 'ls\nquit\n' | timeout 60 udfclient -b 2048 "$image" 2>/dev/null | awk '/^d/ {print $NF; exit}')
  [ -n "$set" ] || return 1
  { printf 'cd %s\n' "$set"; printf '%s\n' "$@"; printf 'quit\n'; } |
    timeout 120 udfclient -b 2048 -W "$image" >"$work/udfclient.log" 2>&1
}

# 1. The builder's volumes: the reader, udfinfo and udfclient agree.
"$udf_seeds" --expected "$work/seeds" || fail "udf_seeds could not write its volumes"
for image in "$work"/seeds/*.udf; do
  name=$(basename "$image" .udf)
  expect_read "${image%.udf}.expected" 0 "$image" "" KORVADIS.IMG
  expect_read "${image%.udf}.expected" 0 --udf-only "$image" "" korvadis.img
  udfinfo "$image" >"$work/udfinfo.txt" 2>&1 || fail "udfinfo cannot read $name: $(tail -n 3 "$work/udfinfo.txt")"
  # udfclient reads no extended allocation descriptors.
  if command -v udfclient >/dev/null && [[ $name != *extended-ads* ]]; then
    rm -f "$work/got/KORVADIS.IMG"
    udfclient_do "$image" "lcd $work/got" "get KORVADIS.IMG" || fail "udfclient cannot mount $name"
    cmp -s "$work/got/KORVADIS.IMG" "${image%.udf}.expected" || fail "udfclient reads other bytes from $name"
  fi
done

# 2. mkudffs: every revision and media type it makes (physical, sparable,
# VAT), open and closed, holds a volume without the file.
for made in hd:0x0102 hd:0x0150 hd:0x0200 hd:0x0201 dvdram:0x0201 cdrw:0x0150 cdrw:0x0201 dvdrw:0x0201 \
            cdr:0x0150 cdr:0x0201 dvdr:0x0201 bdr:0x0250 bdr:0x0260; do
  media=${made%%:*} rev=${made#*:}
  closings=("")
  case $media in cdr|dvdr|bdr) closings+=(--closed) ;; esac
  for closed in "${closings[@]}"; do
    image=$work/$media-$rev$closed.udf
    rm -f "$image"
    blocks=20000
    case $media in cdr|dvdr|bdr) blocks=600 ;; esac
    mkudffs --media-type="$media" --udfrev="$rev" -b 2048 $closed "$image" $blocks >"$work/mkudffs.log" 2>&1 ||
      { fail "mkudffs could not make $media $rev $closed: $(tail -n 2 "$work/mkudffs.log")"; continue; }
    expect_read /dev/null 1 --udf-only "$image" "" KORVADIS.IMG
    expect_read /dev/null 1 "$image" "SUB" KORVADIS.IMG
  done
done

# 3. Files udfclient writes into plain and sparable volumes, in the root and a folder.
if command -v udfclient >/dev/null; then
  for made in hd:0x0102 hd:0x0201 cdrw:0x0150 dvdrw:0x0201; do
    media=${made%%:*} rev=${made#*:}
    image=$work/put-$media-$rev.udf
    rm -f "$image"
    mkudffs --media-type="$media" --udfrev="$rev" -b 2048 "$image" 51200 >/dev/null 2>&1 || { fail "mkudffs $made"; continue; }
    udfclient_do "$image" "lcd $work/src" "put KORVADIS.IMG" "mkdir SUB" "cd SUB" "lcd $work/src/SUB" \
      "put INNER.TXT" || fail "udfclient could not write into $made"
    expect_read "$work/src/KORVADIS.IMG" 0 "$image" "" korvadis.img
    expect_read "$work/src/SUB/INNER.TXT" 0 --udf-only "$image" sub INNER.TXT
    sparable=
    case $media in cdrw|dvdrw) sparable=yes ;; esac
    sevenzip_reads "$image" KORVADIS.IMG "$work/src/KORVADIS.IMG" $sparable
    sevenzip_reads "$image" SUB/INNER.TXT "$work/src/SUB/INNER.TXT" $sparable
  done
fi

# 4. genisoimage's bridge: UDF first; with its file set damaged, ISO9660.
bridge=$work/bridge.iso
genisoimage -quiet -udf -o "$bridge" "$work/src" 2>"$work/genisoimage.log" || fail "genisoimage: $(cat "$work/genisoimage.log")"
expect_read "$work/src/KORVADIS.IMG" 0 --udf-only "$bridge" "" KORVADIS.IMG
expect_read "$work/src/KORVADIS.IMG" 0 "$bridge" "" KORVADIS.IMG
expect_read "$work/src/SUB/INNER.TXT" 0 --udf-only "$bridge" SUB inner.txt
sevenzip_reads "$bridge" KORVADIS.IMG "$work/src/KORVADIS.IMG"
sevenzip_reads "$bridge" SUB/INNER.TXT "$work/src/SUB/INNER.TXT"
# The file set descriptor: tag 0x100 at the start of a sector after the anchor.
fsd=$(od -An -v -tu2 -w2048 "$bridge" | awk 'NR > 257 && $1 == 256 { print NR - 1; exit }')
if [ -z "$fsd" ]; then
  fail "no file set descriptor found in the bridge image"
else
  printf '\377' | dd of="$bridge" bs=1 seek=$((fsd * 2048 + 100)) conv=notrunc status=none
  expect_read /dev/null 3 --udf-only "$bridge" "" KORVADIS.IMG
  expect_read "$work/src/KORVADIS.IMG" 0 "$bridge" "" KORVADIS.IMG
fi

if [ "$failures" != 0 ]; then
  echo "FAIL: $failures checks failed"
  exit 1
fi
echo "PASS: the UDF reader agrees with udfinfo, udfclient, 7zz, mkudffs and genisoimage"
