#!/usr/bin/env bash
# The physical limit of a copy on one disk, for bench/run.sh: the source
# read with direct reads while the same bytes, from a copy in memory, are
# written to the destination folder and flushed, one file per part (dd
# conv=fdatasync), both at once. Nothing is computed on the bytes, and the
# two streams never wait for each other: what is left is what the disk takes
# to read and write them side by side.
#
#   disk_limit.sh prepare MEMDIR PIECE...         copies each piece into MEMDIR (part0, part1, ...)
#   disk_limit.sh run MEMDIR OUTDIR PIECE...       reads the pieces directly while writing
#                                                  MEMDIR's copies to OUTDIR/disk.IMG, disk.001, ...
# PIECE is FILE:OFFSET:LENGTH in bytes (both multiples of 512, as direct reads
# need them), a part as spanfetch copies it: a part file up to where the copy
# ends, or its extent in an image file.
set -euo pipefail

# Reads and writes of 1 MiB: several chunks, as spanfetch moves them.
block=1048576

action=${1:-}
memdir=${2:-}
case "$action" in
prepare) shift 2 ;;
run) outdir=${3:?}; shift 3 ;;
*) echo "usage: $0 prepare MEMDIR PIECE... | run MEMDIR OUTDIR PIECE..." >&2; exit 2 ;;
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
    dd if="$memdir/part$n" of="$outdir/disk.$suffix" bs=$block conv=fdatasync status=none || status=1
    n=$((n + 1))
done
wait "$reader" || status=1
exit $status
