#!/usr/bin/env bash
# Checks the rip reader against converters that others wrote: bchunk (BIN/CUE)
# and iat (any raw layout it can detect, MDF and NRG included) turn a rip into
# an .iso, and the volume our reader finds in the same rip (rip_volume) must
# be that .iso byte for byte. Rips are written by ripimage from volumes
# xorriso made. Where an oracle is known to get a layout wrong, its row says
# so and why, and the check is that it still does (so a fixed oracle shows).
# Then a differential run over the rip fuzz seeds and mutations of them:
# wherever our reader gives a volume whole, iat's .iso must agree with it.
# usage: oracle_test.sh RIPIMAGE RIP_VOLUME RIP_SEEDS WORK_DIR [MUTATIONS]
#   MUTATIONS: inputs made of each seed (3 in the suite; more for a longer run)
set -u
ripimage=$1 rip_volume=$2 rip_seeds=$3 work=$4 mutations=${5:-3}
source "$(dirname "$0")/../lib.sh"

command -v xorriso >/dev/null || skip "xorriso is not installed"
command -v bchunk >/dev/null || skip "bchunk is not installed"
command -v iat >/dev/null || skip "iat is not installed"

rm -rf "$work"
mkdir -p "$work/src"
head -c 300001 /dev/urandom >"$work/src/KORVADIS.IMG"
head -c 70000 /dev/urandom >"$work/src/KORVADIS.001"
# A volume at address 0, and one made for a data track after 300 sectors of
# audio and a 150-sector pregap (its addresses count from INDEX 01, 450).
xorriso -as mkisofs -quiet -J -R -o "$work/plain.iso" "$work/src" 2>/dev/null || fail "xorriso: plain.iso"
xorriso -as mkisofs -quiet -J -R -C 0,450 -o "$work/mixed.iso" "$work/src" 2>/dev/null || fail "xorriso: mixed.iso"
audio_first=(--audio-first 300 --pregap 150)

# The oracles: ORACLE RIP_DIR NAME OPENED OUT writes the oracle's .iso of the rip to OUT.
oracle_bchunk()
{
    local dir=$1 name=$2 out=$4 track
    (cd "$dir" && bchunk "$name.bin" "$name.cue" "bchunk-$name" >/dev/null 2>&1) || return 1
    # The data track's .iso: the last one bchunk writes (audio goes to .cdr).
    track=$(ls "$dir/bchunk-$name"*.iso 2>/dev/null | tail -n 1)
    [ -n "$track" ] && mv "$track" "$out"
}
oracle_iat()
{
    local dir=$1 data=$3 out=$4
    iat "$dir/$data" "$out" >/dev/null 2>&1 && [ -s "$out" ]
}

# Rows: NAME | ISO | RIPIMAGE FORMAT | OPTIONS | FILE OPENED (ours) | ORACLE:FILE IT READS ...
# An oracle written ORACLE! is known to be wrong there: the reason follows the row.
rows=(
    "cue MODE1/2352|plain|cue-2352||d.cue|bchunk:d.bin iat:d.bin"
    "cue MODE2/2352|plain|cue-m2-2352||d.cue|bchunk:d.bin iat:d.bin"
    "cue MODE1/2048|plain|cue-2048||d.cue|iat:d.bin bchunk!:d.bin"
    "cue MODE2/2336|plain|cue-2336||d.cue|iat:d.bin bchunk!:d.bin"
    "headerless 2448|plain|raw-2448||d.img|iat:d.img"
    "mds 2352|plain|mds-2352||d.mds|iat:d.mdf"
    "mds 2448|plain|mds-2448||d.mds|iat:d.mdf"
    "nrg DAOX 2048|plain|nrg-2048||d.nrg|iat:d.nrg"
    "nrg DAOX 2352|plain|nrg-2352||d.nrg|iat:d.nrg"
    "nrg DAOI, NERO footer|plain|nrg-old||d.nrg|iat:d.nrg"
    "nrg ETN2 (track at once)|plain|nrg-tao||d.nrg|iat:d.nrg"
    "ccd|plain|ccd||d.ccd|iat:d.img"
    "cue, audio first, INDEX 00 stored|mixed|cue-2352|audio_first|d.cue|bchunk:d.bin iat:d.bin"
    "ccd, audio first, INDEX 0 stored|mixed|ccd|audio_first|d.ccd|iat:d.img"
    "nrg DAOX 2352, audio first, pregap stored|mixed|nrg-2352|audio_first|d.nrg|iat:d.nrg"
    "nrg ETN2, audio first|mixed|nrg-tao|audio_first|d.nrg|iat:d.nrg"
    "mds 2352, audio first|mixed|mds-2352|audio_first|d.mds|iat:d.mdf"
)
declare -A known_wrong=(
    ["cue MODE1/2048|bchunk"]="bchunk has no MODE1/2048 track mode: it writes the track as .ugh, no .iso"
    ["cue MODE2/2336|bchunk"]="bchunk reads MODE2/2336 sectors at a 2352-byte stride: every sector after the first is shifted"
)

