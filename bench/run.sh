#!/usr/bin/env bash
# Benchmark: spanfetch converting a three-part image set against the same I/O
# done by dd with direct reads and by cat of the parts followed by sync of
# what it wrote, side by side on the same data; and (where xorriso is
# installed) spanfetch reading the same set from one ISO9660 image file, against
# dd reading the same extents of it with direct reads and against cat + sync of
# the parts, and spanfetch reading it from the same image ripped as MODE1/2352
# BIN/CUE (ripimage) against its run from the .iso, and those two once more
# with the parts written to memory (tmpfs), the read side alone, where
# /dev/shm has room. dd flushes each part it
# writes (conv=fsync), as spanfetch does before it reports a part written.
# Limits: from the directory and from the .iso at most 0.8 times cat + sync;
# from the BIN/CUE at most 1.0 times the .iso; from the stand-in drive
# (bench/device.sh) at most 1.03 times dd, 2 system calls a chunk.
# Beside them, in the same run and folder, the disk's own limit for the copy
# (bench/disk_limit.sh): the source read directly while the same bytes, from
# a copy in memory, are written and flushed one file per part (dd
# conv=fdatasync), both at once, the writes once through the page cache and
# once direct, the faster of the two in each round; from the directory and
# from the .iso spanfetch should stay within 1.1 times it. The machine's load while the
# rounds ran is printed with them. A full run ends with a slow destination
# (bench/slow_destination.sh, as root with FUSE): dirty memory stays bounded.
# And (where mkzftree and genisoimage are installed) from the same set
# compressed with zisofs in an image (mkzftree, then genisoimage -z) against
# its run from the plain .iso: the cost of unpacking, in wall and CPU time.
# And (bench/mend_ecm.sh) the BIN/CUE with damaged sectors its parity mends,
# and the .iso.ecm and .bin.ecm of the set, each against the file it encodes.
#
#   bash bench/run.sh                 # ~1 GiB set, 9 alternating runs of each
#   bash bench/run.sh --runs 15       # more (at least 5 for a fair median)
#   bash bench/run.sh --smoke         # a few MB, 1 run each, checks the outputs
#   bash bench/run.sh --only device   # only the run from a stand-in drive (bench/device.sh),
#                                     # which a full run also does last
#   bash bench/run.sh --only copies   # only two rescued copies of the .iso (bench/copies.sh), which
#                                     # every run also does, against one sound .iso
#   bash bench/run.sh --only wine     # only the Windows build under wine (bench/wine.sh), which a
#                                     # full run also does where build/windows/spanfetch.exe exists
#   bash bench/run.sh --only chd      # only the CHD against chdman extractcd (bench/chd.sh), which a
#                                     # full run also does
#   bash bench/run.sh --only slow     # only the slow destination (bench/slow_destination.sh), which
#                                     # a full run also does
#   options: --spanfetch BIN --mkimage BIN --ripimage BIN --dir WORKDIR (default build/default/bench-data)
#            --pause S (seconds of quiet before each timed run, default 3)
#
# Prints medians and min-max of wall time, the ratios of spanfetch to each peer,
# spanfetch's peak RSS, CPU time against wall, system calls per 63488-byte chunk,
# and one summary line last.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tests/lib.sh"
chunk=63488
smoke=0
runs=9
pause=3
spanfetch=
mkimage=
ripimage=
work=
only=

while [ $# -gt 0 ]; do
    case "$1" in
    --smoke) smoke=1; runs=1 ;;
    --runs) runs=$2; shift ;;
    --pause) pause=$2; shift ;;
    --spanfetch) spanfetch=$2; shift ;;
    --mkimage) mkimage=$2; shift ;;
    --ripimage) ripimage=$2; shift ;;
    --dir) work=$2; shift ;;
    --only) only=$2; shift ;;
    *) echo "usage: $0 [--smoke] [--runs N] [--spanfetch BIN] [--mkimage BIN] [--ripimage BIN] [--dir DIR] [--pause S] [--only copies|device|wine|slow|chd]" >&2; exit 2 ;;
    esac
    shift
done

if [ -z "$spanfetch" ] || [ -z "$mkimage" ]; then
    if [ ! -x "$root/build/default/spanfetch" ] || [ ! -x "$root/build/default/mkimage" ]; then
        echo "== building the default preset"
        (cd "$root" && cmake --preset default >/dev/null &&
            cmake --build --preset default -j "$(nproc)" --target spanfetch mkimage >/dev/null)
    fi
    spanfetch=${spanfetch:-$root/build/default/spanfetch}
    mkimage=${mkimage:-$root/build/default/mkimage}
fi
work=${work:-$root/build/default/bench-data}
ripimage=${ripimage:-$root/build/default/tests/ripimage}

