#!/usr/bin/env bash
# Independent readers as oracles for the ISO9660 reader: xorriso (osirrox),
# bsdtar (libarchive) and 7zz (7-Zip) extract each file of images that
# xorriso, genisoimage and our builder wrote (Rock Ridge, Joliet, zisofs,
# multi-extent), and must deliver the bytes put in, as iso_cat (the tool's
# reading of a part) must. Then a differential run over the fuzz seeds and
# mutations of them: wherever iso_cat reads a file whole, its bytes equal
# 7-Zip's for the same file (libarchive reads no volume of our builder's). Every known disagreement is a row of a table
# below, saying whose fault it is and why; a row that no longer holds fails.
# usage: oracle_test.sh ISO_CAT ISO_MAKE ISO_SEEDS WORK_DIR [MUTANTS]
#   MUTANTS: mutations of each seed in the differential run (default 25)
set -u
iso_cat=$1 iso_make=$2 iso_seeds=$3 work=$4 mutants=${5:-25}

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
failures=0

for tool in xorriso bsdtar 7zz genisoimage mkzftree; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

rm -rf "$work"
mkdir -p "$work/src/sub" "$work/files" "$work/out"
src=$work/src
for i in $(seq 1 20000); do echo "line $i of a text that compresses well"; done >"$src/text.txt"
head -c 300000 /dev/zero >"$src/zeros.bin"
head -c 200000 /dev/urandom >"$src/random.bin"
{ head -c 70000 /dev/urandom; head -c 70000 /dev/zero; } >"$src/sub/A file with a long name.dat"

# Known oracle faults: ORACLE IMAGE PATH, then why. The oracle's bytes must
# differ from the file's (the row is checked, not only excused).
known_faults=(
  "7zz xorriso_zisofs.iso text.txt|7-Zip does not decompress zisofs: it extracts the compressed stream"
  "7zz xorriso_zisofs.iso zeros.bin|7-Zip does not decompress zisofs"
  "7zz xorriso_zisofs.iso sub/A file with a long name.dat|7-Zip does not decompress zisofs"
  "7zz genisoimage_z.iso text.txt|7-Zip does not decompress zisofs"
  "7zz genisoimage_z.iso zeros.bin|7-Zip does not decompress zisofs"
  "bsdtar xorriso_zisofs.iso zeros.bin|libarchive ends a zisofs file at its first block of zeros (equal pointers)"
  "bsdtar xorriso_zisofs.iso sub/A file with a long name.dat|libarchive ends a zisofs file at its first block of zeros"
  "bsdtar genisoimage_z.iso zeros.bin|libarchive ends a zisofs file at its first block of zeros"
  "bsdtar genisoimage_z.iso sub/A file with a long name.dat|libarchive ends a zisofs file at its first block of zeros"
  "bsdtar builder.iso plain.bin|libarchive finds no file in our builder's volumes (it takes them for no ISO9660)"
  "bsdtar builder.iso zipped.txt|libarchive finds no file in our builder's volumes"
  "bsdtar builder.iso multi.bin|libarchive finds no file in our builder's volumes"
  "xorriso builder.iso zipped.txt|xorriso leaves the ZF file of our builder (no PX/TF/ER entries) compressed"
  "7zz genisoimage_z.iso sub/A file with a long name.dat|7-Zip does not decompress zisofs"
  "7zz builder.iso zipped.txt|7-Zip does not decompress zisofs"
)
known_fault() {  # known_fault ORACLE IMAGE PATH: true when a row says the oracle is wrong there
  local row
  for row in "${known_faults[@]}"; do [ "${row%%|*}" = "$1 $2 $3" ] && return 0; done
  return 1
}

extract() {  # extract ORACLE IMAGE PATH OUT
  case $1 in
    xorriso) rm -f "$4"; xorriso -osirrox on -indev "$2" -extract "/$3" "$4" >/dev/null 2>&1 ;;
    bsdtar) bsdtar -xOf "$2" "$3" >"$4" 2>/dev/null ;;
    7zz) 7zz e -so "$2" "$3" >"$4" 2>/dev/null ;;
  esac
}

