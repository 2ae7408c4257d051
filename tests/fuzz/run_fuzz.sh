#!/usr/bin/env bash
# Builds one libFuzzer target with clang++ (address and undefined-behaviour
# sanitizers), writes its seed corpus of built inputs and fuzzes for a
# bounded time, ending with libFuzzer's statistics.
# usage: run_fuzz.sh [SECONDS] [WORK_DIR] [TARGET]
#   (60 s, build/fuzz/TARGET and the iso9660 target by default; targets: iso9660, udf,
#   rip_descriptor, rip_medium, rescue_map, toc_sheet, chd, chd_codecs, parity, ecm)
# The corpus found so far stays in WORK_DIR/corpus for the next run; a failing
# input is written to WORK_DIR as crash-*, leak-*, timeout-* or oom-*.
set -u
seconds=${1:-60}
# An input that holds the reader longer than this is a finding (a hang).
timeout=${FUZZ_TIMEOUT:-10}
target=${3:-iso9660}
seed_kind=  # an argument the seed writer takes before the directory
root=$(cd "$(dirname "$0")/../.." && pwd)
work=${2:-$root/build/fuzz/$target}

skip() { echo "SKIPPED: $*"; exit 77; }

# Each target: the fuzzed code (and its flags), the seed writer's sources, and the largest input.
target_flags=()
target_libs=()
seed_libs=()
case "$target" in
  iso9660)
    target_sources=("$root/tests/fuzz/iso9660_fuzz.cpp" "$root"/source/volume/iso9660/*.cpp "$root/source/zisofs_reader.cpp")
    target_libs=(-lz)
    seed_sources=("$root/tests/fuzz/iso_seeds.cpp" "$root/tests/source/iso/iso_builder.cpp")
    seed_libs=(-lz)
    # Seeds take 40 to 110 KiB (the system area alone 32 KiB).
    max_len=131072
    ;;
  udf)
    target_sources=("$root/tests/fuzz/udf_fuzz.cpp" "$root"/source/volume/udf/*.cpp)
    # Descriptors pass whatever their checksums (bounds are checked all the same).
    target_flags=(-DFUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
    seed_sources=("$root/tests/fuzz/udf_seeds.cpp" "$root/tests/source/udf/udf_builder.cpp")
    # Seeds take 20 to 90 KiB in the target's compact form (descriptor sectors only).
    max_len=131072
    ;;
  rip_descriptor)
    target_sources=("$root/tests/fuzz/rip_descriptor_fuzz.cpp" "$root"/source/medium/sheets/{descriptor,cue_sheet,ccd_descriptor,mds_descriptor,nrg_descriptor}.cpp "$root"/source/medium/tracks/track_table.cpp "$root"/source/medium/sector/*.cpp)
    seed_sources=("$root/tests/fuzz/rip_seeds.cpp" "$root/tests/rips/rip_writer.cpp" "$root/tests/source/iso/iso_builder.cpp")
    seed_kind=descriptor
    max_len=65536
    ;;
  toc_sheet)
    target_sources=("$root/tests/fuzz/toc_sheet_fuzz.cpp" "$root"/source/medium/sheets/{descriptor,toc_sheet}.cpp "$root"/source/medium/tracks/track_table.cpp "$root"/source/medium/sector/*.cpp)
    seed_sources=("$root/tests/fuzz/rip_seeds.cpp" "$root/tests/rips/rip_writer.cpp" "$root/tests/source/iso/iso_builder.cpp")
    seed_kind=toc
    max_len=65536
    ;;
  rip_medium)
    target_sources=("$root/tests/fuzz/rip_medium_fuzz.cpp" "$root"/source/medium/*.cpp "$root"/source/medium/*/*.cpp "$root/tests/fake/fake_disc_file.cpp")
    # The CHD codecs' libraries (source/medium/chd).
    target_libs=(-lz -llzma -lFLAC -lzstd)
    seed_sources=("$root/tests/fuzz/rip_seeds.cpp" "$root/tests/rips/rip_writer.cpp" "$root/tests/source/iso/iso_builder.cpp")
    seed_kind=medium
    # Seeds are rips of a 20-sector volume: up to 3 tracks of 2352-byte sectors.
    max_len=262144
    ;;
  chd)
    target_sources=("$root/tests/fuzz/chd_fuzz.cpp" "$root"/source/medium/*.cpp "$root"/source/medium/*/*.cpp "$root/tests/fake/fake_disc_file.cpp")
    target_libs=(-lz -llzma -lFLAC -lzstd)
    seed_sources=("$root/tests/fuzz/chd_seeds.cpp" "$root/tests/rips/chd_builder.cpp" "$root/tests/rips/rip_writer.cpp")
    seed_libs=(-lz)
    # Seeds are CHDs of a 20-sector volume: up to 60 KiB.
    max_len=131072
    ;;
  chd_codecs)
    target_sources=("$root/tests/fuzz/chd_codecs_fuzz.cpp" "$root/source/medium/chd/chd_codecs.cpp")
    target_libs=(-lz -llzma -lFLAC -lzstd)
    seed_sources=("$root/tests/fuzz/chd_codec_seeds.cpp" "$root/tests/chd/codec_encoders.cpp")
    seed_libs=(-lz -llzma -lFLAC -lzstd)
    # Seeds are single hunks: at most a few tens of KiB.
    max_len=131072
    ;;
  parity)
    target_sources=("$root/tests/fuzz/parity_fuzz.cpp" "$root"/source/medium/sector/{parity,edc,edc_fold}.cpp)
    seed_sources=("$root/tests/fuzz/rip_seeds.cpp" "$root/tests/rips/rip_writer.cpp" "$root/tests/source/iso/iso_builder.cpp")
    seed_kind=parity
    # A flag byte, then a raw sector or a damage list and user data.
    max_len=4096
    ;;
  ecm)
    target_sources=("$root/tests/fuzz/ecm_fuzz.cpp" "$root"/source/medium/*.cpp "$root"/source/medium/*/*.cpp "$root/tests/fake/fake_disc_file.cpp")
    target_libs=(-lz -llzma -lFLAC -lzstd)
    seed_sources=("$root/tests/fuzz/rip_seeds.cpp" "$root/tests/rips/rip_writer.cpp" "$root/tests/source/iso/iso_builder.cpp")
    seed_kind=ecm
    # ECM files of rips of a 20-sector volume.
    max_len=262144
    ;;
  rescue_map)
    target_sources=("$root/tests/fuzz/rescue_map_fuzz.cpp" "$root"/source/medium/rescue/rescue_map.cpp "$root"/source/medium/sheets/descriptor.cpp)
    seed_sources=("$root/tests/fuzz/rescue_seeds.cpp")
    max_len=65536
    ;;
  *) echo "run_fuzz.sh: no fuzz target '$target'"; exit 2 ;;