# The run from a stand-in drive, in a script of its own.
device_bench() {
    local mode=()
    [ "$smoke" = 1 ] && mode=(--smoke)
    bash "$root/bench/device.sh" "${mode[@]}" --runs "$runs" --spanfetch "$spanfetch" --mkimage "$mkimage" --dir "$work-device"
}
# The Windows build under wine, from the .iso, against its own run with one
# read in flight, in a script of its own (for information).
wine_exe=${wine_exe:-$root/build/windows/spanfetch.exe}
wine_bench() {
    bash "$root/bench/wine.sh" --spanfetch-exe "$wine_exe" --mkimage "$mkimage" --dir "$work-wine"
}
# A slow destination: dirty memory while the parts are written, in a script of its own.
slow_bench() {
    local mode=()
    [ "$smoke" = 1 ] && mode=(--smoke)
    local fault_fs=${fault_fs:-$(dirname "$mkimage")/tests/fault_fs}
    if [ ! -x "$fault_fs" ] && [ "$fault_fs" = "$root/build/default/tests/fault_fs" ]; then
        (cd "$root" && cmake --build --preset default -j "$(nproc)" --target fault_fs >/dev/null 2>&1) || true
    fi
    bash "$root/bench/slow_destination.sh" "${mode[@]}" --spanfetch "$spanfetch" --mkimage "$mkimage" \
        --fault-fs "$fault_fs" --dir "$work-slow"
}
# Two rescued copies of the set's .iso against one sound .iso, in a script of its own.
copies_bench() {
    local mode=()
    [ "$smoke" = 1 ] && mode=(--smoke)
    bash "$root/bench/copies.sh" "${mode[@]}" --runs "$runs" --spanfetch "$spanfetch" --mkimage "$mkimage" --dir "$work-copies"
}
case "$only" in
"") ;;
copies) copies_bench; exit ;;
device) device_bench; exit ;;
chd) exec bash "$root/bench/chd.sh" --runs "$runs" --spanfetch "$spanfetch" --mkimage "$mkimage" --ripimage "$ripimage" --dir "$work-chd" ;;
wine) wine_bench; exit ;;
slow) slow_bench; exit ;;
*) echo "unknown --only $only (copies, device, wine, slow, chd)" >&2; exit 2 ;;
esac

# Part sizes and the end marker: 400M, 400M and the rest of 1 GiB, the marker
# 3 MiB before the end of the last part (a 2048 multiple, not a chunk multiple,
# so the cut falls inside a chunk).
if [ "$smoke" = 1 ]; then
    sizes=(2M 2M 1M)
    marker=983040            # 960 KiB into part 2
else
    sizes=(400M 400M 224M)
    marker=$((221 * 1024 * 1024))
fi

# /usr/bin/time gives peak RSS and CPU time of a whole command.
if [ ! -x /usr/bin/time ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq time >/dev/null 2>&1 ||
        { apt-get update -qq && apt-get install -y -qq time >/dev/null 2>&1; } || true
fi
if [ ! -x /usr/bin/time ]; then
    echo "error: /usr/bin/time is missing (apt-get install time)" >&2
    exit 1
fi

src=$work/disc
out=$work/out
memory=
limit_memory=
cleanup() { rm -rf "$work"; [ -z "$memory" ] || rm -rf "$memory"; [ -z "$limit_memory" ] || rm -rf "$limit_memory"; }
trap cleanup EXIT
rm -rf "$work"
mkdir -p "$src" "$out"

fstype=$(df --output=fstype "$work" | tail -1)
case "$fstype" in
tmpfs | ramfs) echo "warning: $work is on $fstype; direct reads fall back to buffered and nothing reaches a device" ;;
esac

echo "== generating ${sizes[*]} with the end marker at part 2 offset $marker in $work ($fstype)"
"$mkimage" "$src" "$(IFS=,; echo "${sizes[*]}")" --marker "2:$marker"
p0=$src/KORVADIS.IMG
p1=$src/KORVADIS.001
p2=$src/KORVADIS.002
s0=$(stat -c %s "$p0")
s1=$(stat -c %s "$p1")
# Bytes the conversion moves: parts 0 and 1 whole, part 2 up to the marker.
copied=$((s0 + s1 + marker))
catted=$((s0 + s1 + $(stat -c %s "$p2")))

# The same set in one image file, and where each part lies in it.
iso=$work/set.iso
with_image=0
if command -v xorriso >/dev/null; then
    xorriso -as mkisofs -quiet -o "$iso" "$src" 2>/dev/null || { echo "error: xorriso failed" >&2; exit 1; }
    # "File data lba: XT , START , BLOCKS , SIZE , '/NAME'": one extent per part.
    report=$(xorriso -indev "$iso" -find / -exec report_lba 2>/dev/null | grep "^File data lba:")
    lba() { awk -F'[:,]' -v n="'/$1'" '{ gsub(/ /, "", $6) } $6 == n { gsub(/ /, "", $3); print $3 }' <<<"$report"; }
    l0=$(lba KORVADIS.IMG) l1=$(lba KORVADIS.001) l2=$(lba KORVADIS.002)
    for l in "$l0" "$l1" "$l2"; do
        [[ "$l" =~ ^[0-9]+$ ]] || { echo "error: no single extent per part in $iso:"$'\n'"$report" >&2; exit 1; }
    done
    with_image=1
    echo "== the same set in $iso, parts at sectors $l0, $l1, $l2"
else
    echo "note: xorriso is missing; the image file is not benchmarked"
fi

