#!/usr/bin/env bash
# A slow destination, as a USB stick or a network share is: spanfetch keeps
# dirty memory bounded however slowly the parts are written, where cat + sync
# leaves the kernel to hold everything written until the disk takes it.
#
# As root, with FUSE (fuse3 and the tests' fault_fs, built where libfuse3-dev
# is installed), loop devices and mkfs.ext4: fault_fs --write-rate serves a
# file whose writes go through at RATE MiB/s (its bytes kept in /dev/shm); a loop device on that
# file carries an ext4 file system, the destination. A set is converted onto
# it by spanfetch and copied by cat + sync, and once more by spanfetch with
# the file system mounted data=journal, where ext4 takes no direct writes
# and spanfetch writes through the page cache. During each run /proc/meminfo's
# Dirty and Writeback are sampled every 50 ms; their peak above the level
# before the run is printed (for the whole machine, so other work adds to
# it), and that of the slow device alone where debugfs shows it.
# Not a timed test: the figures are for reading, the limit printed beside them.
#
#   bash bench/slow_destination.sh --spanfetch BIN --mkimage BIN --fault-fs BIN --dir WORKDIR [--smoke] [--rate MIB_PER_S]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tests/lib.sh"
spanfetch='' mkimage='' fault_fs='' work='' smoke=0 rate=64
while [ $# -gt 0 ]; do
    case "$1" in
    --spanfetch) spanfetch=$2; shift ;;
    --mkimage) mkimage=$2; shift ;;
    --fault-fs) fault_fs=$2; shift ;;
    --dir) work=$2; shift ;;
    --rate) rate=$2; shift ;;
    --smoke) smoke=1 ;;
    *) echo "usage: $0 --spanfetch BIN --mkimage BIN --fault-fs BIN --dir WORKDIR [--smoke] [--rate MIB_PER_S]" >&2; exit 2 ;;
    esac
    shift
done
[ -n "$spanfetch" ] && [ -n "$mkimage" ] && [ -n "$work" ] || { echo "$0: --spanfetch, --mkimage and --dir are needed" >&2; exit 2; }

# What dirty memory spanfetch may hold on the slow device: its write-back
# window through the page cache (32 MiB) and its buffers (8 MiB), with room
# for what the rest of the machine dirties meanwhile.
bound_mib=48

note() { echo "slow destination: not measured: $*"; exit 0; }
[ "$(id -u)" = 0 ] || note "needs root (loop devices, mounts)"
[ -e /dev/fuse ] && [ -e /dev/loop-control ] || note "no /dev/fuse or /dev/loop-control here"
command -v mkfs.ext4 >/dev/null || note "mkfs.ext4 is missing"
command -v fusermount3 >/dev/null || note "fusermount3 is missing (apt-get install fuse3)"
[ -x "$fault_fs" ] || note "no fault_fs at '$fault_fs' (it is built where libfuse3-dev is installed)"
[ -d /dev/shm ] || note "no /dev/shm for the slow disk's bytes"

if [ "$smoke" = 1 ]; then
    sizes=(4M 4M 2M) marker=$((1024 * 1024)) disk_mib=64
else
    sizes=(96M 96M 64M) marker=$((48 * 1024 * 1024)) disk_mib=512
fi

backing=
fuse_mnt=$work/slow_disk
fs_mnt=$work/slow_fs
device=
debugfs_mounted=0
sampler=
cleanup() {
    [ -n "$sampler" ] && kill "$sampler" 2>/dev/null
    mountpoint -q "$fs_mnt" 2>/dev/null && umount "$fs_mnt"
    [ -n "$device" ] && losetup -d "$device" 2>/dev/null
    mountpoint -q "$fuse_mnt" 2>/dev/null && fusermount3 -u "$fuse_mnt"
    [ "$debugfs_mounted" = 1 ] && umount /sys/kernel/debug
    [ -n "$backing" ] && rm -f "$backing"
    rm -rf "$work"
}
trap cleanup EXIT
rm -rf "$work"
mkdir -p "$work/disc" "$fuse_mnt" "$fs_mnt" "$work/expected"

backing=$(mktemp /dev/shm/spanfetch-slow-disk.XXXXXX)
truncate -s "${disk_mib}M" "$backing"
"$fault_fs" --write-rate "$rate" --name disk "$backing" "$fuse_mnt" >"$work/slow_disk.log" 2>&1 &
for _ in $(seq 50); do [ -e "$fuse_mnt/disk" ] && break; sleep 0.1; done
[ -e "$fuse_mnt/disk" ] || note "the slow disk did not mount: $(cat "$work/slow_disk.log")"
device=$(losetup -f --show "$fuse_mnt/disk" 2>/dev/null) || note "no loop device on the slow disk"
mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$device" >/dev/null 2>&1 || note "mkfs.ext4 failed on $device"

# The slow device's own dirty pages, where debugfs tells them.
if [ ! -d /sys/kernel/debug/bdi ] && mount -t debugfs debugfs /sys/kernel/debug 2>/dev/null; then
    debugfs_mounted=1
