#!/usr/bin/env bash
# Streams for the CHD decompressors' tests made by tools independent of the
# decoders: python3's zlib (raw deflate), the LZMA SDK's lzma_alone (raw
# LZMA1 without end marker, as chdman's encoder, the SDK's, writes it: its
# 13-byte .lzma header cut off), the zstd program, and the flac program
# (raw 16-bit stereo in, its stream header parsed and cut off). Each stream
# beside the plain bytes it holds, listed in DIR/manifest.txt:
#   CODEC STREAM PLAIN BLOCK_SIZE ORDER STRICT
# A tool that is missing is named there on a '#' line, and its streams are left out.
# usage: make_codec_streams.sh DIR
set -euo pipefail
dir=${1:?usage: make_codec_streams.sh DIR}
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
command -v python3 >/dev/null || { echo "python3 is needed to write the samples" >&2; exit 1; }

# Plain samples: disc-like bytes of CD hunk sizes and others, and audio.
python3 - <<'EOF'
import math, random
rng = random.Random(32)
words = b"disc sector hunk track frame the of a copy image part read and data map audio".split()
def text(n):
    out = bytearray()
    while len(out) < n:
        out += b"line %d: " % len(out) + b" ".join(rng.choice(words) for _ in range(9)) + b"\n"
    return bytes(out[:n])
def noise(n):
    return bytes(rng.getrandbits(8) for _ in range(n))
def mixed(n):
    out = bytearray()
    while len(out) < n:
        out += text(3000) + bytes(1500) + noise(1000)
    return bytes(out[:n])
def sectors(frames):
    out = bytearray()
    for f in range(frames):
        s = bytearray(2352)
        s[1:11] = b"\xff" * 10
        s[12:16] = bytes([f // 4500, f // 75 % 60, f % 75, 1])
        s[16:2064] = bytes(2048) if f % 3 == 2 else text(2048)
        s[2064:] = noise(288)
        out += s
    return bytes(out)
def audio(pairs, order):
    out = bytearray()
    for i in range(pairs):
        t = i / 44100
        n = rng.randint(-100, 100)
        for v in (int(12000 * math.sin(2 * math.pi * 440 * t)) + n, int(9000 * math.sin(2 * math.pi * 659.25 * t + 1)) - n):
            out += (v & 0xFFFF).to_bytes(2, order)
    return bytes(out)
samples = {
    "subcode": mixed(8 * 96),
    "sectors": sectors(8),
    "text": text(19584),
    "zeros": bytes(19584),
    "noise": noise(19584),
    "mixed64k": mixed(65536),
}
for name, data in samples.items():
    open(name + ".plain", "wb").write(data)
open("audio_be.plain", "wb").write(audio(8 * 588, "big"))
open("audio_le.plain", "wb").write(audio(8 * 588, "little"))
open("audio4k_be.plain", "wb").write(audio(1024, "big"))
EOF
data_samples=(subcode sectors text zeros noise mixed64k)
manifest=manifest.txt
: >"$manifest"

# Raw deflate by python3's zlib (windowBits -15), levels 1 and 9.
for name in "${data_samples[@]}"; do
  for level in 1 9; do
    python3 -c '
import sys, zlib
c = zlib.compressobj(int(sys.argv[3]), zlib.DEFLATED, -15)
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(c.compress(data) + c.flush())' "$name.plain" "$name.l$level.deflate" "$level"
    echo "deflate $name.l$level.deflate $name.plain 0 - 0" >>"$manifest"
  done
done

# Raw LZMA1 by the LZMA SDK: lc 3, lp 0, pb 2, no end marker; the .lzma
# header (5 property bytes, 8 size bytes) says so and is cut off.
if command -v lzma_alone >/dev/null; then
  for name in "${data_samples[@]}"; do
    for mode in 0 1; do
      lzma_alone e "$name.plain" "$name.a$mode.lzma-alone" -a$mode -d16 -lc3 -lp0 -pb2 >"$name.log" 2>&1 ||
        { cat "$name.log" >&2; exit 1; }
      rm "$name.log"
      python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
size = int.from_bytes(data[5:13], "little")
assert data[0] == 93 and size == int(sys.argv[3]), "not lc3 lp0 pb2 of the known size"
open(sys.argv[2], "wb").write(data[13:])' "$name.a$mode.lzma-alone" "$name.a$mode.lzma" "$(stat -c %s "$name.plain")"
      rm "$name.a$mode.lzma-alone"
      echo "lzma $name.a$mode.lzma $name.plain 0 - 0" >>"$manifest"
    done
  done
else
  echo "# lzma_alone (Debian's lzma-alone, the LZMA SDK) is not installed: no LZMA streams of it" >>"$manifest"
fi

# zstd frames by the zstd program, with and without the content checksum.
if command -v zstd >/dev/null; then
  for name in "${data_samples[@]}"; do
    zstd -q -19 --no-check -c "$name.plain" >"$name.zst"
    zstd -q -3 --check -c "$name.plain" >"$name.check.zst"
    echo "zstd $name.zst $name.plain 0 - 0" >>"$manifest"
    echo "zstd $name.check.zst $name.plain 0 - 1" >>"$manifest"
  done
else
  echo "# zstd is not installed: no zstd streams of it" >>"$manifest"
fi

# FLAC frames by the flac program from raw 16-bit stereo, big- and
# little-endian, its metadata blocks parsed and cut off.
if command -v flac >/dev/null; then
  flac_frames() {  # PLAIN ORDER BLOCK_SIZE OUT
    local endian=big
    [ "$2" = le ] && endian=little
    flac --silent --force --force-raw-format --endian=$endian --sign=signed --channels=2 --bps=16 \
      --sample-rate=44100 --blocksize="$3" --no-padding --no-seektable -8 -o "$4.flac" "$1"
    python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
assert data[:4] == b"fLaC", "not a FLAC stream"
at = 4
while True:
    head = data[at]
    at += 4 + int.from_bytes(data[at + 1:at + 4], "big")
    if head & 0x80:
        break
assert data[at] == 0xFF and data[at + 1] & 0xFE == 0xF8, "no frame after the metadata"
open(sys.argv[2], "wb").write(data[at:])' "$4.flac" "$4"
    rm "$4.flac"
    echo "flac $4 $1 $3 $2 1" >>"$manifest"
  }
  flac_frames audio_be.plain be 2352 audio_be.bs2352.flacframes
  flac_frames audio_le.plain le 2352 audio_le.bs2352.flacframes
  flac_frames audio4k_be.plain be 1024 audio4k_be.bs1024.flacframes
  flac_frames sectors.plain be 2352 sectors.bs2352.flacframes
  flac_frames zeros.plain be 2448 zeros.bs2448.flacframes
else
  echo "# flac is not installed: no FLAC streams of it" >>"$manifest"
fi
echo "made $(grep -vc '^#' "$manifest") streams in $dir"
