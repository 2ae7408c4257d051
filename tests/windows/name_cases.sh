#!/usr/bin/env bash
# spanfetch.exe under wine with names in any script and paths beyond MAX_PATH,
# without a console: source folders, image files, folders inside ISO9660
# (Joliet, Rock Ridge) and UDF images, and destinations named in Cyrillic, Japanese,
# with an emoji and with accents. Standard output goes through a pipe and is
# compared byte for byte as UTF-8 (with the CR LF line ends of a text-mode
# program); exit code and the destination files too.
# Usage: name_cases.sh GROUP
set -uo pipefail
source "$(dirname "$0")/wine_lib.sh"
need_program "$WINE"
need_program xorriso
need_program g++
# Wine takes a Unix program's arguments and file names in the locale's
# character set: UTF-8 here, whatever the caller's locale.
export LC_ALL=C.UTF-8

group="$1"
root=$(cd "$(dirname "$0")/../.." && pwd)
work="$SCRATCH/names_$group"
rm -rf "$work"
mkdir -p "$work/dest"
drive D "$work/dest"

# run_piped CASE_NAME ARGS...: as run, standard output through a pipe.
run_piped()
{
    local name="$1"
    shift
    echo "-- $name: spanfetch $*"
    with_wine_retry setsid -w timeout "$WINE_TIMEOUT" "$WINE" "$SPANFETCH_EXE" "$@" \
        </dev/null 2>"$work/stderr" | cat >"$work/stdout"
    rc=${PIPESTATUS[0]}
}

# named_expected NAME: the expected parts as destination NAME leaves them, in $work/named.
named_expected()
{
    rm -rf "$work/named" && mkdir -p "$work/named"
    local part
    for part in "$work/expected"/disk.*; do
        cp "$part" "$work/named/$1.${part##*.}"
    done
}

# convert_to CASE_NAME SOURCE SHOWN DEST_FOLDER DEST_NAME: a whole conversion of
# the three-part set from SOURCE (named SHOWN in messages) into
# D:\DEST_FOLDER\DEST_NAME (DEST_FOLDER with '/' between folders), the parts
# compared with the expected ones.
convert_to()
{
    local name="$1" source="$2" shown="$3" folder="$4" dest="$5"
    rm -rf "$work/dest" && mkdir -p "$work/dest/$folder"
    run_piped "$name" "$source" "D:\\${folder//\//\\}\\$dest"
    copy_transcript "$shown\\KORVADIS" "D:\\${folder//\//\\}\\$dest.IMG" 3
    expect "$name" 0 "$TRANSCRIPT"
    named_expected "$dest"
    same_files "$name" "$work/named" "$work/dest/$folder"
}

image=(100000,204800,150000 --marker 2:66K)
make_set "$work/set" "${image[@]}"
make_expected "$work/expected" "${image[@]}"

case "$group" in
scripts)
    g++ -std=c++17 -O1 -I"$root" "$root/tests/source/udf/udf_make.cpp" "$root/tests/source/udf/udf_builder.cpp" \
        -o "$work/udf_make" || { echo "FAIL: the UDF volume builder does not compile"; exit 1; }
    # Script | a name in it (no blanks: the file checks take names as words) |
    # the names of the image holding a folder so named: Joliet alone, or Rock
    # Ridge where xorriso's Joliet (UCS-2) cannot hold the name and writes "_"
    # (Joliet names beyond UCS-2 are decoded in the unit tests)
    while IFS='|' read -r script name iso_names; do
        # A source folder so named, a destination folder and name so named.
        mkdir -p "$work/src"
        cp -r "$work/set" "$work/src/$name"
        source=$(windows_path "$work/src/$name")
        convert_to "$script: source folder, destination" "$source" "$source" "$name" "$name"

        # An image file so named (Joliet), its parts in the root.
        rm -rf "$work/stage" && mkdir -p "$work/stage" && cp "$work/set"/KORVADIS.* "$work/stage/"
        xorriso -as mkisofs -quiet -J -o "$work/$name.iso" "$work/stage" >/dev/null 2>&1 ||
            { echo "FAIL: xorriso"; exit 1; }
        source=$(windows_path "$work/$name.iso")
        convert_to "$script: image file" "$source" "$source" out disk

        # A folder so named inside an image: by its ISO9660 name, and by its UDF name.
        rm -rf "$work/stage" && mkdir -p "$work/stage/$name" && cp "$work/set"/KORVADIS.* "$work/stage/$name/"
        # shellcheck disable=SC2086 # the options are separate words
        xorriso -as mkisofs -quiet $iso_names -o "$work/folder.iso" "$work/stage" >/dev/null 2>&1 ||
            { echo "FAIL: xorriso"; exit 1; }
        source="$(windows_path "$work/folder.iso")\\$name"
        convert_to "$script: folder in an image ($iso_names)" "$source" "$source" out disk
        "$work/udf_make" --folder "$name" "$work/udf.iso" "$work/set"/KORVADIS.* >/dev/null ||
            { echo "FAIL: udf_make"; exit 1; }
        source="$(windows_path "$work/udf.iso")\\$name"
        convert_to "$script: UDF folder" "$source" "$source" out disk
    done <<'EOF_ROWS'
Cyrillic|Резервная_копия|--norock -J
Japanese|バックアップ日本語|--norock -J
emoji|Backup📀💾|-R
accents|Sauvegardé_Ñandú_Øre|--norock -J
EOF_ROWS

    # A name that is not there: the message names it whole, to a pipe and to a file.
    missing=$(windows_path "$work/Нет_такой_папки")
    text=$'\nPlease insert disc for file '"$missing"$'\\KORVADIS.IMG and press enter.\n\nUnable to open '"$missing"$'\\KORVADIS.IMG\n'
    run_piped "missing folder, to a pipe" "$missing" 'D:\disk'
    expect "missing folder, to a pipe" 3 "$text"
    run "missing folder, to a file" "$missing" 'D:\disk'
    expect "missing folder, to a file" 3 "$text"
    ;;

long_paths)
    # Folders nested past MAX_PATH (260) for the source and the destination,
    # with names outside ASCII. Wine 8 itself opens such paths with or without
    # the \\?\ prefix, so these rows show that nothing in the program cuts them
    # (buffers, the prefix's absolute path); only Windows can show the prefix is needed.
    segment=$(printf 'é%.0s' {1..80})
    long="$work/$segment/日本語_$segment/$segment/$segment"
    mkdir -p "$long"
    cp "$work/set"/KORVADIS.* "$long/"
    source=$(windows_path "$long")
    [ ${#source} -gt 300 ] || fail "the source path is only ${#source} characters"
    convert_to "source path of ${#source} characters" "$source" "$source" out disk
    dest_folder="$segment/$segment/$segment/$segment"
    convert_to "destination path of $(( ${#dest_folder} + 12 )) characters" "$source" "$source" "$dest_folder" disk
    # The same relative to the current folder, made absolute before the prefix
    # (a current folder beyond MAX_PATH is refused by wine, as by Windows).
    relative="${long#"$work/"}"
    relative="${relative//\//\\}"
    rm -rf "$work/dest" && mkdir -p "$work/dest/out"
    pushd "$work" >/dev/null && run_piped "relative source path of ${#relative} characters" "$relative" 'D:\out\disk'
    popd >/dev/null
    copy_transcript "$relative\\KORVADIS" 'D:\out\disk.IMG' 3
    expect "relative source path of ${#relative} characters" 0 "$TRANSCRIPT"
    same_files "relative source path" "$work/expected" "$work/dest/out"
    ;;

*)
    echo "unknown group $group"
    exit 2
    ;;
esac

finish "all checks passed"