# The same image as a ripper writes it: raw MODE1/2352 sectors and a cue sheet.
with_bin=0
if [ "$with_image" = 1 ] && [ -x "$ripimage" ]; then
    mkdir -p "$work/rip"
    "$ripimage" cue-2352 "$iso" "$work/rip" set || { echo "error: ripimage failed" >&2; exit 1; }
    cue=$work/rip/set.cue
    with_bin=1
    echo "== the image as MODE1/2352 BIN/CUE: $(stat -c %s "$work/rip/set.bin") bytes in $work/rip/set.bin"
elif [ "$with_image" = 1 ]; then
    echo "note: $ripimage is missing; the BIN/CUE rip is not benchmarked"
fi

# The same set compressed with zisofs: every part's blocks through zlib.
with_zisofs=0
if [ "$with_image" = 1 ] && command -v mkzftree >/dev/null && command -v genisoimage >/dev/null; then
    zisofs_iso=$work/set_zisofs.iso
    mkzftree "$src" "$work/zftree" && genisoimage -quiet -R -J -z -o "$zisofs_iso" "$work/zftree" ||
        { echo "error: mkzftree or genisoimage failed" >&2; exit 1; }
    rm -rf "$work/zftree"
    with_zisofs=1
    echo "== the set compressed with zisofs in $zisofs_iso ($(stat -c %s "$zisofs_iso") bytes)"
elif [ "$with_image" = 1 ]; then
    echo "note: mkzftree or genisoimage is missing; the zisofs image is not benchmarked"
fi

