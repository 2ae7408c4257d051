#!/usr/bin/env bash
# The CHD codecs' libraries for the Windows build: liblzma, libFLAC and libzstd
# built as static libraries for x86_64-w64-mingw32 from Debian's own source
# packages, of exactly the versions the Linux build's -dev packages have
# (liblzma-dev, libflac-dev, libzstd-dev; zlib is packaged for mingw-w64).
#
# The result, headers, static .a files and each source package's copyright
# file (share/doc/<source>/copyright), goes to a cache folder outside the
# checkout, one folder per set of source versions:
#   ${SPANFETCH_WINLIBS:-/var/cache/spanfetch-winlibs}/<versions>/{include,lib}
# and is reused as long as those versions (and this recipe) are unchanged.
# The Windows build (cmake/codec_libraries.cmake) asks this script for the
# folder with --prefix; -DSPANFETCH_WINLIBS_PREFIX=DIR overrides it.
#
# usage: tools/windows-libs.sh            build unless the cache holds it; prints the folder
#        tools/windows-libs.sh --prefix   prints the folder the installed versions call for,
#                                         builds nothing (exit 1 when it is not built yet)
#
# The sources come from the archive the machine's apt sources already name: a
# deb-src entry for each of their deb entries is written to
# /etc/apt/sources.list.d/spanfetch-deb-src.* (root is needed then, and for
# apt-get update; a cache hit needs neither).
set -euo pipefail

host=x86_64-w64-mingw32
cc=$host-gcc-posix
# Raise when the build below changes what it makes: the cache key carries it.
recipe=2
cache=${SPANFETCH_WINLIBS:-/var/cache/spanfetch-winlibs}
jobs=$(nproc 2>/dev/null || echo 2)

say() { echo "windows-libs: $*" >&2; }
die() { say "$*"; exit 1; }

mode=build
case "${1:-}" in
  --prefix) mode=prefix ;;
  "") ;;
  *) die "usage: $0 [--prefix]" ;;
esac

# The source package and version behind each -dev package the Linux build uses.
wanted=()
for dev in liblzma-dev libflac-dev libzstd-dev; do
  line=$(dpkg-query -W -f='${Status}|${source:Package}|${source:Version}' "$dev" 2>/dev/null) ||
    die "$dev is not installed: the Windows libraries are built at its version (apt-get install $dev)"
  [[ $line == "install ok installed|"* ]] || die "$dev is not installed: the Windows libraries are built at its version"
  IFS='|' read -r _ src ver <<<"$line"
  wanted+=("$src=$ver")