n=0
for row in "${rows[@]}"; do
    IFS='|' read -r name iso format options opened oracles <<<"$row"
    dir="$work/rip$((n += 1))"
    mkdir -p "$dir"
    extra=()
    [ "$options" = audio_first ] && extra=("${audio_first[@]}")
    # A headerless rip is the file NAME itself; the others' files are NAME.ext.
    written=d
    [ "${format#raw-}" != "$format" ] && written=$opened
    "$ripimage" "$format" "$work/$iso.iso" "$dir" "$written" "${extra[@]}" >/dev/null 2>&1 ||
        { fail "$name: ripimage $format"; continue; }
    ours="$dir/ours.iso"
    "$rip_volume" "$dir/$opened" "$ours"
    status=$?
    [ "$status" -eq 0 ] || { fail "$name: our reader gives no whole volume (status $status)"; continue; }
    cmp -s "$ours" "$work/$iso.iso" || fail "$name: our volume is not the .iso the rip was made from"
    for oracle in $oracles; do
        tool=${oracle%%:*} data=${oracle#*:}
        theirs="$dir/${tool%!}.iso"
        if [ "${tool: -1}" = "!" ]; then
            tool=${tool%!}
            reason=${known_wrong["$name|$tool"]:-}
            [ -n "$reason" ] || { fail "$name: $tool marked wrong without a reason"; continue; }
            if "oracle_$tool" "$dir" d "$data" "$theirs" && cmp -s "$ours" "$theirs"; then
                fail "$name: $tool now agrees; its row says: $reason"
            else
                echo "known: $name: $tool differs: $reason"
            fi
            continue
        fi
        "oracle_$tool" "$dir" d "$data" "$theirs" || { fail "$name: $tool wrote no .iso"; continue; }
        cmp -s "$ours" "$theirs" || fail "$name: ours and $tool's .iso differ"
    done
done

# The differential run: the rip fuzz seeds (single-file rips in every layout)
# and mutations of them (bytes changed at places chosen by a fixed seed).
# Where our reader gives a volume whole and iat writes one, both hold the
# same volume, unless the file holds two: iat converts the first volume it
# finds, a rip's first session, where a drive (and we) read the last; or
# unless a mutation lies within a sector's parity, which iat ignores: ours is
# then the volume of the seed unchanged.
seeds="$work/seeds"
mkdir -p "$seeds"
"$rip_seeds" medium "$seeds" || fail "rip_seeds"
compared=0 inputs=0 mended=0
RANDOM=23
for seed in "$seeds"/*; do
    case "$seed" in *.cue|*.ccd|*.mds) continue ;; esac
    for ((mutation = 0; mutation < mutations; mutation++)); do
        input="$work/input"
        cp "$seed" "$input"
        size=$(stat -c %s "$input")
        # Mutation m changes (m mod 8)*4 bytes, some of them in the first sectors.
        for ((i = 0; i < mutation % 8 * 4; i++)); do
            offset=$(( (RANDOM * 32768 + RANDOM) % (i % 2 ? size : (size < 40000 ? size : 40000)) ))
            printf "\\x$(printf %02x $((RANDOM % 256)))" |
                dd of="$input" bs=1 seek="$offset" conv=notrunc status=none
        done
        inputs=$((inputs + 1))
        rm -f "$work/ours.iso" "$work/iat.iso"
        "$rip_volume" "$input" "$work/ours.iso" || continue
        iat "$input" "$work/iat.iso" >/dev/null 2>&1 && [ -s "$work/iat.iso" ] || continue
        volumes=$(grep -a -o $'\x01CD001\x01' "$input" | wc -l)
        ours_size=$(stat -c %s "$work/ours.iso")
        # iat's .iso runs to the file's end: ours is its start.
        if cmp -s -n "$ours_size" "$work/ours.iso" "$work/iat.iso"; then
            compared=$((compared + 1))
        elif "$rip_volume" "$seed" "$work/unchanged.iso" && cmp -s "$work/ours.iso" "$work/unchanged.iso"; then
            # iat copies sectors as they lie; a drive, and we, mend them by their parity.
            mended=$((mended + 1))
        elif [ "$volumes" -gt 1 ]; then
            echo "known: $(basename "$seed") (mutation $mutation): iat converts the first of $volumes volumes"
        else
            fail "$(basename "$seed") (mutation $mutation): ours and iat's .iso differ"
            cp "$input" "$work/differs-$(basename "$seed")-$mutation"
        fi
    done
done
[ "$compared" -ge 12 ] || fail "only $compared of $inputs differential inputs were compared"
finish "PASS: ${#rows[@]} rips against bchunk and iat; $compared of $inputs fuzz inputs agree with iat, $mended more where iat keeps what the parity mends"
