#!/usr/bin/env bash
# Benchmark from two rescued copies of one disc: the three-part set in an
# ISO9660 image made by xorriso, copied twice into a folder, each copy with a
# mapfile that marks 1% of its sectors not rescued (runs of 1 to
# --hole-sectors sectors at random places, zeros in the image as ddrescue
# leaves them; no sector missing in both), so that every sector one copy
# lacks is read from the other. spanfetch converting the folder against its
# run from the undamaged .iso, alternating, the page cache dropped before
# each run where it can be. Limit: 1.3 times the undamaged run. The output
# is checked byte for byte against the image builder's expected parts.
# Needs xorriso; says why and exits 0 without it.
#
#   bash bench/copies.sh [--smoke] [--runs N] [--hole-sectors N] --spanfetch BIN --mkimage BIN --dir WORKDIR
#   (bash bench/run.sh --only copies passes these on)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tests/lib.sh"
smoke=0
runs=9
hole_max=16
spanfetch=$root/build/default/spanfetch
mkimage=$root/build/default/mkimage
work=$root/build/default/bench-copies

while [ $# -gt 0 ]; do
    case "$1" in
    --smoke) smoke=1; runs=1 ;;
    --runs) runs=$2; shift ;;
    --hole-sectors) hole_max=$2; shift ;;
    --spanfetch) spanfetch=$2; shift ;;
    --mkimage) mkimage=$2; shift ;;
    --dir) work=$2; shift ;;
    *) echo "usage: $0 [--smoke] [--runs N] [--hole-sectors N] [--spanfetch BIN] [--mkimage BIN] [--dir DIR]" >&2; exit 2 ;;
    esac
    shift
done

command -v xorriso >/dev/null || { echo "copies benchmark skipped: xorriso is not installed"; exit 0; }

if [ "$smoke" = 1 ]; then
    sizes=(2M 2M 1M) marker=983040
else
    sizes=(400M 400M 224M) marker=$((221 * 1024 * 1024))
fi

trap 'rm -rf "$work"' EXIT
rm -rf "$work"
mkdir -p "$work/set" "$work/copies" "$work/out" "$work/expected"

echo "== copies: ${sizes[*]}, end marker at part 2 offset $marker, in an .iso and in two rescued copies of it"
"$mkimage" "$work/set" "$(IFS=,; echo "${sizes[*]}")" --marker "2:$marker" >/dev/null
"$mkimage" --expect "$work/expected" disk "$(IFS=,; echo "${sizes[*]}")" --marker "2:$marker" >/dev/null
xorriso -as mkisofs -quiet -o "$work/disc.iso" "$work/set" >/dev/null 2>&1
rm -rf "$work/set"
size=$(stat -c %s "$work/disc.iso")
sectors=$((size / 2048))

# Holes in sectors 32 on (past the volume's descriptors and directory), as
# "start count" lines in order: runs of 1 to hole_max sectors, 1% of the
# sectors in all. Copy b's holes avoid copy a's, a sector apart at least.
holes() {
    awk -v seed="$1" -v sectors="$sectors" -v most="$hole_max" -v avoid="${2:-}" '
        BEGIN {
            srand(seed)
            if (avoid != "")
                while ((getline line < avoid) > 0) {
                    split(line, f, " ")
                    for (s = f[1] - 1; s <= f[1] + f[2]; ++s) taken[s] = 1
                }
            want = int(sectors / 100)
            while (want > 0) {
                count = 1 + int(rand() * most)
                if (count > want) count = want
                start = 32 + int(rand() * (sectors - 32 - count))
                clash = 0
                for (s = start - 1; s <= start + count; ++s) if (s in taken || s in used) clash = 1
                if (clash) continue
                for (s = start; s < start + count; ++s) used[s] = 1
                print start, count
                want -= count
            }
        }' | sort -n
}

# A copy of the .iso with its holes zeroed, and its mapfile.
make_copy() {
    local name=$1 list=$2
    cp "$work/disc.iso" "$work/copies/$name.iso"
    {
        echo "# Mapfile. Created by GNU ddrescue version 1.27"
        echo "0x00000000     +               1"
        at=0
        while read -r start count; do
            [ "$start" -gt "$at" ] && printf '0x%08X  0x%08X  +\n' $((at * 2048)) $(((start - at) * 2048))
            printf '0x%08X  0x%08X  -\n' $((start * 2048)) $((count * 2048))
            at=$((start + count))
        done <"$list"
        [ "$sectors" -gt "$at" ] && printf '0x%08X  0x%08X  +\n' $((at * 2048)) $(((sectors - at) * 2048))
    } >"$work/copies/$name.map"
    while read -r start count; do
        dd if=/dev/zero of="$work/copies/$name.iso" bs=2048 seek="$start" count="$count" conv=notrunc status=none
    done <"$list"
}

holes 1 >"$work/holes_a"
holes 2 "$work/holes_a" >"$work/holes_b"
make_copy a "$work/holes_a"
make_copy b "$work/holes_b"
count_a=$(awk '{ n += $2 } END { print n }' "$work/holes_a")
count_b=$(awk '{ n += $2 } END { print n }' "$work/holes_b")
echo "== a.iso: $count_a of $sectors sectors not rescued in $(wc -l <"$work/holes_a") runs;" \
    "b.iso: $count_b in $(wc -l <"$work/holes_b") runs (1 to $hole_max sectors each)"

can_drop=0
if [ "$smoke" = 0 ] && [ -w /proc/sys/vm/drop_caches ] && sync && (echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then
    can_drop=1
fi

declare -A wall
# One timed run: from the undamaged .iso (single) or from the folder of copies.
timed_run() {
    local tool=$1 source=$work/disc.iso start end
    [ "$tool" = copies ] && source=$work/copies
    rm -rf "${work:?}/out/$tool" && mkdir -p "$work/out/$tool"
    sync
    [ "$can_drop" = 1 ] && echo 3 >/proc/sys/vm/drop_caches
    start=$(date +%s%N)
    "$spanfetch" "$source" "$work/out/$tool/disk" </dev/null >"$work/spanfetch.log" ||
        { echo "error: spanfetch from $source failed:" >&2; cat "$work/spanfetch.log" >&2; exit 1; }
    end=$(date +%s%N)
    wall[$tool]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }') "
}

echo "== $runs alternating runs of each, page cache $([ "$can_drop" = 1 ] && echo dropped || echo not dropped) before each"
for ((round = 0; round < runs; ++round)); do
    if ((round % 2 == 0)); then timed_run single; timed_run copies; else timed_run copies; timed_run single; fi
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f", m }'; }
single=$(median <<<"${wall[single]}")
copies=$(median <<<"${wall[copies]}")
ratio=$(awk -v a="$copies" -v b="$single" 'BEGIN { printf "%.3f", a / b }')
# The two runs of a round are close in time: their ratio feels slow spells less.
paired=$(paste -d ' ' <(tr ' ' '\n' <<<"${wall[copies]}" | grep .) <(tr ' ' '\n' <<<"${wall[single]}" | grep .) |
    awk '{ printf "%s ", $1 / $2 }' | median)
echo "  single walls (s): ${wall[single]}"
echo "  copies walls (s): ${wall[copies]}"
same_files "spanfetch from the undamaged .iso" "$work/expected" "$work/out/single"
same_files "spanfetch from two rescued copies" "$work/expected" "$work/out/copies"
within=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.3) ? "within" : "OVER" }')
echo "copies: two copies with 1% not rescued each / one undamaged .iso wall $ratio (medians $copies s and $single s)," \
    "$within the limit of 1.3; median per round $paired; load $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$failures" -eq 0 ]
