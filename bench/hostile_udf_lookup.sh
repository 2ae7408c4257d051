#!/usr/bin/env bash
# Benchmark: how long one UDF lookup takes on images made to cost a reader
# work out of proportion to their size (tests/source/udf/udf_hostile.cpp):
# a sparse image of 1 GiB whose 234 allocation descriptors all name one
# extent of a virtual partition mapped by 2 MB of VAT, and 16 MiB images
# with 2 million descriptors in 8000 continuation blocks, such a chain that
# loops, and a 16 MB directory. Each should end well under a second; the
# structure sectors are read once each (twice for a file found, as the tool
# looks it up to check it exists and again to open it), one direct read per
# sector, so a busy disk shows in the time.
#
#   bash bench/hostile_udf_lookup.sh [--build DIR] [--dir WORKDIR] [--runs N]
#     DIR: the build holding tests/udf_cat and tests/udf_hostile (default build/default)
#
# Prints per image the lookup's outcome, its median wall time over N runs
# (default 3) and, where strace is installed, the sectors it read.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/default
work=
runs=3
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=$2; shift ;;
    --dir) work=$2; shift ;;
    --runs) runs=$2; shift ;;
    *) echo "usage: $0 [--build DIR] [--dir WORKDIR] [--runs N]" >&2; exit 2 ;;
    esac
    shift
done
work=${work:-$build/bench-hostile-udf}
udf_cat=$build/tests/udf_cat
hostile=$build/tests/udf_hostile
for tool in "$udf_cat" "$hostile"; do
    [ -x "$tool" ] || { echo "no $tool: build the udf_cat and udf_hostile targets first" >&2; exit 2; }
done
mkdir -p "$work"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-18s %10s %-9s %10s %8s\n' image bytes outcome "median s" reads
slowest=0
for kind in vat-huge-extent chain-long chain-loop directory-long; do
    image=$work/$kind.udf
    [ -f "$image" ] || "$hostile" "$kind" "$image"
    times=()
    status=0
    for _ in $(seq "$runs"); do
        start=$(date +%s.%N)
        status=0
        "$udf_cat" --udf-only --pieces "$image" "" KORVADIS.IMG >/dev/null 2>&1 || status=$?
        end=$(date +%s.%N)
        times+=("$(echo "$end - $start" | bc)")
    done
    case $status in 0) outcome=found ;; 1) outcome=absent ;; 3) outcome=damaged ;; *) outcome="status $status" ;; esac
    time=$(printf '%s\n' "${times[@]}" | median)
    reads=-
    if command -v strace >/dev/null; then
        reads=$(strace -f -c -e trace=pread64 "$udf_cat" --udf-only --pieces "$image" "" KORVADIS.IMG 2>&1 >/dev/null |
                awk '$NF == "pread64" { print $4 }' || true)
    fi
    printf '%-18s %10s %-9s %10.3f %8s\n' "$kind" "$(stat -c %s "$image")" "$outcome" "$time" "${reads:--}"
    slowest=$(echo "if ($time > $slowest) $time else $slowest" | bc)
done
echo "slowest lookup: $slowest s"
