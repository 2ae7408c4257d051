#!/usr/bin/env bash
# Builds every configuration and runs every test: the program alone as g++
# builds it for a package, the default build, the sanitizer build, the
# ThreadSanitizer build (the tests that run threads), a packager's hardened
# clang Release build, and the Windows build under wine where its tools exist.
set -euo pipefail
cd "$(dirname "$0")/.."

flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }

# The program alone as g++ builds it for a package: Release with the flags a
# Debian package build passes, warnings as errors. g++'s optimiser sees
# further at -O3 than the test builds' -O2 and -O0, and warns where they do not.
echo "== g++ Release build of the program"
cmake --preset gcc-release -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build --preset gcc-release -j "$(nproc)"

# The fuzz runs build their own clang targets, whatever the preset: the
# default build runs them, the other builds leave them out. The packager's
# build leaves out the comparisons with other tools and the large and
# benchmark runs too: the default and sanitizer builds run those.
once='fuzz_smoke'
packager_skips='fuzz_smoke|udf\.tools|udf\.differential|oracles|large_part|bench_smoke'

echo "== default build"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
ctest --preset default -j "$(nproc)"

echo "== sanitize build"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$(nproc)"
ctest --preset sanitize -j "$(nproc)" -E "$once"

# The reader thread that queues a part's reads ahead of the copy, under
# ThreadSanitizer: the tests that run it (the copy engine, its queue and the
# recovery over the fake platform, the source layer it reads through, and the
# programs converting from image files, folders and rips end to end).
echo "== tsan build"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$(nproc)"
ctest --preset tsan -j "$(nproc)" \
  -R 'QueuedReads|CopyEngine|ReadRecovery|ImageSource|DriveSource|Conversion|DiscImage|RipConversion|rips\.Rips|UdfImages|Progress|read_faults|destination_flushes'

# A packager's build: clang++ Release with the flags a Debian package build
# passes (hardening=+all: fortify, stack protector, format checks, relro, now),
# warnings as errors.
echo "== hardened build"
cmake --preset hardened \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build --preset hardened -j "$(nproc)"
ctest --preset hardened -j "$(nproc)" -E "$packager_skips"

if [ -f cmake/mingw-w64-x86_64.cmake ]; then
  echo "== windows build"
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$(nproc)"
  ctest --preset windows
fi
