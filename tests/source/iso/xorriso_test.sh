#!/usr/bin/env bash
# Cross-checks the ISO9660 reader against images written by xorriso: plain,
# Joliet, Rock Ridge, without version numbers or trailing dots, a later
# session, and the head of an image holding a file over 4 GiB. Every extent
# must be the one xorriso reports, and the bytes read through the extents
# must be the files put in. Then files in folders, looked up by the names
# each flavour records (Joliet only, Rock Ridge only, both, neither).
# usage: xorriso_test.sh ISO_CAT WORK_DIR
set -u
iso_cat=$1 work=$2

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
failures=0

command -v xorriso >/dev/null || skip "xorriso is not installed"

rm -rf "$work"
mkdir -p "$work/src/SUB" "$work/src2" "$work/big"
src=$work/src

head -c 300001 /dev/urandom >"$src/KORVADIS.IMG"
head -c 100000 /dev/urandom >"$src/KORVADIS.001"
head -c 1000 /dev/urandom >"$src/NODOT"
echo inner >"$src/SUB/INNER.TXT"
# Enough entries that the root directory takes several sectors.
for i in $(seq -w 0 79); do head -c $((10#$i + 1)) /dev/urandom >"$src/FILE0$i.DAT"; done
head -c 5000 /dev/urandom >"$work/src2/KORVADIS.002"

make_image() {  # make_image IMAGE XORRISO_MKISOFS_OPTIONS... SOURCE
  local image=$1
  shift
  xorriso -as mkisofs "$@" -o "$image" >"$work/xorriso.log" 2>&1 || { cat "$work/xorriso.log"; fail "xorriso could not write $image"; }
}

# expected_extents IMAGE SESSION_BLOCK NAME: the extents and size xorriso reports for /NAME.
expected_extents() {
  xorriso -load sbsector "$2" -indev "$1" -find / -exec report_lba -- 2>/dev/null |
    awk -v path="'/$3'" '
      BEGIN { n = 0 }
      $1 == "File" && $NF == path {
        gsub(",", "")
        lba[n] = $5; blocks[n] = $6; size = $7; n++
      }
      END {
        left = size
        for (i = 0; i < n; i++) {
          length_ = i + 1 < n ? blocks[i] * 2048 : left
          printf "extent %.0f %.0f\n", lba[i] * 2048, length_
          left -= length_
        }
        if (n) printf "size %.0f\n", size
      }'
}

# check_file IMAGE SESSION_BLOCK QUERY SOURCE_FILE: found, at xorriso's extents, with the source's bytes.
check_file() {
  local image=$1 block=$2 query=$3 file=$4 name expected actual
  name=$(basename "$file")
  expected=$(expected_extents "$image" "$block" "$name")
  [ -n "$expected" ] || { fail "xorriso reports no /$name in $(basename "$image")"; return; }
  actual=$("$iso_cat" --session $((block * 2048)) --extents "$image" "$query")
  [ "$actual" = "$expected" ] || fail "$(basename "$image") $query: extents $actual, xorriso says $expected"
  "$iso_cat" --session $((block * 2048)) "$image" "$query" | cmp -s - "$file" \
    || fail "$(basename "$image") $query: bytes differ from $file"
}

# check_bytes IMAGE QUERY SOURCE_FILE: found, with the source's bytes.
check_bytes() {
  "$iso_cat" "$1" "$2" | cmp -s - "$3" || fail "$(basename "$1") $2: not found or bytes differ from $3"
}

# check_absent IMAGE QUERY
check_absent() {
  "$iso_cat" "$1" "$2" >/dev/null
  local rc=$?
  [ "$rc" = 1 ] || fail "$(basename "$1") $2: exit $rc, not 1 (absent)"
}

for variant in plain:"" joliet:"-J" rockridge:"-R" joliet_rockridge:"-J -R" no_version:"-N" no_dot:"-d -N" \
  level3:"-iso-level 3"; do
  label=${variant%%:*}
  # shellcheck disable=SC2086  # the options are words
  make_image "$work/$label.iso" ${variant#*:} "$src"
  check_file "$work/$label.iso" 0 KORVADIS.IMG "$src/KORVADIS.IMG"
  check_file "$work/$label.iso" 0 korvadis.img "$src/KORVADIS.IMG"
  check_file "$work/$label.iso" 0 KORVADIS.001 "$src/KORVADIS.001"
  check_file "$work/$label.iso" 0 nodot "$src/NODOT"
  check_file "$work/$label.iso" 0 FILE079.DAT "$src/FILE079.DAT"
  check_absent "$work/$label.iso" KORVADIS.002
  check_absent "$work/$label.iso" SUB
  check_absent "$work/$label.iso" INNER.TXT
done

# A second session written at block 400 after the first: its tree holds both
# sessions' files, the first session's own tree only the first's.
make_image "$work/session1.iso" "$src"
make_image "$work/session2.iso" -C 0,400 -M "$work/session1.iso" "$work/src2"
cp "$work/session1.iso" "$work/multi.iso"
truncate -s $((400 * 2048)) "$work/multi.iso"
cat "$work/session2.iso" >>"$work/multi.iso"
check_file "$work/multi.iso" 400 KORVADIS.002 "$work/src2/KORVADIS.002"
check_file "$work/multi.iso" 400 KORVADIS.IMG "$src/KORVADIS.IMG"
check_absent "$work/multi.iso" KORVADIS.002

# A sparse file over 4 GiB is written as two extents; only the image's first
# MiB (descriptors and directories) is kept, so its extents run past the end.
truncate -s $((4 * 1024 * 1024 * 1024 + 1048576 + 5)) "$work/big/HUGE.BIN"
cp "$src/KORVADIS.001" "$work/big/"
xorriso -as mkisofs -iso-level 3 -o - "$work/big" 2>/dev/null | head -c 1048576 >"$work/big.iso"
[ "$(expected_extents "$work/big.iso" 0 HUGE.BIN | grep -c '^extent')" = 2 ] || fail "xorriso did not split HUGE.BIN in two extents"
for name in HUGE.BIN KORVADIS.001; do
  expected=$(expected_extents "$work/big.iso" 0 "$name")
  actual=$("$iso_cat" --extents "$work/big.iso" "$name")
  [ "$actual" = "$expected" ] || fail "big.iso $name: extents $actual, xorriso says $expected"
done

# Folders. xorriso writes Rock Ridge unless told --norock; Joliet keeps 64
# characters of a name, so the longest folder name is Rock Ridge's alone, and
# a name that long takes a continuation area for its NM entries.
tree=$work/tree
long_folder=$(printf 'Folder%.0s' $(seq 1 33))  # 198 characters
mkdir -p "$tree/SUB" "$tree/My Backup 2004" "$tree/a/b/c" "$tree/$long_folder"
head -c 7000 /dev/urandom >"$tree/KORVADIS.IMG"
head -c 5000 /dev/urandom >"$tree/SUB/KORVADIS.IMG"  # a decoy of the root's name
head -c 3000 /dev/urandom >"$tree/My Backup 2004/Part of a long name.bin"
echo deep >"$tree/a/b/c/DEEP.BIN"
echo long >"$tree/$long_folder/LONG.BIN"
for variant in neither:"--norock" joliet:"--norock -J" rockridge:"-R" both:"-J -R"; do
  label=${variant%%:*}
  image=$work/tree_$label.iso
  # shellcheck disable=SC2086  # the options are words
  make_image "$image" ${variant#*:} "$tree"
  check_bytes "$image" KORVADIS.IMG "$tree/KORVADIS.IMG"
  check_bytes "$image" SUB/KORVADIS.IMG "$tree/SUB/KORVADIS.IMG"
  check_bytes "$image" sub/korvadis.img "$tree/SUB/KORVADIS.IMG"
  check_bytes "$image" a/b/c/DEEP.BIN "$tree/a/b/c/DEEP.BIN"
  check_bytes "$image" A//b/C/deep.bin "$tree/a/b/c/DEEP.BIN"
  check_absent "$image" SUB/DEEP.BIN
  check_absent "$image" NOSUCH/KORVADIS.IMG
  check_absent "$image" KORVADIS.IMG/KORVADIS.IMG  # a folder that is a file
  check_absent "$image" a/b/KORVADIS.IMG
  case $label in
    neither)
      check_bytes "$image" MY_BACKU/PART_OF_.BIN "$tree/My Backup 2004/Part of a long name.bin"
      check_absent "$image" "My Backup 2004/Part of a long name.bin"
      check_absent "$image" "$long_folder/LONG.BIN" ;;
    joliet)
      check_bytes "$image" "my backup 2004/PART OF A LONG NAME.BIN" "$tree/My Backup 2004/Part of a long name.bin"
      check_absent "$image" "$long_folder/LONG.BIN" ;;
    *)
      check_bytes "$image" "My Backup 2004/part of a long name.bin" "$tree/My Backup 2004/Part of a long name.bin"
      check_bytes "$image" "$long_folder/LONG.BIN" "$tree/$long_folder/LONG.BIN"
      check_bytes "$image" "${long_folder^^}/long.bin" "$tree/$long_folder/LONG.BIN" ;;
  esac
done

# Folders deeper than ISO9660 allows, moved by the writer to rr_moved: with
# Rock Ridge alone they are reached through their CL entries.
mkdir -p "$work/deep/1/2/3/4/5/6/7/8/9/10"
head -c 4000 /dev/urandom >"$work/deep/1/2/3/4/5/6/7/8/9/10/KORVADIS.IMG"
for variant in moved:"-R -rr_reloc_dir rr_moved" moved_joliet:"-R -J -rr_reloc_dir rr_moved"; do
  # shellcheck disable=SC2086  # the options are words
  make_image "$work/${variant%%:*}.iso" ${variant#*:} "$work/deep"
  check_bytes "$work/${variant%%:*}.iso" 1/2/3/4/5/6/7/8/9/10/KORVADIS.IMG "$work/deep/1/2/3/4/5/6/7/8/9/10/KORVADIS.IMG"
done
grep -q rr_moved "$work/moved.iso" || fail "xorriso moved no folder to rr_moved"

# The images stay for a look when something failed.
((failures == 0)) || exit 1
rm -rf "$work"
echo "PASS: xorriso images read alike"