# Every timed run should read from the device, so the page cache is dropped
# before each (and the previous run's writes flushed). Not done in smoke mode.
can_drop=0
if [ "$smoke" = 0 ]; then
    if [ -w /proc/sys/vm/drop_caches ] && sync && (echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then
        can_drop=1
        echo "page cache dropped before every run"
    else
        echo "note: cannot write /proc/sys/vm/drop_caches (not root?); runs after the first may read from the page cache"
    fi
fi
# Then a pause: a virtual disk mounted with online discard is still freeing
# the blocks of the output the run before removed after sync has returned,
# and writes into them meanwhile run at another speed than later ones, which
# made the same run take from 1 to 3.5 s here. Each run starts from a quiet
# disk instead.
settle() {
    sync
    if [ "$can_drop" = 1 ]; then
        echo 3 >/proc/sys/vm/drop_caches
        sleep "$pause"
    fi
}

# Each tool runs under time(1): spanfetch and cat as its direct child, so the
# peak RSS is their own; dd needs a shell for its three processes.
measure() { /usr/bin/time -f '%U %S %M' -o "$work/time.txt" "$@"; }
run_spanfetch() { measure "$spanfetch" "$src" "$out/spanfetch/disk" </dev/null >"$work/spanfetch.log"; }
run_dd() {
    # shellcheck disable=SC2016 # the inner shell expands its own arguments
    measure bash -c 'dd if="$1" of="$4/disk.IMG" iflag=direct bs=$5 conv=fsync status=none &&
        dd if="$2" of="$4/disk.001" iflag=direct bs=$5 conv=fsync status=none &&
        dd if="$3" of="$4/disk.002" iflag=direct,count_bytes count=$6 bs=$5 conv=fsync status=none' \
        dd "$p0" "$p1" "$p2" "$out/dd" "$chunk" "$marker"
}
# cat copies the parts by hand, sync then flushes them, as spanfetch flushes
# each part before it reports it written.
run_cat() {
    # shellcheck disable=SC2016 # the inner shell expands its own arguments
    measure bash -c 'cat "$1" >"$4/disk.IMG" && cat "$2" >"$4/disk.001" && cat "$3" >"$4/disk.002" &&
        sync "$4/disk.IMG" "$4/disk.001" "$4/disk.002"' cat "$p0" "$p1" "$p2" "$out/cat"
}
run_spanfetch_iso() { measure "$spanfetch" "$iso" "$out/spanfetch_iso/disk" </dev/null >"$work/spanfetch.log"; }
run_dd_iso() {
    # shellcheck disable=SC2016 # the inner shell expands its own arguments
    measure bash -c 'flags=iflag=direct,skip_bytes,count_bytes
        dd if="$1" of="$2/disk.IMG" $flags skip=$(($3 * 2048)) count=$4 bs=$9 conv=fsync status=none &&
        dd if="$1" of="$2/disk.001" $flags skip=$(($5 * 2048)) count=$6 bs=$9 conv=fsync status=none &&
        dd if="$1" of="$2/disk.002" $flags skip=$(($7 * 2048)) count=$8 bs=$9 conv=fsync status=none' \
        dd "$iso" "$out/dd_iso" "$l0" "$s0" "$l1" "$s1" "$l2" "$marker" "$chunk"
}

run_spanfetch_zisofs() { measure "$spanfetch" "$zisofs_iso" "$out/spanfetch_zisofs/disk" </dev/null >"$work/spanfetch.log"; }
run_spanfetch_bin() { measure "$spanfetch" "$cue" "$out/spanfetch_bin/disk" </dev/null >"$work/spanfetch.log"; }

tools=(spanfetch dd cat)
[ "$with_image" = 1 ] && tools+=(spanfetch_iso dd_iso)
[ "$with_bin" = 1 ] && tools+=(spanfetch_bin)
[ "$with_zisofs" = 1 ] && tools+=(spanfetch_zisofs)
# The .iso and the BIN/CUE once more with the destination in memory (tmpfs),
# where there is room for both: the read side alone, the disk no longer
# shared between reading the source and writing the parts.
if [ "$with_bin" = 1 ] && [ "$smoke" = 0 ] && [ -d /dev/shm ] &&
    [ "$(df --output=avail -k /dev/shm | tail -1)" -gt $((3 * copied / 1024)) ]; then
    memory=$(mktemp -d /dev/shm/spanfetch-bench.XXXXXX)
    tools+=(iso_to_memory bin_to_memory)
fi
# The disk's own limit for the same copy, from the parts and from the .iso
# (bench/disk_limit.sh), where /dev/shm has room for a copy of the bytes.
pieces=("$p0:0:$s0" "$p1:0:$s1" "$p2:0:$marker")
[ "$with_image" = 1 ] && iso_pieces=("$iso:$((l0 * 2048)):$s0" "$iso:$((l1 * 2048)):$s1" "$iso:$((l2 * 2048)):$marker")
# The same sectors in the .bin, 2352 bytes each, widened to whole 4 KiB for
# direct reads; the same bytes are written.
raw_piece() {
    local from=$(($1 * 2352)) to=$((($1 + $2 / 2048) * 2352))
    from=$((from / 4096 * 4096))
    to=$(((to + 4095) / 4096 * 4096))
    echo "$work/rip/set.bin:$from:$((to - from))"
}
[ "$with_bin" = 1 ] && bin_pieces=("$(raw_piece "$l0" "$s0")" "$(raw_piece "$l1" "$s1")" "$(raw_piece "$l2" "$marker")")
if [ -d /dev/shm ] && [ "$(df --output=avail -k /dev/shm | tail -1)" -gt $((2 * copied / 1024)) ]; then
    limit_memory=$(mktemp -d /dev/shm/spanfetch-limit.XXXXXX)
    bash "$root/bench/disk_limit.sh" prepare "$limit_memory" "${pieces[@]}"
    tools+=(limit limit_direct)
    [ "$with_image" = 1 ] && tools+=(limit_iso limit_iso_direct)
    [ "$with_bin" = 1 ] && tools+=(limit_bin limit_bin_direct)
else
    echo "note: /dev/shm has no room for a copy of the set; the disk's own limit is not measured"
fi
run_limit() { measure bash "$root/bench/disk_limit.sh" run "$limit_memory" "$out/limit" "${pieces[@]}"; }
run_limit_iso() { measure bash "$root/bench/disk_limit.sh" run "$limit_memory" "$out/limit_iso" "${iso_pieces[@]}"; }
run_limit_direct() {
    measure bash "$root/bench/disk_limit.sh" run --direct-writes "$limit_memory" "$out/limit_direct" "${pieces[@]}"
}
run_limit_iso_direct() {
    measure bash "$root/bench/disk_limit.sh" run --direct-writes "$limit_memory" "$out/limit_iso_direct" "${iso_pieces[@]}"
}
run_limit_bin() { measure bash "$root/bench/disk_limit.sh" run "$limit_memory" "$out/limit_bin" "${bin_pieces[@]}"; }
run_limit_bin_direct() {
    measure bash "$root/bench/disk_limit.sh" run --direct-writes "$limit_memory" "$out/limit_bin_direct" "${bin_pieces[@]}"
}
run_iso_to_memory() { measure "$spanfetch" "$iso" "$memory/iso_to_memory/disk" </dev/null >"$work/spanfetch.log"; }
run_bin_to_memory() { measure "$spanfetch" "$cue" "$memory/bin_to_memory/disk" </dev/null >"$work/spanfetch.log"; }
declare -A wall cpu utime stime rss
# One timed run of a tool: its output removed first, caches settled, then the
# wall time from the clock and user+system time and peak RSS from time(1).
timed_run() {
    local tool=$1 tf=$work/time.txt dest=$out
    case "$tool" in *_to_memory) dest=$memory ;; esac
    rm -rf "${dest:?}/$tool"
    mkdir -p "$dest/$tool"
    settle
    local start end
    start=$(date +%s%N)
    if ! "run_$tool"; then
        echo "error: the $tool run failed" >&2
        cat "$work/spanfetch.log" >&2 2>/dev/null || true
        exit 1
    fi
    end=$(date +%s%N)
    local user sys maxrss
    read -r user sys maxrss <"$tf"
    wall[$tool]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }') "
    cpu[$tool]+="$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }') "
    utime[$tool]+="$user "
    stime[$tool]+="$sys "
    rss[$tool]+="$maxrss "
}

