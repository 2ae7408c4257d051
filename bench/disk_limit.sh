#!/usr/bin/env bash
# The physical limit of a copy on one disk, for bench/run.sh: the source
# read with direct reads while the same bytes, from a copy in memory, are
# written to the destination folder and flushed, one file per part (dd
# conv=fdatasync), both at once. Nothing is computed on the bytes, and the
# two streams never wait for each other: what is left is what the disk takes
# to read and write them side by side.
#
# The writes go one of two ways, timed apart: through the page cache, each
# file flushed at its end, or (--direct-writes) as direct writes of 8 MiB,
# one at a time, around it. Which is faster depends on the disk: a virtual
# disk may take the page cache's write-back at half the speed of large direct
# writes. The disk's limit is the faster of the two.
#
#   disk_limit.sh prepare MEMDIR PIECE...         copies each piece into MEMDIR (part0, part1, ...)
#   disk_limit.sh run [--direct-writes] MEMDIR OUTDIR PIECE...
#                                                  reads the pieces directly while writing
#                                                  MEMDIR's copies to OUTDIR/disk.IMG, disk.001, ...
# PIECE is FILE:OFFSET:LENGTH in bytes (both multiples of 512, as direct reads
# need them), a part as spanfetch copies it: a part file up to where the copy
# ends, or its extent in an image file.
set -euo pipefail

# Reads and writes of 1 MiB: several chunks, as spanfetch moves them.
block=1048576

action=${1:-}
shift || true
write_flags=(bs=$block)
if [ "$action" = run ] && [ "${1:-}" = --direct-writes ]; then
    # The last write of a part shorter than a block goes through the page
    # cache: dd turns direct I/O off for it.
    write_flags=(bs=$((8 * block)) oflag=direct)
    shift
fi
memdir=${1:-}
case "$action" in
prepare) shift 1 ;;
run) outdir=${2:?}; shift 2 ;;
*) echo "usage: $0 prepare MEMDIR PIECE... | run [--direct-writes] MEMDIR OUTDIR PIECE..." >&2; exit 2 ;;
esac
[ $# -gt 0 ] || { echo "$0: no piece given" >&2; exit 2; }

# read_piece FILE OFFSET LENGTH [dd options]: the piece to standard output.
read_piece() {
    local file=$1 offset=$2 length=$3
    shift 3
    dd if="$file" bs=$block iflag=skip_bytes,count_bytes"${1:+,$1}" skip="$offset" count="$length" status=none
}

if [ "$action" = prepare ]; then
    n=0
    for piece in "$@"; do
        IFS=: read -r file offset length <<<"$piece"
        read_piece "$file" "$offset" "$length" >"$memdir/part$n"
        n=$((n + 1))
    done
    exit 0
fi

mkdir -p "$outdir"
# The reads, one piece after the other, in the background.
(
    for piece in "$@"; do
        IFS=: read -r file offset length <<<"$piece"
        read_piece "$file" "$offset" "$length" direct >/dev/null
    done
) &
reader=$!
n=0
status=0
for piece in "$@"; do
    if [ "$n" = 0 ]; then suffix=IMG; else printf -v suffix '%03d' "$n"; fi
    dd if="$memdir/part$n" of="$outdir/disk.$suffix" "${write_flags[@]}" conv=fdatasync status=none || status=1
    n=$((n + 1))
done
wait "$reader" || status=1
exit $status
