#!/usr/bin/env bash
# spanfetch.exe under wine reading parts from UDF images (written here by the
# test volume builder, compiled for this machine), without a console: an image
# file of each partition kind as the source, and a folder of UDF images as
# the source, by path and as drive E:. Exit code, standard output and the
# destination files byte for byte. Usage: udf_image_cases.sh GROUP
set -uo pipefail
source "$(dirname "$0")/wine_lib.sh"
need_program "$WINE"
need_program g++
for helper in make_set make_expected same_files copy_transcript windows_path drive; do
    declare -F "$helper" >/dev/null || { echo "FAIL: no shell function $helper"; exit 1; }
done

group="$1"
root=$(cd "$(dirname "$0")/../.." && pwd)
work="$SCRATCH/udf_$group"
rm -rf "$work"
mkdir -p "$work/dest"
drive D "$work/dest"

g++ -std=c++17 -O1 -I"$root" "$root/tests/source/udf/udf_make.cpp" "$root/tests/source/udf/udf_builder.cpp" \
    -o "$work/udf_make" || { echo "FAIL: the UDF volume builder does not compile"; exit 1; }

image=(100000,204800,150000 --marker 2:66K)
make_set "$work/set" "${image[@]}"
make_expected "$work/expected" "${image[@]}"

case "$group" in
udf_file)
    for kind in "plain 0x0102" "plain 0x0201" "sparable 0x0150" "vat 0x0150" "vat 0x0201" "metadata 0x0250" \
                "metadata 0x0260"; do
        read -r name revision <<<"$kind"
        "$work/udf_make" --kind "$name" --revision "$revision" --pieces 5 "$work/$name.udf" "$work/set"/KORVADIS.* \
            >/dev/null || { echo "FAIL: udf_make $kind"; exit 1; }
        source=$(windows_path "$work/$name.udf")
        convert "UDF image ($kind)" "$source" "$source"
    done
    ;;

udf_folder)
    mkdir -p "$work/rips"
    "$work/udf_make" --kind vat --revision 0x0150 "$work/rips/disc1.iso" "$work/set/KORVADIS.IMG" >/dev/null &&
        "$work/udf_make" --kind sparable --revision 0x0201 "$work/rips/disc2.ISO" "$work/set/KORVADIS.001" >/dev/null &&
        "$work/udf_make" --kind metadata --revision 0x0260 "$work/rips/disc3.iso" "$work/set/KORVADIS.002" >/dev/null ||
        { echo "FAIL: udf_make"; exit 1; }
    rips=$(windows_path "$work/rips")
    convert "folder of UDF images by path" "$rips" "$rips"
    drive E "$work/rips"
    convert "folder of UDF images as drive E:" E: E:
    ;;

*)
    echo "unknown group $group"
    exit 2
    ;;
esac

finish