# The machine's load: its load average, and the CPU time all of it used
# (/proc/stat) against what these runs used, over the rounds.
cpu_ticks() { awk '$1 == "cpu" { print $2 + $3 + $4 + $7 + $8 + $9, $5 + $6 }' /proc/stat; }
load_before=$(cut -d ' ' -f 1-3 /proc/loadavg)
read -r busy_before idle_before <<<"$(cpu_ticks)"
rounds_start=$(date +%s%N)
echo "== $runs alternating runs of each (order rotates every round)"
for ((round = 0; round < runs; ++round)); do
    for ((k = 0; k < ${#tools[@]}; ++k)); do
        timed_run "${tools[$(((round + k) % ${#tools[@]}))]}"
    done
    printf '  round %d done\n' $((round + 1))
done
load_after=$(cut -d ' ' -f 1-3 /proc/loadavg)
read -r busy_after idle_after <<<"$(cpu_ticks)"
rounds_wall=$(awk -v a="$rounds_start" -v b="$(date +%s%N)" 'BEGIN { print (b - a) / 1e9 }')

# The disk's limit in each round: the faster of its two ways of writing.
# best_of NAME A B: NAME's figures in each round those of the faster of A and B.
best_of() {
    local name=$1 i pick
    local -a a b
    read -ra a <<<"${wall[$2]}"
    read -ra b <<<"${wall[$3]}"
    for i in "${!a[@]}"; do
        if awk -v x="${a[i]}" -v y="${b[i]}" 'BEGIN { exit !(x <= y) }'; then pick=$2; else pick=$3; fi
        for list in wall cpu utime stime rss; do
            local -n figures=$list
            local -a of_pick
            read -ra of_pick <<<"${figures[$pick]}"
            figures[$name]+="${of_pick[i]} "
            unset -n figures
        done
    done
}
shown=("${tools[@]}")
if [ -n "$limit_memory" ]; then
    best_of limit_best limit limit_direct
    shown+=(limit_best)
    if [ "$with_image" = 1 ]; then
        best_of limit_iso_best limit_iso limit_iso_direct
        shown+=(limit_iso_best)
    fi
    if [ "$with_bin" = 1 ]; then
        best_of limit_bin_best limit_bin limit_bin_direct
        shown+=(limit_bin_best)
    fi
fi

# median and min-max of a list of numbers
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f %.3f", m, v[1], v[NR] }'; }

echo
echo "== results ($runs runs each; page cache $([ "$can_drop" = 1 ] && echo dropped || echo not dropped) before each)"
printf '%-14s %9s %15s %7s %7s %7s %9s %9s\n' tool "median s" "min-max s" "MB/s" "user s" "sys s" "CPU/wall" "RSS KiB"
declare -A med
for tool in "${shown[@]}"; do
    read -r m lo hi <<<"$(median <<<"${wall[$tool]}")"
    read -r c _ _ <<<"$(median <<<"${cpu[$tool]}")"
    read -r u _ _ <<<"$(median <<<"${utime[$tool]}")"
    read -r y _ _ <<<"$(median <<<"${stime[$tool]}")"
    r=$(tr " " "\n" <<<"${rss[$tool]}" | grep . | sort -n | tail -1)
    med[$tool]=$m
    bytes=$copied
    [ "$tool" = cat ] && bytes=$catted
    label=$tool
    [ "$tool" = cat ] && label=cat+sync
    [ "$tool" = dd ] && label=dd-direct
    [ "$tool" = dd_iso ] && label=dd-iso
    [ "$tool" = limit ] && label=limit-cached
    [ "$tool" = limit_direct ] && label=limit-direct
    [ "$tool" = limit_best ] && label=disk-limit
    [ "$tool" = limit_iso ] && label=iso-lim-cached
    [ "$tool" = limit_iso_direct ] && label=iso-lim-direct
    [ "$tool" = limit_iso_best ] && label=limit-iso
    [ "$tool" = limit_bin ] && label=bin-lim-cached
    [ "$tool" = limit_bin_direct ] && label=bin-lim-direct
    [ "$tool" = limit_bin_best ] && label=limit-bin
    printf '%-14s %9.3f %7.3f-%-7.3f %7.1f %7.2f %7.2f %8.1f%% %9d\n' "$label" "$m" "$lo" "$hi" \
        "$(awk -v b="$bytes" -v t="$m" 'BEGIN { print b / t / 1e6 }')" "$u" "$y" \
        "$(awk -v c="$c" -v t="$m" 'BEGIN { print 100 * c / t }')" "$r"
done
echo "(CPU and RSS: median user and system time, largest peak RSS, from time(1); dd's is the largest of its shell and three dd processes)"
[ -n "$limit_memory" ] && echo "(disk-limit, limit-iso and limit-bin: in each round the faster of the writes through the page cache and the direct ones)"
for tool in "${shown[@]}"; do echo "  $tool walls (s, by round): ${wall[$tool]}"; done
echo "bytes moved: spanfetch, dd and the disk's limit $copied, cat $catted (whole part 2)"
# CPU busy over the rounds, in all and with work other than these runs (their
# user and system time taken off), as shares of the machine's cores.
ticks=$(getconf CLK_TCK)
ours=$(for tool in "${tools[@]}"; do echo "${cpu[$tool]}"; done | tr ' ' '\n' | awk '{ s += $1 } END { print s + 0 }')
read -r busy_share others_cpu <<<"$(awk -v b="$((busy_after - busy_before))" -v i="$((idle_after - idle_before))" \
    -v t="$ticks" -v o="$ours" -v n="$(nproc)" -v w="$rounds_wall" 'BEGIN {
        other = 100 * (b / t - o) / (w * n); if (other < 0) other = 0
        printf "%.0f %.0f", 100 * b / (b + i), other }')"
echo "machine load while the rounds ran: load average (1, 5, 15 min) $load_before before, $load_after after;" \
    "CPU busy $busy_share% of $(nproc) cores, $others_cpu% with other work than these runs"
ratio_dd=$(awk -v a="${med[spanfetch]}" -v b="${med[dd]}" 'BEGIN { printf "%.3f", a / b }')
ratio_cat=$(awk -v a="${med[spanfetch]}" -v b="${med[cat]}" 'BEGIN { printf "%.3f", a / b }')
# Ratios within each round too: the two runs of a pair are close in time, so
# slow spells of the device weigh less than in the ratio of medians.
paired() {
    paste -d ' ' <(tr ' ' '\n' <<<"${wall[spanfetch]}" | grep .) <(tr ' ' '\n' <<<"${wall[$1]}" | grep .) |
        awk '{ printf "%s ", $1 / $2 }' | median
}
echo "spanfetch/dd-direct wall $ratio_dd (ratio of medians); per round: median, min, max $(paired dd)"
# within RATIO LIMIT: whether a ratio keeps to its limit.
within() { awk -v r="$1" -v l="$2" 'BEGIN { print (r <= l) ? "within" : "OVER" }'; }
echo "spanfetch/cat+sync wall $ratio_cat (cat moves $((catted - copied)) bytes more), $(within "$ratio_cat" 0.8)" \
    "the limit of 0.8; per round: $(paired cat)"
summary="directory/cat+sync $ratio_cat"
# paired_of A B: the ratio of A's wall to B's within each round, median, min, max.
paired_of() {
    paste -d ' ' <(tr ' ' '\n' <<<"${wall[$1]}" | grep .) <(tr ' ' '\n' <<<"${wall[$2]}" | grep .) |
        awk '{ printf "%s ", $1 / $2 }' | median
}
if [ -n "$limit_memory" ]; then
    ratio_limit=$(awk -v a="${med[spanfetch]}" -v b="${med[limit_best]}" 'BEGIN { printf "%.3f", a / b }')
    echo "spanfetch/the disk's limit wall $ratio_limit (ratio of medians), $(within "$ratio_limit" 1.1) the limit of 1.1;" \
        "per round: $(paired_of spanfetch limit_best); beside spanfetch/cat+sync $ratio_cat"
    summary+=", directory/disk limit $ratio_limit"
fi
if [ "$with_image" = 1 ]; then
    ratio_iso=$(awk -v a="${med[spanfetch_iso]}" -v b="${med[dd_iso]}" 'BEGIN { printf "%.3f", a / b }')
    paired_iso=$(paste -d ' ' <(tr ' ' '\n' <<<"${wall[spanfetch_iso]}" | grep .) \
        <(tr ' ' '\n' <<<"${wall[dd_iso]}" | grep .) | awk '{ printf "%s ", $1 / $2 }' | median)
    echo "image file: spanfetch/dd-direct wall $ratio_iso (ratio of medians); per round: median, min, max $paired_iso"
    ratio_iso_cat=$(awk -v a="${med[spanfetch_iso]}" -v b="${med[cat]}" 'BEGIN { printf "%.3f", a / b }')
    paired_iso_cat=$(paste -d ' ' <(tr ' ' '\n' <<<"${wall[spanfetch_iso]}" | grep .) \
        <(tr ' ' '\n' <<<"${wall[cat]}" | grep .) | awk '{ printf "%s ", $1 / $2 }' | median)
    echo "image file: spanfetch from the .iso/cat+sync of the parts wall $ratio_iso_cat," \
        "$(within "$ratio_iso_cat" 0.8) the limit of 0.8; per round: $paired_iso_cat"
    summary+=", .iso/cat+sync $ratio_iso_cat"
    if [ -n "$limit_memory" ]; then
        ratio_iso_limit=$(awk -v a="${med[spanfetch_iso]}" -v b="${med[limit_iso_best]}" 'BEGIN { printf "%.3f", a / b }')
        echo "image file: spanfetch from the .iso/the disk's limit from the .iso wall $ratio_iso_limit (ratio of medians)," \
            "$(within "$ratio_iso_limit" 1.1) the limit of 1.1; per round: $(paired_of spanfetch_iso limit_iso_best);" \
            "beside spanfetch from the .iso/cat+sync $ratio_iso_cat"
        summary+=", .iso/disk limit $ratio_iso_limit"
    fi
fi
if [ "$with_bin" = 1 ]; then
    ratio_bin=$(awk -v a="${med[spanfetch_bin]}" -v b="${med[spanfetch_iso]}" 'BEGIN { printf "%.3f", a / b }')
    echo "BIN/CUE (MODE1/2352, 2352/2048 = 1.15 times the bytes): spanfetch from the .bin / from the .iso wall" \
        "$ratio_bin (ratio of medians), $(within "$ratio_bin" 1.0) the limit of 1.0"
    summary+=", BIN/CUE/.iso $ratio_bin"
    if [ -n "$limit_memory" ]; then
        # The .bin holds 1.15 times the bytes on the same disk: what the disk
        # takes for them is the BIN/CUE's own limit, and its ratio to the
        # .iso's limit the least the BIN/CUE/.iso ratio can be there.
        ratio_bin_limit=$(awk -v a="${med[spanfetch_bin]}" -v b="${med[limit_bin_best]}" 'BEGIN { printf "%.3f", a / b }')
        floor_bin=$(awk -v a="${med[limit_bin_best]}" -v b="${med[limit_iso_best]}" 'BEGIN { printf "%.3f", a / b }')
        echo "BIN/CUE: spanfetch from the .bin/the disk's limit from the .bin wall $ratio_bin_limit (ratio of medians)," \
            "for information; per round: $(paired_of spanfetch_bin limit_bin_best);" \
            "the disk's limit from the .bin/from the .iso $floor_bin, the least BIN/CUE/.iso can be on this disk"
        summary+=", BIN/CUE/disk limit $ratio_bin_limit, disk limit .bin/.iso $floor_bin"
    fi
fi
if [ -n "$memory" ]; then
    ratio_mem=$(awk -v a="${med[bin_to_memory]}" -v b="${med[iso_to_memory]}" 'BEGIN { printf "%.3f", a / b }')
    echo "BIN/CUE and .iso with the parts written to memory (the read side alone): from the .bin / from the .iso" \
        "wall $ratio_mem (ratio of medians)"
    summary+=", BIN/CUE/.iso to memory $ratio_mem"
fi
if [ "$with_zisofs" = 1 ]; then
    ratio_z=$(awk -v a="${med[spanfetch_zisofs]}" -v b="${med[spanfetch_iso]}" 'BEGIN { printf "%.3f", a / b }')
    read -r cz _ _ <<<"$(median <<<"${cpu[spanfetch_zisofs]}")"
    echo "zisofs image: spanfetch from the compressed .iso / from the plain .iso wall $ratio_z (ratio of medians)," \
        "CPU $cz s for $copied bytes unpacked"
    summary+=", zisofs/.iso $ratio_z"
fi
# Damaged raw sectors mended by their parity, and ECM files of the set: a script of their own.
if [ "$with_bin" = 1 ]; then
    bash "$root/bench/mend_ecm.sh" --runs "$runs" --iso "$iso" --cue "$cue" --spanfetch "$spanfetch" \
        --ripimage "$ripimage" --dir "$work-mend" $([ "$smoke" = 1 ] && echo --smoke) | tee "$work-mend.log" ||
        fail "the mending and ECM benchmark failed"
    summary+=", $(sed -n 's/^summary: //p' "$work-mend.log")" && rm -f "$work-mend.log"
fi
peak_kib=$(tr ' ' '\n' <<<"${rss[spanfetch]}" | grep . | sort -n | tail -1)
peak_mib=$(awk -v k="$peak_kib" 'BEGIN { printf "%.1f", k / 1024 }')
echo "spanfetch peak RSS $peak_kib KiB ($peak_mib MiB), largest of the runs"

# System calls of one more (untimed) conversion, counted by strace.
per_chunk=n/a
chunks=$(awk -v b="$copied" -v c="$chunk" 'BEGIN { printf "%.2f", b / c }')
if command -v strace >/dev/null; then
    rm -rf "${out:?}/spanfetch"
    mkdir -p "$out/spanfetch"
    settle
    st=$work/strace.txt
    if strace -c -f -o "$st" "$spanfetch" "$src" "$out/spanfetch/disk" </dev/null >"$work/spanfetch.log"; then
        count() { awk -v n="$1" '$NF == n { print ($4 ~ /^[0-9]+$/) ? $4 : $3; f = 1 } END { if (!f) print 0 }' "$st"; }
        reads=$(($(count read) + $(count pread64)))
        writes=$(($(count write) + $(count pwrite64) + $(count io_submit)))
        total=$(awk '$NF == "total" { print ($4 ~ /^[0-9]+$/) ? $4 : $3 }' "$st")
        per_chunk=$(awk -v r="$reads" -v w="$writes" -v c="$chunks" 'BEGIN { printf "%.3f", (r + w) / c }')
        echo "system calls for $chunks chunks ($copied / $chunk): read+pread64 $reads, write+pwrite64+io_submit $writes, all $total"
        awk -v c="$chunks" '$NF ~ /^[a-z_0-9]+$/ && $NF != "syscall" && $NF != "total" {
                n = ($4 ~ /^[0-9]+$/) ? $4 : $3; printf "  %-14s %7d  %.3f/chunk\n", $NF, n, n / c }' "$st" |
            sort -k2,2nr | head -8
        echo "read+write per chunk $per_chunk (all calls $(awk -v t="$total" -v c="$chunks" 'BEGIN { printf "%.3f", t / c }'))"
        if [ "$with_image" = 1 ]; then
            rm -rf "${out:?}/spanfetch_iso"
            mkdir -p "$out/spanfetch_iso"
            settle
            strace -c -f -o "$st" "$spanfetch" "$iso" "$out/spanfetch_iso/disk" </dev/null >"$work/spanfetch.log"
            reads=$(($(count read) + $(count pread64)))
            writes=$(($(count write) + $(count pwrite64) + $(count io_submit)))
            echo "image file: read+pread64 $reads, write+pwrite64+io_submit $writes, read+write per chunk" \
                "$(awk -v r="$reads" -v w="$writes" -v c="$chunks" 'BEGIN { printf "%.3f", (r + w) / c }')"
        fi
    else
        echo "note: strace could not trace spanfetch; system calls not counted"
    fi
else
    echo "note: strace is missing; system calls not counted"
fi

# The outputs must be right: spanfetch's parts those the image builder expects,
# dd's the same bytes but for part 0's header, cat's the parts joined. cat's
# output goes first, to make room for the expected parts.
for part in "$p0:disk.IMG" "$p1:disk.001" "$p2:disk.002"; do
    cmp -s "${part%%:*}" "$out/cat/${part#*:}" || fail "cat's ${part#*:} differs"
done
rm -rf "${out:?}/cat"
expected=$work/expected
mkdir -p "$expected"
"$mkimage" --expect "$expected" disk "$(IFS=,; echo "${sizes[*]}")" --marker "2:$marker" >/dev/null ||
    fail "mkimage --expect failed"
same_files "spanfetch" "$expected" "$out/spanfetch"
cmp -s -i 108 "$out/dd/disk.IMG" "$expected/disk.IMG" || fail "dd's part 0 differs past its header"
cmp -s "$out/dd/disk.001" "$expected/disk.001" || fail "dd's part 1 differs"
cmp -s "$out/dd/disk.002" "$expected/disk.002" || fail "dd's part 2 differs"
if [ "$with_image" = 1 ]; then
    same_files "spanfetch from the image" "$expected" "$out/spanfetch_iso"
    for part in disk.IMG disk.001 disk.002; do
        cmp -s "$out/dd/$part" "$out/dd_iso/$part" || fail "dd's $part from the image differs"
    done
fi
if [ -n "$limit_memory" ]; then
    for part in disk.IMG disk.001 disk.002; do
        for way in limit limit_direct; do
            cmp -s "$out/dd/$part" "$out/$way/$part" || fail "the disk limit's $part ($way) differs from dd's"
            [ "$with_image" = 1 ] && { cmp -s "$out/dd/$part" "$out/${way/limit/limit_iso}/$part" ||
                fail "the disk limit's $part from the image ($way) differs from dd's"; }
            [ "$with_bin" = 1 ] && { cmp -s "$out/dd/$part" "$out/${way/limit/limit_bin}/$part" ||
                fail "the disk limit's $part from the .bin ($way) differs from dd's"; }
        done
    done
    rm -rf "$limit_memory"
fi
[ "$with_bin" = 1 ] && same_files "spanfetch from the BIN/CUE rip" "$expected" "$out/spanfetch_bin"
[ "$with_zisofs" = 1 ] && same_files "spanfetch from the zisofs image" "$expected" "$out/spanfetch_zisofs"
if [ -n "$memory" ]; then
    same_files "spanfetch from the .iso to memory" "$expected" "$memory/iso_to_memory"
    same_files "spanfetch from the BIN/CUE to memory" "$expected" "$memory/bin_to_memory"
    rm -rf "$memory"
fi
[ "$failures" -eq 0 ] && echo "outputs verified: spanfetch's parts as expected, part 2 cut at $marker, header rewritten"

if [ "$smoke" = 0 ]; then
    echo
    device_log=$work-device.log
    device_bench | tee "$device_log" || fail "the device benchmark failed"
    device_ratio=$(sed -n 's/^device: spanfetch\/dd-direct wall \([0-9.]*\).*syscalls\/chunk \([0-9.n\/a]*\).*/\1, syscalls\/chunk \2/p' "$device_log")
    [ -n "$device_ratio" ] && summary+=", drive/dd $device_ratio"
    rm -f "$device_log"
    echo
    bash "$root/bench/chd.sh" --runs "$runs" --spanfetch "$spanfetch" --mkimage "$mkimage" --ripimage "$ripimage" --dir "$work-chd" | tee "$work-chd.log" || fail "the CHD benchmark failed"
    summary+="$(sed -n 's/^chd: \(.*\)/, \1/p' "$work-chd.log")" && rm -f "$work-chd.log"
    if [ -x "$wine_exe" ]; then
        echo
        wine_bench | tee "$work-wine.log" || fail "the wine benchmark failed"
        wine_ratio=$(sed -n 's/^wine: .*in flight\/one read in flight wall \([0-9.]*\).*/\1/p' "$work-wine.log")
        [ -n "$wine_ratio" ] && summary+=", wine in flight/one read $wine_ratio"
        rm -f "$work-wine.log"
    fi
    echo
    slow_bench | tee "$work-slow.log" || fail "the slow-destination benchmark failed"
    slow=$(sed -n 's/^slow destination: dirty+writeback peak MiB \(.*\)/\1/p' "$work-slow.log")
    [ -n "$slow" ] && summary+=", slow destination dirty+writeback peak MiB $slow"
    rm -f "$work-slow.log"
fi
summary+=", load $load_before - $load_after, others' CPU ${others_cpu}%"

copies_bench | tee "$work-copies.log" || fail "the copies benchmark failed"
summary+=$(sed -n 's/^copies: .* wall \([0-9.]*\) .*/, copies\/.iso \1/p' "$work-copies.log") && rm -f "$work-copies.log"

finish "summary: $summary, spanfetch/dd-direct $ratio_dd, peak RSS $peak_mib MiB, syscalls/chunk $per_chunk"
