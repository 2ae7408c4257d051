#!/usr/bin/env bash
# Benchmark: how long one lookup takes on hostile ISO9660 images, each of
# which should end in well under a second: a root whose Rock Ridge records'
# continuation areas lead back to themselves (16 MiB of image; the same
# structures at the head of a sparse 1.5 GiB image), and mutations of the
# fuzz seeds. Prints each lookup's wall time and the longest.
#   bash bench/hostile_lookup.sh [--build DIR]   (default build/default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/default
[ "${1:-}" = --build ] && build=$2
tests=$build/tests
if [ ! -x "$tests/iso_cat" ] || [ ! -x "$tests/iso_make" ] || [ ! -x "$tests/iso_seeds" ]; then
    (cd "$root" && cmake --preset default >/dev/null && cmake --build --preset default -j2 --target iso_cat iso_make iso_seeds >/dev/null)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

longest=0
lookup() {  # lookup LABEL IMAGE NAME
    local start end ms rc=0
    start=$(date +%s%N)
    "$tests/iso_cat" --extents "$2" "$3" >/dev/null 2>&1 || rc=$?
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    ((ms > longest)) && longest=$ms
    printf '%-40s %6d ms (exit %d)\n' "$1" "$ms" "$rc"
}

# About 7000 records fill 16 MiB with their directory and continuation sectors.
"$tests/iso_make" hostile "$work/ce16.iso" 7000 $((16 * 1024 * 1024))
lookup "self-pointing CE, 16 MiB" "$work/ce16.iso" "file 6999"
"$tests/iso_make" hostile "$work/ce_sparse.iso" 2000 $((1536 * 1024 * 1024))
lookup "self-pointing CE, sparse 1.5 GiB" "$work/ce_sparse.iso" "file 1999"

"$tests/iso_seeds" "$work/seeds" 2>/dev/null || { mkdir -p "$work/seeds" && "$tests/iso_seeds" "$work/seeds"; }
for seed in folders zisofs; do
    mkdir -p "$work/m_$seed"
    "$tests/iso_make" mutate "$work/seeds/$seed.iso" "$work/m_$seed" 200 5
    for image in "$work/m_$seed"/*.iso; do
        for path in "BACKUP/KORVADIS.001" "Rock Ridge Only Folder/KORVADIS.IMG" KORVADIS.IMG; do
            lookup "$seed $(basename "$image") $path" "$image" "$path" >/dev/null
        done
    done
    echo "mutations of $seed: 200 images, 3 lookups each"
done
echo "longest lookup: $longest ms"
