#!/usr/bin/env bash
# spanfetch.exe under wine reading parts from ISO9660 images (written here by
# xorriso, and ripped from them by ripimage.exe), without a console: an image
# file as the source (and a folder inside it), a cue sheet, a Nero image and
# a TOC sheet as the source, CHDs of every codec chdman writes (a child
# beside its parent, and without it), an older CHD named rather than read, and
# folders of images (plain, of mixed formats, rescued, and holding several
# copies of one disc) as the
# source, by path and as drive E:. Exit code, standard output
# and the destination files byte for byte. Usage: disc_image_cases.sh GROUP
set -uo pipefail
source "$(dirname "$0")/wine_lib.sh"
need_program "$WINE"
need_program xorriso
need_program mkzftree
need_program genisoimage
# A helper missing from the libraries would only print "command not found".
for helper in make_set make_expected same_files copy_transcript check_bytes check_listing windows_path drive; do
    declare -F "$helper" >/dev/null || { echo "FAIL: no shell function $helper"; exit 1; }
done

group="$1"
work="$SCRATCH/images_$group"
rm -rf "$work"
mkdir -p "$work/dest"
drive D "$work/dest"

# make_iso ISO [xorriso options --] FILES...: an image holding FILES in its root.
make_iso()
{
    local iso="$1" options=()
    shift
    if [[ " $* " == *" -- "* ]]; then
        while [ "$1" != "--" ]; do options+=("$1"); shift; done
        shift
    fi
    rm -rf "$work/stage" && mkdir -p "$work/stage"
    cp "$@" "$work/stage/"
    xorriso -as mkisofs -quiet "${options[@]}" -o "$iso" "$work/stage" >/dev/null 2>&1 ||
        { echo "xorriso failed for $iso"; exit 1; }
    rm -rf "$work/stage"
}

# rip FORMAT ISO NAME [options]: ripimage.exe writes ISO's volume into
# $work/rips as NAME in FORMAT (cue-2352, nrg-2048, mds-2448, ...).
rip()
{
    local format="$1" iso="$2" name="$3"
    shift 3
    mkdir -p "$work/rips"
    run_wine "$RIPIMAGE_EXE" "$format" "$(windows_path "$iso")" "$(windows_path "$work/rips")" "$name" "$@" \
        </dev/null >/dev/null || { echo "ripimage.exe failed for $format $iso"; exit 1; }
}

# A three-part set, the end marker in part 2; what its conversion must give in
# expected/, and what a run that stops after part 0 leaves in stopped/.
image=(100000,204800,150000 --marker 2:66K)
make_set "$work/set" "${image[@]}"
make_expected "$work/expected" "${image[@]}"
make_expected "$work/stopped" "${image[@]}" --stop 0:100000

# iso_with_marker: the set in cd.iso; marker is the end marker's byte in it.
iso_with_marker()
{
    make_iso "$work/cd.iso" -- "$work/set"/KORVADIS.*
    lba=$(xorriso -indev "$work/cd.iso" -find /KORVADIS.002 -exec report_lba 2>/dev/null | awk -F, '/KORVADIS/ {print $2 + 0}')
    marker=$(( lba * 2048 + 66 * 1024 ))
}

# rescue ISO IMAGE MAP GAP_START GAP_END: ISO rescued by GNU ddrescue in two
# runs, the bytes between them never tried.
rescue()
{
    rm -f "$2" "$3"
    ddrescue -q -b 2048 -s "$4" "$1" "$2" "$3" 2>/dev/null && ddrescue -q -b 2048 -i "$5" "$1" "$2" "$3" 2>/dev/null ||
        { echo "ddrescue failed for $2"; exit 1; }
}

