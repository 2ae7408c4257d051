#!/usr/bin/env bash
# Benchmark of a CHD: the three-part set, its parts mixed of text, zeros and
# noise as real backups compress, in an ISO9660 image ripped as MODE1/2352
# BIN/CUE and made into a CHD by chdman with its default CD codecs. Paired in
# each round: spanfetch converting the set from the .chd, chdman extractcd of
# the same .chd alone (what a user runs today before converting), and
# spanfetch from the BIN/CUE. Limit: from the .chd at most 0.7 times
# extractcd; the decode rate of the .chd is given beside the BIN/CUE's.
# Needs xorriso and chdman (mame-tools); says why and exits 0 without them.
#
#   bash bench/chd.sh [--smoke] [--runs N] [--spanfetch BIN] [--mkimage BIN] [--ripimage BIN] [--dir WORKDIR]
#   (bash bench/run.sh --only chd passes these on, and a full run calls it)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tests/lib.sh"
smoke=0
runs=5
spanfetch=$root/build/default/spanfetch
mkimage=$root/build/default/mkimage
ripimage=$root/build/default/tests/ripimage
work=$root/build/default/bench-chd

while [ $# -gt 0 ]; do
    case "$1" in
    --smoke) smoke=1; runs=1 ;;
    --runs) runs=$2; shift ;;
    --spanfetch) spanfetch=$2; shift ;;
    --mkimage) mkimage=$2; shift ;;
    --ripimage) ripimage=$2; shift ;;
    --dir) work=$2; shift ;;
    *) echo "usage: $0 [--smoke] [--runs N] [--spanfetch BIN] [--mkimage BIN] [--ripimage BIN] [--dir DIR]" >&2; exit 2 ;;
    esac
    shift
done

unavailable() { echo "CHD benchmark skipped: $*"; exit 0; }
command -v xorriso >/dev/null || unavailable "xorriso is not installed"
command -v chdman >/dev/null || unavailable "chdman is not installed (mame-tools)"
[ -x "$ripimage" ] || unavailable "$ripimage is missing"

# A CD's worth: 300 MiB in three parts, the end marker 50 MiB into the last.
if [ "$smoke" = 1 ]; then
    sizes=(2M 2M 1M) marker=983040
else
    sizes=(120M 120M 60M) marker=$((50 * 1024 * 1024))
fi

cleanup() { rm -rf "$work"; }
trap cleanup EXIT
rm -rf "$work"
mkdir -p "$work/set" "$work/chd" "$work/out"
load() { cut -d ' ' -f 1-3 /proc/loadavg; }
echo "== CHD: ${sizes[*]}, end marker at part 2 offset $marker; load average $(load) on $(nproc) cores"
"$mkimage" "$work/set" "$(IFS=,; echo "${sizes[*]}")" --marker "2:$marker" >/dev/null