# check IMAGE PATH EXPECTED: ours and every oracle give EXPECTED's bytes.
check() {
  local image=$1 path=$2 expected=$3 name oracle out=$work/out/file
  name=$(basename "$image")
  "$iso_cat" "$image" "$path" >"$out" || fail "$name $path: iso_cat exit $?"
  cmp -s "$out" "$expected" || fail "$name $path: our bytes differ from the file put in"
  for oracle in xorriso bsdtar 7zz; do
    extract "$oracle" "$image" "$path" "$out"
    if known_fault "$oracle" "$name" "$path"; then
      cmp -s "$out" "$expected" && fail "$name $path: $oracle now reads it right; drop its row"
    else
      cmp -s "$out" "$expected" || fail "$name $path: $oracle's bytes differ from the file put in"
    fi
  done
}

files=(text.txt zeros.bin random.bin "sub/A file with a long name.dat")

# xorriso: Rock Ridge and Joliet, every file through its zisofs filter.
xorriso -outdev "$work/xorriso_zisofs.iso" -joliet on -rockridge on -map "$src" / \
  -set_filter_r --zisofs / -- -commit >/dev/null 2>&1 || fail "xorriso could not write xorriso_zisofs.iso"
"$iso_cat" --extents "$work/xorriso_zisofs.iso" text.txt | grep -q '^zisofs' || fail "xorriso did not compress text.txt"
for f in "${files[@]}"; do check "$work/xorriso_zisofs.iso" "$f" "$src/$f"; done

# genisoimage -z over a tree mkzftree compressed.
mkzftree "$src" "$work/zftree" || fail "mkzftree failed"
genisoimage -quiet -R -J -z -o "$work/genisoimage_z.iso" "$work/zftree" 2>/dev/null || fail "genisoimage -z failed"
for f in "${files[@]}"; do check "$work/genisoimage_z.iso" "$f" "$src/$f"; done

# Our builder: a multi-extent file, a zisofs file and a plain one, Rock Ridge and Joliet.
"$iso_make" images "$work" || fail "iso_make images failed"
for f in plain.bin zipped.txt multi.bin; do check "$work/builder.iso" "$f" "$work/files/$f"; done

# The differential run: seeds and their mutations; each file iso_cat reads
# whole against the one bsdtar extracts at the same path (names compared
# without regard to case and version suffix, as we look them up).
diff_paths=(KORVADIS.IMG korvadis.001 FOO BACKUP/KORVADIS.001 "My Backup 2004/Part of a long name.bin" a/b/c/DEEP.BIN
            "Rock Ridge Only Folder/KORVADIS.IMG" "Moved Folder/KORVADIS.IMG" plain.bin zipped.txt multi.bin)
mkdir -p "$work/seeds" "$work/inputs"
"$iso_seeds" "$work/seeds" || fail "iso_seeds failed"
cp "$work/seeds"/*.iso "$work/builder.iso" "$work/inputs/"
for seed in folders zisofs plain builder; do
  mkdir -p "$work/inputs/$seed"
  "$iso_make" mutate "$work/inputs/$seed.iso" "$work/inputs/$seed" "$mutants" 23 || fail "iso_make mutate $seed failed"
done
compared=0 inputs=0
while IFS= read -r -d '' image; do
  inputs=$((inputs + 1))
  tree=$work/out/tree
  rm -rf "$tree"
  mkdir -p "$tree"
  timeout 20 7zz x -y -o"$tree" "$image" >/dev/null 2>&1
  for path in "${diff_paths[@]}"; do
    "$iso_cat" "$image" "$path" >"$work/out/ours" 2>/dev/null || continue
    # The oracle's fault: 7-Zip does not decompress zisofs (see the rows above).
    "$iso_cat" --extents "$image" "$path" | grep -q '^zisofs' && continue
    # 7-Zip's file of that path, if it extracted exactly one.
    pattern=$(sed 's/[][*?]/\\&/g' <<<"$path")
    mapfile -t theirs < <(find "$tree" -type f -ipath "$tree/$pattern" -o -type f -ipath "$tree/$pattern;1" -o -type f -ipath "$tree/$pattern.;1")
    [ "${#theirs[@]}" = 1 ] || continue
    compared=$((compared + 1))
    cmp -s "$work/out/ours" "${theirs[0]}" ||
      fail "${image#"$work/inputs/"} $path: iso_cat and 7zz read different bytes"
  done
done < <(find "$work/inputs" -name '*.iso' -print0 | sort -z)
echo "differential run: $compared files compared in $inputs inputs"
((compared > 100)) || fail "only $compared files compared"

((failures == 0)) || exit 1
rm -rf "$work"
echo "PASS: our reader and xorriso, bsdtar and 7zz read the same bytes"