done
key=$(printf '%s_' "${wanted[@]//=/-}")r$recipe
key=${key//:/%}  # an epoch's colon is no good in a path list
prefix=$cache/$key

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
[ "$mode" = prefix ] && die "not built yet: $prefix (run tools/windows-libs.sh)"

for tool in "$cc" "$host-ar" "$host-ranlib" make apt-get apt-cache dpkg-source flock; do
  command -v "$tool" >/dev/null || die "$tool is missing (the mingw-w64 compiler, make, apt and dpkg-dev are needed)"
done

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9  # one build at a time; a second run waits and then finds the first one's result
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
started=$SECONDS
work=$(mktemp -d "$cache/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT

# deb-src entries for the archive the machine's deb entries name, in the same
# form (a .sources stanza or a one-line entry), so that apt-get source finds
# the packages there. Rewritten only when they change.
deb_src_entries() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && [[ $f != */spanfetch-deb-src.list ]] || continue
    sed -n -E 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f"
  done >"$work/deb-src.list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [[ $f != */spanfetch-deb-src.sources ]] || continue
    # Each stanza whose Types include deb, once more with Types: deb-src (an
    # Enabled: no stanza stays off).
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         {
           n = split($0, lines, "\n"); out = ""; deb = 0
           for (i = 1; i <= n; i++) {
             line = lines[i]
             if (line ~ /^[[:space:]]*#/) continue
             if (line ~ /^Types:/) {
               if (line ~ /[[:space:]]deb([[:space:]]|$)/) deb = 1
               line = "Types: deb-src"
             }
             out = out line "\n"
           }
           if (deb) printf "%s\n", out
         }' "$f"
  done >"$work/deb-src.sources"
}
entries_changed=0
install_entries() {
  local form dest
  for form in list sources; do
    dest=/etc/apt/sources.list.d/spanfetch-deb-src.$form
    if [ -s "$work/deb-src.$form" ]; then
      cmp -s "$work/deb-src.$form" "$dest" 2>/dev/null && continue
      [ -w /etc/apt/sources.list.d ] || die "root is needed to add the deb-src entries ($dest)"
      { echo "# Written by spanfetch's tools/windows-libs.sh: the sources of the packages the machine's"
        echo "# own entries name, for building the Windows build's libraries from them."
        cat "$work/deb-src.$form"; } >"$dest.new"
      cmp -s "$dest.new" "$dest" 2>/dev/null && { rm -f "$dest.new"; continue; }
      mv "$dest.new" "$dest"
      entries_changed=1
    elif [ -f "$dest" ]; then
      rm -f "$dest"
      entries_changed=1
    fi
  done
}
deb_src_entries
[ -s "$work/deb-src.list" ] || [ -s "$work/deb-src.sources" ] ||
  die "the machine's apt sources name no deb entries to take the deb-src entries from"
updated=0
update_lists() {
  [ "$updated" = 1 ] && return 0
  [ "$(id -u)" = 0 ] || die "root is needed for apt-get update"
  say "apt-get update (source lists)"
  apt-get update -qq >"$work/update.log" 2>&1 || { cat "$work/update.log" >&2; die "apt-get update failed"; }
  updated=1
}
install_entries
if [ "$entries_changed" = 1 ] || ! ls /var/lib/apt/lists/*_Sources* >/dev/null 2>&1; then
  update_lists
fi

# Downloads one source package at the version asked. Where the archive no
# longer (or not yet) serves that version's files, the same upstream version
# of another Debian revision is taken instead, the newest first, and a warning
# says so; the cache key stays that of the -dev packages.
mkdir -p "$work/dl" "$work/src"
fetched=
fetch() {
  local src=$1 ver=$2 v
  local -a candidates=()
  fetched=$ver
  if ! (cd "$work/dl" && apt-get source --download-only -qq "$src=$ver") >"$work/dl/$src.log" 2>&1; then
    update_lists
    if (cd "$work/dl" && apt-get source --download-only -qq "$src=$ver") >>"$work/dl/$src.log" 2>&1; then
      return 0
    fi
    local upstream=${ver%-*}
    mapfile -t candidates < <(apt-cache showsrc "$src" | sed -n 's/^Version: //p' | sort -u |
      while read -r v; do [ "${v%-*}" = "$upstream" ] && [ "$v" != "$ver" ] && echo "$v"; done |
      sort -r -V)
    for v in "${candidates[@]}"; do
      if (cd "$work/dl" && apt-get source --download-only -qq "$src=$v") >>"$work/dl/$src.log" 2>&1; then
        say "WARNING: the source of $src $ver cannot be downloaded; building $src $v (the same upstream version) instead"
        fetched=$v
        return 0
      fi
    done
    cat "$work/dl/$src.log" >&2
    die "cannot download the source of $src $ver"
  fi
}
built=()
for item in "${wanted[@]}"; do
  src=${item%%=*}
  fetch "$src" "${item#*=}"
  ver=$fetched
  built+=("$src=$ver")
  dsc=$(ls "$work/dl/${src}_${ver#*:}.dsc")
  dpkg-source -q -x "$dsc" "$work/src/$src" >"$work/src/$src.log" 2>&1 ||
    { cat "$work/src/$src.log" >&2; die "dpkg-source -x $dsc failed"; }
done
say "sources of ${built[*]} downloaded and unpacked ($((SECONDS - started)) s)"

out=$work/prefix
mkdir -p "$out/include" "$out/lib"
common=(--host="$host" --prefix="$out" --disable-shared --enable-static CC="$cc" AR="$host-ar" RANLIB="$host-ranlib"
        CFLAGS="-O2 -g0")

# liblzma alone: no programs, scripts, documents or translations.
build_xz() {
  cd "$work/src/xz-utils"
  ./configure "${common[@]}" --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links \
    --disable-scripts --disable-doc --disable-nls
  make -C src/liblzma -j"$jobs"
  make -C src/liblzma install
}

# libFLAC alone: no Ogg, programs, examples, C++ library or documents; no
# stack protector (the program's other objects do not bring libssp along).
build_flac() {
  cd "$work/src/flac"
  ./configure "${common[@]}" --disable-ogg --disable-programs --disable-examples --disable-cpplibs \
    --disable-doxygen-docs --disable-stack-smash-protection
  make -C src/libFLAC -j"$jobs"
  make -C src/libFLAC install
  make -C include/FLAC install
}

# libzstd through its lib/ Makefile, single-threaded as its static library is.
build_zstd() {
  cd "$work/src/libzstd/lib"
  make -j"$jobs" libzstd.a CC="$cc" AR="$host-ar" CFLAGS="-O2 -g0"
  make install-static install-includes PREFIX="$out" CC="$cc" AR="$host-ar"
}

pids=()
for lib in xz flac zstd; do
  (begun=$SECONDS; "build_$lib"; echo $((SECONDS - begun)) >"$work/$lib.seconds") >"$work/$lib.log" 2>&1 &
  pids+=("$lib:$!")
done
failed=0
for entry in "${pids[@]}"; do
  if ! wait "${entry#*:}"; then
    tail -n 40 "$work/${entry%%:*}.log" >&2
    say "the build of ${entry%%:*} failed (its log is above)"
    failed=1
  fi
done
[ "$failed" = 0 ] || exit 1
say "liblzma $(cat "$work/xz.seconds") s, libFLAC $(cat "$work/flac.seconds") s, libzstd $(cat "$work/zstd.seconds") s (side by side)"
# Their copyright and licence terms, which a program linked with them carries along.
for src in xz-utils flac libzstd; do
  mkdir -p "$out/share/doc/$src"
  cp "$work/src/$src/debian/copyright" "$out/share/doc/$src/copyright"
done
for file in include/lzma.h include/FLAC/stream_decoder.h include/zstd.h lib/liblzma.a lib/libFLAC.a lib/libzstd.a; do
  [ -f "$out/$file" ] || die "the build made no $file"
done

{
  echo "# Static libraries for $host, built by spanfetch's tools/windows-libs.sh (recipe $recipe)"
  echo "# with $("$cc" --version | head -n 1)"
  echo "wanted: ${wanted[*]}"
  echo "built: ${built[*]}"
} >"$out/versions.txt"
touch "$out/.complete"
rm -rf "$prefix"
mv "$out" "$prefix"
say "built in $((SECONDS - started)) s: $prefix"
echo "$prefix"