# Each part in 1 MiB blocks of text, zeros and noise in turn, the header
# sector of part 0 and the marker's sector kept as the builder wrote them.
text=$work/text
while [ "$(stat -c %s "$text" 2>/dev/null || echo 0)" -lt 1048576 ]; do
    cat /usr/share/common-licenses/* >>"$text" 2>/dev/null || printf 'spanfetch reads a CHD as the disc it holds\n' >>"$text"
done
truncate -s 1M "$text"
dd if="$work/set/KORVADIS.IMG" of="$work/header" bs=2048 count=1 status=none
dd if="$work/set/KORVADIS.002" of="$work/marker" bs=2048 skip=$((marker / 2048)) count=1 status=none
for part in "$work"/set/KORVADIS.*; do
    blocks=$(($(stat -c %s "$part") / 1048576))
    for ((i = 0; i < blocks; i += 3)); do
        dd if="$text" of="$part" bs=1M seek="$i" count=1 conv=notrunc status=none
        [ $((i + 1)) -lt "$blocks" ] && dd if=/dev/zero of="$part" bs=1M seek=$((i + 1)) count=1 conv=notrunc status=none
    done
done
dd if="$work/header" of="$work/set/KORVADIS.IMG" bs=2048 conv=notrunc status=none
dd if="$work/marker" of="$work/set/KORVADIS.002" bs=2048 seek=$((marker / 2048)) conv=notrunc status=none

xorriso -as mkisofs -quiet -o "$work/set.iso" "$work/set" >/dev/null 2>&1
mkdir -p "$work/rip"
"$ripimage" cue-2352 "$work/set.iso" "$work/rip" set
made_at=$(date +%s.%N)
chdman createcd -i "$work/rip/set.cue" -o "$work/chd/set.chd" >/dev/null 2>&1 || { echo "error: chdman createcd failed" >&2; exit 1; }
made=$(awk -v a="$made_at" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
bin_bytes=$(stat -c %s "$work/rip/set.bin")
chd_bytes=$(stat -c %s "$work/chd/set.chd")
echo "== $(basename "$work")/chd/set.chd: $chd_bytes bytes of a $bin_bytes-byte BIN ($(awk -v c="$chd_bytes" -v b="$bin_bytes" 'BEGIN { printf "%.1f", 100 * c / b }')%), made in $made s; $(chdman info -i "$work/chd/set.chd" | grep Compression)"
rm -rf "$work/set"

can_drop=0
if [ "$smoke" = 0 ] && [ -w /proc/sys/vm/drop_caches ] && sync && (echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then
    can_drop=1
    echo "page cache dropped before every run"
fi
settle() {
    sync
    if [ "$can_drop" = 1 ]; then echo 3 >/proc/sys/vm/drop_caches; fi
}

# seconds COMMAND...: wall time of a command, its user+system time in $work/cpu.
seconds() {
    local start end
    start=$(date +%s.%N)
    /usr/bin/time -f '%U %S' -o "$work/time.txt" "$@" </dev/null >"$work/run.log" 2>&1 || { cat "$work/run.log"; return 1; }
    end=$(date +%s.%N)
    awk '{ print $1 + $2 }' "$work/time.txt" >"$work/cpu"
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
declare -A wall cpu
for ((r = 0; r < runs; r++)); do
    for tool in chd extractcd bin; do
        rm -rf "${work:?}/out/$tool" "$work/x"
        mkdir -p "$work/out/$tool" "$work/x"
        settle
        case "$tool" in
        chd) t=$(seconds "$spanfetch" "$work/chd/set.chd" "$work/out/chd/disk") ;;
        extractcd) t=$(seconds chdman extractcd -i "$work/chd/set.chd" -o "$work/x/set.cue") ;;
        bin) t=$(seconds "$spanfetch" "$work/rip/set.cue" "$work/out/bin/disk") ;;
        esac
        wall[$tool]+="$t "
        cpu[$tool]+="$(cat "$work/cpu") "
    done
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f %.3f", m, v[1], v[NR] }'; }
copied=$(($(stat -c %s "$work/out/chd/disk.IMG") + $(stat -c %s "$work/out/chd/disk.001") + $(stat -c %s "$work/out/chd/disk.002")))
printf '%-22s %9s %15s %9s %7s\n' run "median s" "min-max s" "MB/s" "CPU s"
declare -A med
for tool in chd extractcd bin; do
    read -r m lo hi <<<"$(median <<<"${wall[$tool]}")"
    read -r c _ _ <<<"$(median <<<"${cpu[$tool]}")"
    med[$tool]=$m
    name=$tool
    case "$tool" in chd) name="spanfetch from .chd" ;; extractcd) name="chdman extractcd" ;; bin) name="spanfetch from BIN/CUE" ;; esac
    printf '%-22s %9s %15s %9s %7s\n' "$name" "$m" "$lo-$hi" "$(awk -v b="$copied" -v t="$m" 'BEGIN { printf "%.1f", b / t / 1e6 }')" "$c"
done
echo "(MB/s: the $copied bytes of the parts converted over the median wall time; extractcd writes the whole $bin_bytes-byte BIN)"
ratio=$(awk -v a="${med[chd]}" -v b="${med[extractcd]}" 'BEGIN { printf "%.3f", a / b }')
paired=$(paste -d ' ' <(tr ' ' '\n' <<<"${wall[chd]}" | grep .) <(tr ' ' '\n' <<<"${wall[extractcd]}" | grep .) |
    awk '{ printf "%s ", $1 / $2 }' | median)
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 0.7) ? "within" : "OVER" }')
echo "CHD: spanfetch from the .chd / chdman extractcd wall $ratio (ratio of medians), $verdict the limit of 0.7; per round: $paired"
echo "CHD decode: $(awk -v b="$copied" -v t="${med[chd]}" 'BEGIN { printf "%.1f", b / t / 1e6 }') MB/s from the .chd," \
    "$(awk -v b="$copied" -v t="${med[bin]}" 'BEGIN { printf "%.1f", b / t / 1e6 }') MB/s from the BIN/CUE; load average now $(load)"

# The same parts from the .chd as from the BIN/CUE it was made of.
for name in disk.IMG disk.001 disk.002; do
    cmp -s "$work/out/chd/$name" "$work/out/bin/$name" || fail "$name from the .chd differs from the BIN/CUE's"
done
[ "$verdict" = within ] || [ "$smoke" = 1 ] || fail "spanfetch from the .chd took $ratio times chdman extractcd (limit 0.7)"
finish "chd: .chd/extractcd $ratio"
