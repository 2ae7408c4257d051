#!/usr/bin/env bash
# The Windows installer under wine: built with NSIS, installed silently, the
# program it installed run by its name alone (found through the PATH) from
# another folder on a sample set, then uninstalled silently, leaving no file,
# no uninstall entry and the PATH as it was. Also checks the program's
# version resource and manifest.
# usage: windows_installer_test.sh BUILD_DIR   (environment as for tests/windows)
set -uo pipefail
source "$(dirname "$0")/../windows/wine_lib.sh"
need_program "$WINE"
need_program makensis
need_program strings

build=$1
work="$SCRATCH/installer"
rm -rf "$work"
mkdir -p "$work/dest" "$work/elsewhere"

ENVIRONMENT_KEY='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\spanfetch'
folder="$WINEPREFIX/drive_c/Program Files/spanfetch"

system_path()
{
    run_wine reg query "$ENVIRONMENT_KEY" /v Path </dev/null | tr -d '\r' | sed -n 's/^ *Path *REG_[A-Z_]*SZ *//p'
}

# by_name CASE_NAME: spanfetch run through cmd by its name alone, from a
# folder that does not hold it, on the sample set; sets rc and $work/stdout.
by_name()
{
    echo "-- $1: cmd /c spanfetch ..."
    rm -rf "$work/dest" && mkdir -p "$work/dest"
    (cd "$work/elsewhere" && with_wine_retry timeout "$WINE_TIMEOUT" "$WINE" cmd /c spanfetch \
        "$(windows_path "$work/set")" "$(windows_path "$work/dest/disk")" </dev/null 2>"$work/stderr" |
        cat >"$work/stdout"; exit "${PIPESTATUS[0]}")
    rc=$?
}

# The uninstaller runs from a copy of itself in the temporary folder, so the
# call returns before it is done: waits for the folder to go.
uninstall()
{
    run_wine "C:\\Program Files\\spanfetch\\uninstall.exe" /S </dev/null >/dev/null || fail "the silent uninstall failed"
    for _ in $(seq 150); do
        [ -e "$folder" ] || break
        sleep 0.2
    done
}

(cd "$build" && cmake --build . --target installer >"$work/build.log" 2>&1) ||
    { cat "$work/build.log"; echo "FAIL: the installer target could not be built"; exit 1; }
installer=$(ls "$build"/spanfetch-*-win64-setup.exe 2>/dev/null | head -n 1)
[ -n "$installer" ] || { echo "FAIL: no spanfetch-*-win64-setup.exe in $build"; exit 1; }

image=("200K,150K" --marker 1:100K)
make_set "$work/set" "${image[@]}"
make_expected "$work/expected" "${image[@]}"
if [ -e "$folder" ]; then
    echo "note: an install from an interrupted run is there; it is uninstalled first"
    uninstall
fi
path_before=$(system_path)
by_name "before the install"
[ "$rc" -ne 0 ] || fail "spanfetch was found by name before it was installed"

run_wine "$(windows_path "$installer")" /S </dev/null >/dev/null || fail "the silent install failed"
for file in spanfetch.exe README.txt LICENSE.txt THIRD-PARTY.txt uninstall.exe; do
    [ -f "$folder/$file" ] || fail "the install left no Program Files\\spanfetch\\$file"
done
[ "$(system_path)" = "$path_before;C:\\Program Files\\spanfetch" ] ||
    fail "PATH after the install is [$(system_path)], expected the folder added to [$path_before]"
run_wine reg query "$UNINSTALL_KEY" </dev/null >/dev/null 2>&1 || fail "no uninstall entry"

# The installed program: its version resource and its manifest.
strings -el "$folder/spanfetch.exe" | grep -qx "ProductVersion" || fail "spanfetch.exe has no version resource"
for setting in '<longPathAware[^>]*>true<' '<activeCodePage[^>]*>UTF-8<' 'level="asInvoker"'; do
    grep -aq "$setting" "$folder/spanfetch.exe" || fail "spanfetch.exe's manifest lacks $setting"
done

by_name "installed, by name"
copy_transcript "$(windows_path "$work/set")\\KORVADIS" "$(windows_path "$work/dest/disk").IMG" 2
expect "installed, by name" 0 "$TRANSCRIPT"
same_files "installed, by name" "$work/expected" "$work/dest"

uninstall
[ ! -e "$folder" ] || fail "the uninstall left $(cd "$folder" && ls | tr '\n' ' ')in Program Files\\spanfetch"
[ "$(system_path)" = "$path_before" ] || fail "PATH after the uninstall is [$(system_path)], expected [$path_before]"
! run_wine reg query "$UNINSTALL_KEY" </dev/null >/dev/null 2>&1 || fail "the uninstall entry is still there"
by_name "after the uninstall"
[ "$rc" -ne 0 ] || fail "spanfetch is still found by name after the uninstall"

finish "installer built, installed, used by name through PATH and uninstalled: $(basename "$installer")"
