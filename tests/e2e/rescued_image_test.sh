#!/usr/bin/env bash
# The built binary on images rescued by GNU ddrescue, their mapfiles written by
# ddrescue itself: gaps left by partial runs (non-tried), and read errors made
# by the fault shim (bad sectors, non-trimmed, non-scraped). An image converts
# only when its end marker comes before the first sector not rescued; an
# unrescued volume descriptor or directory, or a damaged mapfile, leaves the
# image without parts. Several copies of one disc in a folder (rescued
# images, raw rips) give each sector from the first copy that delivers it;
# an image of another disc holding the same names is no copy. Exit code, the
# output (the same as from one sound copy) and, on success, the destination
# byte for byte.
# usage: rescued_image_test.sh SPANFETCH MKIMAGE RIPIMAGE READ_FAULT_SHIM
set -u
source "$(dirname "$0")/../lib.sh"
spanfetch="$1" mkimage="$2" ripimage="$3" shim="$4"
command -v ddrescue >/dev/null || skip "GNU ddrescue is not installed"
command -v xorriso >/dev/null || skip "xorriso is not installed"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# Part 0 of 400000 bytes, its end marker at 299008 (in its fifth chunk); in
# disc.iso the part starts at sector 33, so the marker lies at byte 366592.
mkdir set one expected
"$mkimage" set 400000 --marker 0:299008 >/dev/null || exit 1
"$mkimage" --expect expected disk 400000 --marker 0:299008 >/dev/null || exit 1
xorriso -as mkisofs -quiet -o disc.iso set 2>/dev/null || exit 1
part_lba=$(xorriso -indev disc.iso -find /KORVADIS.IMG -exec report_lba 2>/dev/null | awk -F, '/KORVADIS/ {print $2 + 0}')
[ "$part_lba" = 33 ] || fail "the part lies at sector $part_lba, the cases expect 33"
root_lba=$(od -An -tu4 -j $((16 * 2048 + 158)) -N4 disc.iso | tr -d ' ')
"$ripimage" raw-2352 disc.iso . raw.bin >/dev/null || exit 1
"$ripimage" cue-2352 disc.iso . cue >/dev/null || exit 1

# rescue SOURCE IMAGE MAP [FAULT_OFFSET FAULT_LENGTH] [ddrescue options]: a
# whole ddrescue run, the given bytes of SOURCE unreadable.
rescue()
{
    local source="$1" image="$2" map="$3" offset="${4:--1}" length="${5:-0}"
    shift 5 2>/dev/null || shift $#
    rm -f "$image" "$map"
    FAULT_FILE="/$source" FAULT_OFFSET="$offset" FAULT_LENGTH="$length" LD_PRELOAD="$shim" \
        ddrescue -q -b 2048 "$@" "$source" "$image" "$map" 2>/dev/null
    [ -f "$map" ] || { fail "ddrescue wrote no mapfile for $image"; return 1; }
}

# partial SOURCE IMAGE MAP END RESUME: two runs, [END, RESUME) never tried.
partial()
{
    rm -f "$2" "$3"
    ddrescue -q -b 2048 -s "$4" "$1" "$2" "$3" 2>/dev/null
    ddrescue -q -b 2048 -i "$5" "$1" "$2" "$3" 2>/dev/null
}

# expect WHAT SOURCE EXIT: converts SOURCE (a path in $work) to out/disk.IMG.
expect()
{
    local what="$1" source="$2" want="$3" output got
    rm -rf out && mkdir out
    output=$("$spanfetch" "$source" out/disk.IMG </dev/null 2>&1)
    got=$?
    if [ "$got" != "$want" ]; then
        fail "$what: exit $got, expected $want; output: $output"
    elif [ "$want" = 0 ]; then
        same_files "$what" expected out
    fi
}

has_status()
{
    grep -v '^#' "$1" | awk 'NR > 1 {print $3}' | grep -qF -- "$2" || fail "$1 has no '$2' area: $(cat "$1")"
}