case "$group" in
image_file)
    for flavour in "-iso-level 1" "-J" "-R -J"; do
        # shellcheck disable=SC2086 # the options are separate words
        make_iso "$work/cd.iso" $flavour -- "$work/set"/KORVADIS.*
        source=$(windows_path "$work/cd.iso")
        convert "image ($flavour)" "$source" "$source"
    done

    # The set compressed with zisofs (mkzftree, then genisoimage -z): read as
    # its uncompressed bytes, found by its Joliet names.
    rm -rf "$work/zstage" "$work/ztree" && mkdir -p "$work/zstage"
    cp "$work/set"/KORVADIS.* "$work/zstage/"
    { mkzftree "$work/zstage" "$work/ztree" && genisoimage -quiet -R -J -z -o "$work/zcd.iso" "$work/ztree"; } >/dev/null 2>&1 ||
        { echo "mkzftree or genisoimage failed"; exit 1; }
    source=$(windows_path "$work/zcd.iso")
    convert "image (zisofs)" "$source" "$source"

    # An image lacking part 1, and a file that is no image: the part is absent.
    make_iso "$work/part0.iso" "$work/set/KORVADIS.IMG"
    source=$(windows_path "$work/part0.iso")
    rm -f "$work/dest"/*
    run "image without part 1" "$source" 'D:\disk'
    expect "image without part 1" 3 $'\n\nCopying file '"$source"$'\\KORVADIS.IMG to D:\\disk.IMG...\nPlease insert disc for file '"$source"$'\\KORVADIS.001 and press enter.\n\nUnable to open '"$source"$'\\KORVADIS.001\n'
    same_files "image without part 1: part 0 kept as copied" "$work/stopped" "$work/dest"

    head -c 100000 /dev/zero | tr '\0' 'n' >"$work/notes.txt"
    source=$(windows_path "$work/notes.txt")
    rm -f "$work/dest"/*
    run "file that is no image" "$source" 'D:\disk'
    expect "file that is no image" 3 $'\nPlease insert disc for file '"$source"$'\\KORVADIS.IMG and press enter.\n\nUnable to open '"$source"$'\\KORVADIS.IMG\n'
    check_listing "file that is no image" "$work/dest"

    # The set in a folder of the image by its Joliet name (no Rock Ridge), a
    # decoy part 0 in the root.
    rm -rf "$work/tree" && mkdir -p "$work/tree/My Backup 2004"
    cp "$work/set"/KORVADIS.* "$work/tree/My Backup 2004/"
    cp "$work/set/KORVADIS.001" "$work/tree/KORVADIS.IMG"
    xorriso -as mkisofs -quiet --norock -J -o "$work/tree.iso" "$work/tree" >/dev/null 2>&1 || { echo "xorriso failed"; exit 1; }
    image_path=$(windows_path "$work/tree.iso")
    for folder in 'My Backup 2004' 'MY BACKUP 2004'; do
        convert "folder inside an image ($folder)" "$image_path\\$folder" "$image_path\\$folder"
    done
    source="$image_path\\Backup"
    rm -f "$work/dest"/*
    run "missing folder inside an image" "$source" 'D:\disk'
    expect "missing folder inside an image" 3 $'\nPlease insert disc for file '"$source"$'\\KORVADIS.IMG and press enter.\n\nUnable to open '"$source"$'\\KORVADIS.IMG\n'
    check_listing "missing folder inside an image" "$work/dest"
    ;;

image_folder)
    # One image per part, one of them named in upper case, beside an image of
    # other files, a text file named like an image and a folder so named.
    mkdir -p "$work/rips/more.iso"
    make_iso "$work/rips/disc1.iso" "$work/set/KORVADIS.IMG"
    make_iso "$work/rips/disc2.ISO" -J -- "$work/set/KORVADIS.001"
    make_iso "$work/rips/disc3.iso" "$work/set/KORVADIS.002"
    printf 'notes\n' >"$work/README.TXT"
    make_iso "$work/rips/unrelated.iso" "$work/README.TXT"
    head -c 100000 /dev/zero | tr '\0' 'n' >"$work/rips/notes.iso"

    rips=$(windows_path "$work/rips")
    convert "folder by path" "$rips" "$rips"
    drive E "$work/rips"
    convert "folder as drive E:" E: E:

    # Without the image of part 1 the run ends at its disc prompt.
    mv "$work/rips/disc2.ISO" "$work/disc2.ISO"
    rm -f "$work/dest"/*
    run "image of part 1 missing" E: 'D:\disk'
    expect "image of part 1 missing" 3 $'\n\nCopying file E:\\KORVADIS.IMG to D:\\disk.IMG...\nPlease insert disc for file E:\\KORVADIS.001 and press enter.\n\nUnable to open E:\\KORVADIS.001\n'
    same_files "image of part 1 missing: part 0 kept as copied" "$work/stopped" "$work/dest"
    ;;

rip_file)
    [ -n "${RIPIMAGE_EXE:-}" ] || { echo "FAIL: RIPIMAGE_EXE is not set"; exit 1; }
    make_iso "$work/cd.iso" -J -- "$work/set"/KORVADIS.*
    # A cue sheet of raw Mode 1 sectors, written as a Windows tool would
    # (CRLF, keywords in lower case, the .bin named with a whole path).
    rip cue-2352 "$work/cd.iso" disc1 --crlf --lower --sheet-name 'C:\Rips\DISC1.BIN'
    source=$(windows_path "$work/rips/disc1.cue")
    convert "cue sheet" "$source" "$source"
    # A Nero image, disc at once, 2048-byte sectors after a 150-sector pregap.
    rip nrg-2048 "$work/cd.iso" disc2
    source=$(windows_path "$work/rips/disc2.nrg")
    convert "Nero image" "$source" "$source"
    # The .bin alone: raw sectors told by their content.
    source=$(windows_path "$work/rips/disc1.bin")
    convert "raw .bin alone" "$source" "$source"
    # Audio first, then the data track's pregap stored from INDEX 00: its
    # volume, made for the track's INDEX 01, counts its addresses from there.
    make_iso "$work/mixed.iso" -J -C 0,2150 -- "$work/set"/KORVADIS.*
    rip cue-2352 "$work/mixed.iso" disc3 --audio-first 2000 --pregap 150
    source=$(windows_path "$work/rips/disc3.cue")
    convert "audio first, pregap stored" "$source" "$source"
    # A TOC sheet: an audio track, then the data track with its pregap stored
    # before it (the volume made for the address after that pregap).
    make_iso "$work/cd5.iso" -J -C 0,1000 -- "$work/set"/KORVADIS.*
    rip toc-2352 "$work/cd5.iso" disc5 --audio-first 1000 --gap 150 stored --decorated
    source=$(windows_path "$work/rips/disc5.toc")
    convert "TOC sheet" "$source" "$source"
    # A TOC sheet whose data track stores its own pregap before START: the
    # volume, mastered at sector 0, starts at that track's INDEX 01.
    rip toc-2352 "$work/cd.iso" disc7 --gap 150 stored
    source=$(windows_path "$work/rips/disc7.toc")
    convert "TOC sheet, the first track's pregap stored" "$source" "$source"
    # ECM files of the .iso and of the raw .bin: read as the files they encode.
    rip ecm "$work/cd.iso" disc8.iso.ecm
    source=$(windows_path "$work/rips/disc8.iso.ecm")
    convert ".iso.ecm" "$source" "$source"
    rip ecm "$work/rips/disc1.bin" disc9.bin.ecm
    source=$(windows_path "$work/rips/disc9.bin.ecm")
    convert ".bin.ecm" "$source" "$source"
    # A format known but not read: named with how to convert it, nothing written.
    rip unread-chd "$work/cd.iso" disc6.chd
    source=$(windows_path "$work/rips/disc6.chd")
    rm -f "$work/dest"/*
    run "CHD image" "$source" 'D:\disk'
    expect "CHD image" 3 $'\n\n'"$source"' is a CHD (MAME compressed) image older than version 5, which spanfetch does not read; convert it first: chdman copy -i '"$source"$' -o disc.chd\n'
    check_listing "CHD image" "$work/dest"
    ;;

rip_folder)
    [ -n "${RIPIMAGE_EXE:-}" ] || { echo "FAIL: RIPIMAGE_EXE is not set"; exit 1; }
    # One disc a part, each in another format, beside a text file named like
    # an image and the data files their descriptors name.
    make_iso "$work/a.iso" "$work/set/KORVADIS.IMG"
    make_iso "$work/b.iso" -J -- "$work/set/KORVADIS.001"
    make_iso "$work/c.iso" "$work/set/KORVADIS.002"
    rip cue-2352 "$work/a.iso" disc1
    rip mds-2448 "$work/b.iso" disc2
    rip nrg-2352 "$work/c.iso" disc3
    printf 'notes\r\n' >"$work/rips/notes.img"
    rips=$(windows_path "$work/rips")
    convert "mixed folder by path" "$rips" "$rips"
    drive E "$work/rips"
    convert "mixed folder as drive E:" E: E:
    ;;

chd)
    need_program chdman
    # CHDs chdman makes of a rip: each codec, a larger hunk, a folder holding
    # one; a child with its parent beside it and without; a damaged hunk.
    make_iso "$work/cd.iso" -J -- "$work/set"/KORVADIS.*
    rip cue-2352 "$work/cd.iso" disc
    mkdir -p "$work/chd"
    chd() { chdman createcd -f -i "$work/rips/$1.cue" -o "$work/chd/$2" "${@:3}" >/dev/null 2>&1 &&
                chdman verify -i "$work/chd/$2" >/dev/null 2>&1 || { echo "chdman failed for $2"; exit 1; }; }
    for codec in cdlz,cdzl,cdfl cdlz cdzl cdfl lzma zlib huff flac none; do
        chd disc disc.chd -c "$codec"
        source=$(windows_path "$work/chd/disc.chd")
        convert "CHD by $codec" "$source" "$source"
    done
    chd disc disc.chd -hs 66096
    source=$(windows_path "$work/chd/disc.chd")
    convert "CHD of 27-frame hunks" "$source" "$source"
    chd_folder=$(windows_path "$work/chd")
    convert "folder holding a CHD" "$chd_folder" "$chd_folder"
    # The parent a disc of parts 0 and 1, the child the whole set.
    make_iso "$work/parent.iso" -- "$work/set/KORVADIS.IMG" "$work/set/KORVADIS.001"
    rip cue-2352 "$work/parent.iso" parent
    rm -f "$work/chd"/*
    chd parent parent.chd
    chdman createcd -f -i "$work/rips/disc.cue" -o "$work/chd/child.chd" -op "$work/chd/parent.chd" >/dev/null 2>&1 ||
        { echo "chdman failed for the child"; exit 1; }
    source=$(windows_path "$work/chd/child.chd")
    convert "child CHD beside its parent" "$source" "$source"
    mv "$work/chd/parent.chd" "$work/parent.chd"
    rm -f "$work/dest"/*
    run "child CHD without its parent" "$source" 'D:\disk'
    expect "child CHD without its parent" 3 $'\n\n'"$source"$' is a CHD made against a parent CHD, which is not in its folder\n'
    check_listing "child CHD without its parent" "$work/dest"
    ;;

rescued)
    need_program ddrescue
    # Images rescued by GNU ddrescue in two runs, the bytes between them never
    # tried: where its mapfile leaves that gap decides.
    iso_with_marker
    mkdir -p "$work/rescued"
    image="$work/rescued/disc1.iso"
    source=$(windows_path "$image")
    rescue "$work/cd.iso" "$image" "$work/rescued/disc1.map" $((marker + 4096)) $((marker + 9000))
    convert "rescued image, gap after the marker" "$source" "$source"
    rescue "$work/cd.iso" "$image" "$work/rescued/disc1.map" $((marker - 3000)) $((marker - 1000))
    rm -f "$work/dest"/*
    run "rescued image, gap before the marker" "$source" 'D:\disk'
    copy_transcript "$source\\KORVADIS" 'D:\disk.IMG' 3
    expect "rescued image, gap before the marker" 4 "${TRANSCRIPT%$'\nCompleted Successfuly\n'}"$'\nError reading from file '"$source"$'\\KORVADIS.002\n'
    printf 'garbage\n' >>"$work/rescued/disc1.map"
    rm -f "$work/dest"/*
    run "rescued image, damaged mapfile" "$source" 'D:\disk'
    expect "rescued image, damaged mapfile" 3 $'\nPlease insert disc for file '"$source"$'\\KORVADIS.IMG and press enter.\n\nUnable to open '"$source"$'\\KORVADIS.IMG\n'
    check_listing "rescued image, damaged mapfile" "$work/dest"

    # A folder of one image a part, each with its own mapfile under another
    # name (one in upper case), the gaps after what is read.
    rm -rf "$work/rescued" && mkdir -p "$work/rescued"
    make_iso "$work/a.iso" "$work/set/KORVADIS.IMG"
    make_iso "$work/b.iso" "$work/set/KORVADIS.001"
    make_iso "$work/c.iso" "$work/set/KORVADIS.002"
    size_a=$(stat -c %s "$work/a.iso")
    rescue "$work/a.iso" "$work/rescued/a.iso" "$work/rescued/a.map" $((size_a - 4096)) $((size_a - 2048))
    rescue "$work/b.iso" "$work/rescued/b.iso" "$work/rescued/b.iso.log" 1000 1000
    rescue "$work/c.iso" "$work/rescued/c.iso" "$work/rescued/C.MAPFILE" $((33 * 2048 + 66 * 1024 + 2048)) $((33 * 2048 + 80000))
    drive E "$work/rescued"
    convert "folder of rescued images as drive E:" E: E:
    ;;

copies)
    need_program ddrescue
    # Two copies of one disc, each rescued but for what the other holds, the
    # end marker among what the first lacks: every sector from a copy that has it.
    iso_with_marker
    mkdir -p "$work/copies"
    rescue "$work/cd.iso" "$work/copies/a.iso" "$work/copies/a.map" $((marker - 1000)) $((marker + 3000))
    rescue "$work/cd.iso" "$work/copies/b.iso" "$work/copies/b.map" $((marker - 30000)) $((marker - 20000))
    source=$(windows_path "$work/copies")
    convert "two rescued copies of one disc" "$source" "$source"

    # A set of one disc a part, the second rescued twice with different gaps.
    rm -rf "$work/copies" && mkdir -p "$work/copies"
    make_iso "$work/copies/a.iso" "$work/set/KORVADIS.IMG"
    make_iso "$work/b.iso" "$work/set/KORVADIS.001"
    make_iso "$work/copies/c.iso" "$work/set/KORVADIS.002"
    rescue "$work/b.iso" "$work/copies/b1.iso" "$work/copies/b1.map" $((33 * 2048 + 10000)) $((33 * 2048 + 20000))
    rescue "$work/b.iso" "$work/copies/b2.iso" "$work/copies/b2.map" $((33 * 2048 + 100000)) $((33 * 2048 + 110000))
    drive E "$work/copies"
    convert "a set of discs, the second in two rescued copies, as drive E:" E: E:
    ;;

*)
    echo "unknown group $group"
    exit 2
    ;;
esac

finish