esac

command -v clang++ >/dev/null || skip "clang++ is not installed"
mkdir -p "$work/corpus"
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$work/probe.cpp"
clang++ -fsanitize=fuzzer "$work/probe.cpp" -o "$work/probe" 2>/dev/null ||
  skip "clang++ cannot link libFuzzer (its runtime, libclang-rt-dev, is missing)"

flags=(-std=c++17 -g -O1 -Wall -Wextra -Werror -I"$root")
clang++ "${flags[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  "${target_flags[@]}" "${target_sources[@]}" "${target_libs[@]}" -o "$work/fuzz" || exit 1
clang++ "${flags[@]}" "${seed_sources[@]}" "${seed_libs[@]}" -o "$work/seeds_writer" || exit 1
rm -rf "$work/seeds"
mkdir -p "$work/seeds"
"$work/seeds_writer" ${seed_kind:+"$seed_kind"} "$work/seeds" || exit 1

"$work/fuzz" "$work/corpus" "$work/seeds" -max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout" \
  -print_final_stats=1 -artifact_prefix="$work/" >"$work/fuzz.log" 2>&1
rc=$?
if [ "$rc" != 0 ]; then
  tail -n 60 "$work/fuzz.log"
  echo "FAIL: the $target fuzzer stopped with status $rc (see $work/fuzz.log and the artifact there)"
  exit 1
fi
grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$work/fuzz.log"
grep '^stat::' "$work/fuzz.log"
echo "PASS: ${seconds} s of fuzzing $target found nothing"