# Mapfiles of each status, with areas not aligned to sectors, before and after the marker.
marker=366592
partial disc.iso img.iso img.map 200000 210000 && has_status img.map '?' && expect "non-tried before the marker" img.iso 4
partial disc.iso img.iso img.map 370000 372000 && expect "non-tried after the marker, in its chunk" img.iso 0
partial disc.iso img.iso img.map 400001 420000 && expect "non-tried in the chunk after the marker's" img.iso 0
rescue disc.iso img.iso img.map 200000 5000 && has_status img.map '-' && expect "bad sectors before the marker" img.iso 4
rescue disc.iso img.iso img.map $((marker - 2048)) 1 && expect "bad byte in the sector before the marker" img.iso 4
rescue disc.iso img.iso img.map $((marker + 2048)) 3000 && expect "bad sectors right after the marker" img.iso 0
rescue disc.iso img.iso img.map 200000 5000 -n && has_status img.map '/' && expect "non-scraped before the marker" img.iso 4
rescue disc.iso img.iso img.map 380000 5000 -N && has_status img.map '*' && expect "non-trimmed after the marker" img.iso 0
rescue disc.iso img.iso img.map && expect "everything rescued" img.iso 0
rescue disc.iso img.iso img.map $((16 * 2048 + 100)) 10 && expect "volume descriptor not rescued" img.iso 3
rescue disc.iso img.iso img.map $((root_lba * 2048 + 3)) 1 && expect "root directory not rescued" img.iso 3
# ddrescue never wrote the end of the disc: the image is shorter than its map.
rm -f img.iso img.map
ddrescue -q -b 2048 -s 500000 disc.iso img.iso img.map 2>/dev/null
expect "image ending before its map, after the part" img.iso 0

# Every name a mapfile goes by, in either letter case; a text file of that
# name is passed over; a damaged mapfile leaves the image without parts.
for name in img.iso.map img.iso.mapfile img.iso.log img.map img.mapfile img.log IMG.MAP; do
    rescue disc.iso img.iso map.tmp 200000 5000
    rm -f img.*map* img.*log* IMG.*
    mv map.tmp "$name"
    expect "mapfile named $name" img.iso 4
    rm -f "$name"
done
rescue disc.iso img.iso img.map 200000 5000 && mv img.map img.iso.mapfile
printf 'Burn log of img.iso\nWrote 776192 bytes\n' >img.iso.map
expect "a text file named img.iso.map before the mapfile" img.iso 4
rm -f img.iso.mapfile
cp disc.iso img.iso
expect "a text file named img.iso.map alone" img.iso 0
rm -f img.iso.map
rescue disc.iso img.iso img.map 200000 5000
grep -v ' -$' img.map >broken.map && mv broken.map img.map
expect "mapfile missing an area" img.iso 3
rescue disc.iso img.iso img.map
sed -i 's/^\(0x00000000  0x\)000BD800/\1000BE000/' img.map
expect "mapfile marking bytes past the image rescued" img.iso 3
rm -f img.iso img.map

# Raw sectors: the mapfile's areas are in the .bin's bytes.
raw_marker=$(( (part_lba + 299008 / 2048) * 2352 ))
rescue raw.bin img.bin img.map $((raw_marker - 100)) 1 && expect "raw .bin, bad byte in the marker's sector" img.bin 4
rescue raw.bin img.bin img.map $((raw_marker - 2352 + 2351)) 1 &&
    expect "raw .bin, bad byte at the end of the sector before the marker" img.bin 4
rescue raw.bin img.bin img.map $((raw_marker + 2352)) 1 && expect "raw .bin, bad byte after the marker" img.bin 0
rm -f img.bin img.map
# A cue sheet's data file, its mapfile beside it.
sed 's/cue\.bin/img.bin/' cue.cue >img.cue
rescue cue.bin img.bin img.map 200000 3000 && expect "cue sheet's .bin, bad before the marker" img.cue 4
rescue cue.bin img.bin img.map $((raw_marker + 4000)) 3000 && expect "cue sheet's .bin, bad after the marker" img.cue 0
rm -f img.cue img.bin img.map

# A folder of two discs, part 0 on a.iso and part 1 (with the marker) on
# b.iso, each with its own mapfile.
mkdir set2 expected2 discs
"$mkimage" set2 150000,300000 --marker 1:200704 >/dev/null || exit 1
"$mkimage" --expect expected2 disk 150000,300000 --marker 1:200704 >/dev/null || exit 1
mkdir stage && cp set2/KORVADIS.IMG stage/ && xorriso -as mkisofs -quiet -o a.iso stage 2>/dev/null
rm -rf stage && mkdir stage && cp set2/KORVADIS.001 stage/ && xorriso -as mkisofs -quiet -o b.iso stage 2>/dev/null
rm -rf stage expected && mv expected2 expected
b_marker=$(( 33 * 2048 + 200704 ))
# a.iso rescued but for sectors after its part; b.iso but for sectors after the marker.
rescue a.iso discs/a.iso discs/a.map $(( 33 * 2048 + 160000 )) 2048
rescue b.iso discs/b.iso discs/b.map $((b_marker + 10000)) 2048
expect "folder, each disc's gaps after what is read" discs 0
rescue b.iso discs/b.iso discs/b.map $((b_marker - 10000)) 2048
expect "folder, the second disc's gap before the marker" discs 4
rescue b.iso discs/b.iso discs/b.map $((b_marker + 10000)) 2048
rescue a.iso discs/a.iso discs/a.map $(( 33 * 2048 + 1000 )) 2048
expect "folder, the first disc's gap inside part 0" discs 4

