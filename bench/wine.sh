#!/usr/bin/env bash
# Benchmark of the Windows build under wine, for information: spanfetch.exe
# converting a three-part set from one ISO9660 image file with reads in
# flight (the image on Z:, a fixed disk) against its own run with one read in
# flight (the same image on E:, which the prefix makes a CD drive, so the
# tool reads it as from a drive), alternating, the page cache dropped before
# every run: the image's pages only, so that wine's own stay cached. Exits 0 with a note where wine, xorriso
# or the Windows build is missing.
#
#   bash bench/wine.sh --spanfetch-exe EXE --mkimage BIN --dir WORKDIR [--runs N] [--sizes 200M,200M,112M]
#   (bash bench/run.sh --only wine passes these on)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
exe=$root/build/windows/spanfetch.exe
mkimage=$root/build/default/mkimage
work=$root/build/default/bench-wine
runs=3
sizes=200M,200M,112M
marker=$((109 * 1024 * 1024))

while [ $# -gt 0 ]; do
    case "$1" in
    --spanfetch-exe) exe=$2; shift ;;
    --mkimage) mkimage=$2; shift ;;
    --dir) work=$2; shift ;;
    --runs) runs=$2; shift ;;
    --sizes) sizes=$2; shift ;;
    *) echo "usage: $0 --spanfetch-exe EXE --mkimage BIN --dir DIR [--runs N] [--sizes S,S,S]" >&2; exit 2 ;;
    esac
    shift
done

unavailable() { echo "wine benchmark skipped: $*"; exit 0; }
[ -x "$exe" ] || unavailable "no Windows build at $exe (cmake --preset windows && cmake --build --preset windows)"
WINE=$(command -v wine || command -v wine64 || true)
[ -n "$WINE" ] || unavailable "wine is not installed"
command -v xorriso >/dev/null || unavailable "xorriso is not installed"

export WINEPREFIX=${WINEPREFIX:-$(dirname "$exe")/wineprefix}
export SCRATCH=$work/scratch
export WINE
. "$root/tests/windows/wine_lib.sh"
bash "$root/tests/windows/prefix_setup.sh" >/dev/null

cleanup() { rm -rf "$work"; drive E /nonexistent; }
trap cleanup EXIT
rm -rf "$work"
mkdir -p "$work/set" "$work/drive" "$work/out"
"$mkimage" "$work/set" "$sizes" --marker "2:$marker" >/dev/null
xorriso -as mkisofs -quiet -o "$work/drive/set.iso" "$work/set" >/dev/null 2>&1
mkdir -p "$work/expected"
"$mkimage" --expect "$work/expected" disk "$sizes" --marker "2:$marker" >/dev/null
rm -rf "$work/set"
drive E "$work/drive"

declare -A wall
timed_run() {
    local tool=$1 source start end
    source='E:\set.iso'
    [ "$tool" = in_flight ] && source=$(windows_path "$work/drive/set.iso")
    rm -rf "$work/out/$tool"
    mkdir -p "$work/out/$tool"
    # Only the image leaves the page cache: dropping all of it would have
    # every run read wine's own libraries from the disk again, which costs
    # more, and varies more, than the conversion itself.
    sync
    dd if="$work/drive/set.iso" iflag=nocache count=0 status=none
    start=$(date +%s%N)
    run_wine "$exe" "$source" "$(windows_path "$work/out/$tool/disk")" </dev/null >"$work/log" ||
        { cat "$work/log"; echo "error: the $tool run failed" >&2; exit 1; }
    end=$(date +%s%N)
    wall[$tool]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }') "
    same_files "spanfetch.exe ($tool)" "$work/expected" "$work/out/$tool"
}
echo "== wine: $sizes from one .iso, with reads in flight (Z:) and with one (E:, a CD drive), $runs rounds"
# One untimed run of each first: the first start of wine in a while loads
# its libraries and its server, which no later run pays.
timed_run in_flight
timed_run one_read
unset 'wall[in_flight]' 'wall[one_read]'
for ((round = 0; round < runs; ++round)); do
    if ((round % 2 == 0)); then timed_run in_flight; timed_run one_read; else timed_run one_read; timed_run in_flight; fi
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f", m }'; }
for tool in in_flight one_read; do echo "  $tool walls (s, in run order): ${wall[$tool]}"; done
ratio=$(awk -v a="$(median <<<"${wall[in_flight]}")" -v b="$(median <<<"${wall[one_read]}")" 'BEGIN { printf "%.3f", a / b }')
paired=$(paste -d ' ' <(tr ' ' '\n' <<<"${wall[in_flight]}" | grep .) <(tr ' ' '\n' <<<"${wall[one_read]}" | grep .) |
    awk '{ printf "%.3f ", $1 / $2 }')
finish "wine: spanfetch.exe from an .iso, in flight/one read in flight wall $ratio (ratio of medians); per round $paired"