fi
bdi_stats=/sys/kernel/debug/bdi/$(lsblk -ndo MAJ:MIN "$device" | tr -d ' ')/stats
[ -r "$bdi_stats" ] || bdi_stats=

"$mkimage" "$work/disc" "$(IFS=,; echo "${sizes[*]}")" --marker "2:$marker" >/dev/null || fail "mkimage failed"
"$mkimage" --expect "$work/expected" disk "$(IFS=,; echo "${sizes[*]}")" --marker "2:$marker" >/dev/null ||
    fail "mkimage --expect failed"
copied=$(($(stat -c %s "$work/disc/KORVADIS.IMG") + $(stat -c %s "$work/disc/KORVADIS.001") + marker))

# sample FILE: every 50 ms, Dirty and Writeback in kB for the machine, and
# for the slow device (or -).
sample() {
    while :; do
        local device_kb="- -"
        [ -n "$bdi_stats" ] && device_kb=$(awk '/^BdiWriteback:/ { w = $2 } /^BdiReclaimable:/ { d = $2 } END { print d, w }' "$bdi_stats")
        echo "$(awk '/^Dirty:/ { d = $2 } /^Writeback:/ { w = $2 } END { print d, w }' /proc/meminfo) $device_kb"
        sleep 0.05
    done >>"$1"
}

declare -A wall peak device_peak
# measure NAME MOUNT_OPTIONS COMMAND...: one run onto a fresh file system.
measure() {
    local name=$1 options=$2
    shift 2
    mount -o "$options" "$device" "$fs_mnt"
    mkdir -p "$fs_mnt/out"
    sync
    local samples=$work/samples.$name
    : >"$samples"
    sample "$samples" &
    sampler=$!
    sleep 0.2
    local start end
    start=$(date +%s%N)
    "$@" || fail "$name failed"
    end=$(date +%s%N)
    kill "$sampler"
    wait "$sampler" 2>/dev/null || true
    sampler=
    wall[$name]=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", (b - a) / 1e9 }')
    # Peak of Dirty + Writeback above the first sample, in MiB.
    peak[$name]=$(awk 'NR == 1 { base = $1 + $2 } { if ($1 + $2 - base > p) p = $1 + $2 - base } END { printf "%.1f", p / 1024 }' "$samples")
    device_peak[$name]=$(awk '$3 == "-" { print "n/a"; exit } { if ($3 + $4 > p) p = $3 + $4 } END { if (NR) printf "%.1f", p / 1024 }' "$samples")
    case "$name" in spanfetch*) same_files "$name" "$work/expected" "$fs_mnt/out" ;; esac
    rm -rf "$fs_mnt/out"
    umount "$fs_mnt"
}
run_spanfetch() { "$spanfetch" "$work/disc" "$fs_mnt/out/disk" </dev/null >"$work/spanfetch.log"; }
run_cat() {
    cat "$work/disc/KORVADIS.IMG" >"$fs_mnt/out/disk.IMG" && cat "$work/disc/KORVADIS.001" >"$fs_mnt/out/disk.001" &&
        cat "$work/disc/KORVADIS.002" >"$fs_mnt/out/disk.002" &&
        sync "$fs_mnt/out/disk.IMG" "$fs_mnt/out/disk.001" "$fs_mnt/out/disk.002"
}

echo "== slow destination: ext4 on a loop device whose writes go through at $rate MiB/s; ${sizes[*]}, $copied bytes converted"
measure spanfetch defaults run_spanfetch
measure cat defaults run_cat
measure spanfetch_journal data=journal run_spanfetch

printf '%-44s %8s %26s\n' run "wall s" "dirty+writeback peak MiB"
printf '%-44s %8s %14s %11s\n' "" "" "machine" "the device"
for name in spanfetch cat spanfetch_journal; do
    case "$name" in
    spanfetch) label="spanfetch (direct writes)" ;;
    cat) label="cat + sync" ;;
    spanfetch_journal) label="spanfetch, data=journal (through the cache)" ;;
    esac
    printf '%-44s %8s %14s %11s\n' "$label" "${wall[$name]}" "${peak[$name]}" "${device_peak[$name]}"
done
# Judged by the device's own figure where there is one.
judge() { if [ "${device_peak[$1]}" != n/a ]; then echo "${device_peak[$1]}"; else echo "${peak[$1]}"; fi; }
verdict=$(awk -v a="$(judge spanfetch)" -v b="$(judge spanfetch_journal)" -v l="$bound_mib" \
    'BEGIN { print (a <= l && b <= l) ? "within" : "OVER" }')
echo "spanfetch's dirty memory $verdict the bound of $bound_mib MiB, whatever the size of the parts; cat + sync's grows with them"
finish "slow destination: dirty+writeback peak MiB spanfetch $(judge spanfetch), cat+sync $(judge cat)," \
    "through the cache $(judge spanfetch_journal) ($verdict $bound_mib)"