# Copies of one disc: disc.iso (part 0 with its marker at byte 366592)
# rescued twice, ripped raw, and burned once more at another time.
rm -rf expected && mkdir expected && "$mkimage" --expect expected disk 400000 --marker 0:299008 >/dev/null || exit 1
xorriso -as mkisofs -quiet --modification-date=2020010100000000 -o later.iso set 2>/dev/null || exit 1
cmp -s disc.iso later.iso && fail "the disc burned later has the same bytes"
# sound_run: what a conversion from the one sound copy in sound/ prints.
sound_run() { rm -rf out && mkdir out && "$spanfetch" sound out/disk.IMG </dev/null 2>&1; }
mkdir -p sound && cp disc.iso sound/disc.iso
sound_output=$(sound_run)
# copies CASE EXIT: converts copies/ (its files moved to their names, ending
# with the name the output must show) and expects EXIT, on success the
# output of one sound copy.
copies()
{
    local what="$1" want="$2" output got
    rm -rf out && mkdir out
    output=$("$spanfetch" copies out/disk.IMG </dev/null 2>&1)
    got=$?
    if [ "$got" != "$want" ]; then
        fail "copies, $what: exit $got, expected $want; output: $output"
    elif [ "$want" = 0 ]; then
        same_files "copies, $what" expected out
        [ "$output" = "${sound_output//sound/copies}" ] || fail "copies, $what: output $output"
    fi
}
# damage FILE OFFSET: 600 bytes of a raw sector's user data overwritten from
# OFFSET, past anything its parity could mend.
damage() { printf '%600s' '' | tr ' ' 'Z' | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
fresh_copies() { rm -rf copies && mkdir copies; }

fresh_copies
rescue disc.iso copies/a.iso copies/a.map 200000 5000
rescue disc.iso copies/b.iso copies/b.map 250000 5000
copies "two .iso whose holes differ" 0
rescue disc.iso copies/b.iso copies/b.map 201000 1000
copies "the same hole in both" 4
rescue disc.iso copies/a.iso copies/a.map $((marker + 100)) 1
rescue disc.iso copies/b.iso copies/b.map 100000 3000
copies "the end marker in a sector the first copy lacks" 0
fresh_copies
cp raw.bin copies/a.bin
damage copies/a.bin $(( (part_lba + 100) * 2352 + 16 + 1000 ))
damage copies/a.bin $(( raw_marker + 16 ))
rescue disc.iso copies/b.iso copies/b.map 100000 3000
copies "a raw copy damaged past its parity, then an .iso" 0
fresh_copies
for name in a b c; do cp raw.bin copies/$name.bin; done
damage copies/a.bin $(( raw_marker - 2352 + 16 ))
damage copies/b.bin $(( raw_marker - 2352 + 1000 ))
damage copies/c.bin $(( raw_marker - 2352 + 1700 ))
damage copies/b.bin $(( raw_marker + 16 ))
damage copies/c.bin $(( raw_marker + 900 ))
damage copies/a.bin $(( raw_marker + 1600 ))
copies "three raw copies damaged in different bytes of the marker's sector and the one before" 0
damage copies/c.bin $(( raw_marker - 2352 + 1000 ))
copies "three raw copies, two damaged alike" 4
fresh_copies
rescue disc.iso copies/a.iso copies/a.map 200000 5000
cp later.iso copies/b.iso
copies "the disc burned again at another time is no copy" 4

# A set of two discs, the second rescued twice.
mkdir -p two/set && "$mkimage" two/set 150000,300000 --marker 1:200704 >/dev/null || exit 1
rm -rf expected && mkdir expected && "$mkimage" --expect expected disk 150000,300000 --marker 1:200704 >/dev/null
mkdir two/stage && cp two/set/KORVADIS.IMG two/stage/ && xorriso -as mkisofs -quiet -o two/1.iso two/stage 2>/dev/null
rm -rf two/stage && mkdir two/stage && cp two/set/KORVADIS.001 two/stage/ && xorriso -as mkisofs -quiet -o two/2.iso two/stage 2>/dev/null
rm -rf sound && mkdir sound && cp two/1.iso two/2.iso sound/
sound_output=$(sound_run)
fresh_copies
cp two/1.iso copies/disc1.iso
rescue two/2.iso copies/disc2a.iso copies/disc2a.map $(( 33 * 2048 + 50000 )) 4096
rescue two/2.iso copies/disc2b.iso copies/disc2b.map $(( 33 * 2048 + 150000 )) 4096
copies "two copies of the second disc of two" 0

finish "PASS: images rescued by ddrescue convert only as far as their mapfiles say they were rescued"
