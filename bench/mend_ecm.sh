#!/usr/bin/env bash
# Benchmark of raw sectors mended by their own parity and of ECM files:
# spanfetch converting the BIN/CUE of the set with 1 in 100 of its data
# sectors damaged within the parity's reach (ripimage damage) against the
# undamaged BIN/CUE, and converting the .iso.ecm and the .bin.ecm of the set
# (ripimage ecm) against the .iso and the .bin (read alone) they encode, each checked to
# complete and to give the very parts the undamaged run gives.
# Limits: the damaged BIN/CUE at most 1.1 times the BIN/CUE; each ECM file at
# most 1.5 times the file it encodes.
#
#   bash bench/mend_ecm.sh --iso SET.iso --cue SET.cue [--runs N] [--smoke]
#       [--spanfetch BIN] [--ripimage BIN] [--dir WORKDIR]
# bench/run.sh calls it with its own set; alone it needs the .iso and its
# MODE1/2352 BIN/CUE (ripimage cue-2352 SET.iso DIR set).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=9
smoke=0
iso=
cue=
spanfetch=$root/build/default/spanfetch
ripimage=$root/build/default/tests/ripimage
work=$root/build/default/bench-mend
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs=$2; shift ;;
    --smoke) smoke=1; runs=1 ;;
    --iso) iso=$2; shift ;;
    --cue) cue=$2; shift ;;
    --spanfetch) spanfetch=$2; shift ;;
    --ripimage) ripimage=$2; shift ;;
    --dir) work=$2; shift ;;
    *) echo "usage: $0 --iso SET.iso --cue SET.cue [--runs N] [--smoke] [--spanfetch BIN] [--ripimage BIN] [--dir DIR]" >&2; exit 2 ;;
    esac
    shift
done
[ -f "$iso" ] && [ -f "$cue" ] || { echo "error: --iso and --cue name the set's image and its BIN/CUE" >&2; exit 2; }
bin=${cue%.cue}.bin

rm -rf "$work"
mkdir -p "$work/damaged" "$work/ecm" "$work/out"
trap 'rm -rf "$work"' EXIT
echo "== the set's rips for mending and ECM (load $(cut -d' ' -f1-3 /proc/loadavg))"
cp "$cue" "$work/damaged/set.cue"
"$ripimage" damage "$bin" "$work/damaged" set.bin
cue_damaged=$work/damaged/set.cue
"$ripimage" ecm "$iso" "$work/ecm" set.iso.ecm
"$ripimage" ecm "$bin" "$work/ecm" set.bin.ecm
echo "   $(stat -c %s "$work/ecm/set.iso.ecm") bytes of .iso.ecm, $(stat -c %s "$work/ecm/set.bin.ecm") of .bin.ecm"

can_drop=0
if [ "$smoke" = 0 ] && [ -w /proc/sys/vm/drop_caches ] && sync && (echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then
    can_drop=1
fi
settle() {
    sync
    if [ "$can_drop" = 1 ]; then echo 3 >/proc/sys/vm/drop_caches; fi
}

# bin_raw: the .bin alone, as the .bin.ecm is read (its layout probed).
declare -A source=([bin]=$cue [bin_damaged]=$cue_damaged [bin_raw]=$bin [iso]=$iso [iso_ecm]=$work/ecm/set.iso.ecm
    [bin_ecm]=$work/ecm/set.bin.ecm)
tools=(bin bin_damaged bin_raw iso iso_ecm bin_ecm)
declare -A wall
timed_run() {
    local tool=$1 dest=$work/out/$1
    rm -rf "$dest"
    mkdir -p "$dest"
    settle
    local start end
    start=$(date +%s%N)
    "$spanfetch" "${source[$tool]}" "$dest/disk" </dev/null >"$work/$tool.log" ||
        { echo "error: the $tool run failed:" >&2; cat "$work/$tool.log" >&2; exit 1; }
    end=$(date +%s%N)
    grep -q "Completed" "$work/$tool.log" || { echo "error: the $tool run did not complete" >&2; exit 1; }
    # Byte for byte the parts of the undamaged BIN/CUE's run (the first tool run each round).
    if [ "$tool" != bin ]; then
        for part in "$work/out/bin"/disk.*; do
            cmp -s "$part" "$dest/$(basename "$part")" ||
                { echo "error: $tool gives another $(basename "$part") than the BIN/CUE" >&2; exit 1; }
        done
    fi
    wall[$tool]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }') "
}

echo "== $runs rounds, the BIN/CUE first in each, then the others in rotating order"
for ((round = 0; round < runs; ++round)); do
    timed_run bin
    for ((k = 1; k < ${#tools[@]}; ++k)); do
        timed_run "${tools[$((1 + (round + k) % (${#tools[@]} - 1)))]}"
    done
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f", m }'; }
declare -A med
for tool in "${tools[@]}"; do
    med[$tool]=$(median <<<"${wall[$tool]}")
    echo "  $tool: median ${med[$tool]} s; walls ${wall[$tool]}"
done
within() { awk -v r="$1" -v l="$2" 'BEGIN { print (r <= l) ? "within" : "OVER" }'; }
ratio() { awk -v a="${med[$1]}" -v b="${med[$2]}" 'BEGIN { printf "%.3f", a / b }'; }
r_damaged=$(ratio bin_damaged bin)
r_iso=$(ratio iso_ecm iso)
r_bin=$(ratio bin_ecm bin_raw)
echo "damaged BIN/CUE (1 in 100 data sectors mended) / BIN/CUE wall $r_damaged, $(within "$r_damaged" 1.1) the limit of 1.1"
echo ".iso.ecm / .iso wall $r_iso, $(within "$r_iso" 1.5) the limit of 1.5"
echo ".bin.ecm / .bin wall $r_bin, $(within "$r_bin" 1.5) the limit of 1.5"
echo "load after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "summary: damaged BIN/CUE/BIN/CUE $r_damaged, .iso.ecm/.iso $r_iso, .bin.ecm/.bin $r_bin"
