#!/usr/bin/env bash
# Parts read from a disk are written behind the copy: whole buffers with
# direct writes queued without waiting, the tail that is no whole buffer
# through the page cache (its aligned head directly).
#  - Tails: parts whose sizes are neither whole buffers nor whole blocks of
#    the direct writes come out byte-exact, here (where strace shows the
#    direct writes queued on ext4, xfs or btrfs), on tmpfs and, as root, on a
#    file system whose direct writes must be 4096-byte blocks.
#  - Failures: a write failing with ENOSPC, EIO or EDQUOT on a buffer reaped
#    while the copy goes on, on the last buffer (reaped at the close), on the
#    tail, or on the first buffer ends the run with exit 6 naming that part,
#    without "Completed", the part left as written up to the failure.
# usage: write_behind_test.sh SPANFETCH MKIMAGE SHIM
set -u
spanfetch=$1 mkimage=$2 shim=$3
. "$(dirname "$0")/common.sh"

work=$(mktemp -d -p "$(dirname "$spanfetch")")
shm=""
device=""
cleanup() {
  mountpoint -q "$work/mnt" 2>/dev/null && umount "$work/mnt"
  [ -n "$device" ] && losetup -d "$device"
  [ -n "$shm" ] && rm -rf "$shm"
  rm -rf "$work"
}
trap cleanup EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

MiB=1048576
# Three full buffers and 700 bytes; 700 bytes; two whole buffers; one buffer
# and 6144 bytes up to the marker (1.5 blocks of 4096).
tails=("$((3 * MiB + 700)),700,$((2 * MiB)),$((MiB + 9000))" --marker 3:$((MiB + 6144)))
mkdir -p "$work/disc" "$work/expected"
"$mkimage" "$work/disc" "${tails[@]}" || fail "mkimage failed"
"$mkimage" --expect "$work/expected" disk "${tails[@]}" >/dev/null || fail "mkimage --expect failed"

# converts_exactly WHERE DIR: a conversion into DIR gives the expected parts.
converts_exactly() {
  local where=$1 dir=$2 rc
  mkdir -p "$dir"
  "$spanfetch" "$work/disc" "$dir/disk" </dev/null >"$work/stdout"
  rc=$?
  [ "$rc" = 0 ] || fail "$where: exit code $rc: $(cat "$work/stdout")"
  same_files "$where" "$work/expected" "$dir"
}

converts_exactly "here" "$work/here"
fstype=$(df --output=fstype "$work" | tail -1)
case "$fstype" in
ext4 | xfs | btrfs)
  if command -v strace >/dev/null; then
    rm -rf "$work/here"
    mkdir -p "$work/here"
    ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" strace -f -e trace=fcntl,io_submit -o "$work/trace" \
      "$spanfetch" "$work/disc" "$work/here/disk" </dev/null >/dev/null || fail "traced run failed"
    same_files "traced run" "$work/expected" "$work/here"
    grep -qE 'F_SETFL, O_WRONLY\|O_DIRECT' "$work/trace" || fail "no part was written directly on $fstype"
    grep -q 'io_submit(' "$work/trace" || fail "no direct write was queued on $fstype"
  fi ;;
esac

if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  shm=$(mktemp -d /dev/shm/write_behind.XXXXXX)
  converts_exactly "tmpfs" "$shm/out"
fi

if [ "$(id -u)" = 0 ] && [ -e /dev/loop-control ] && command -v mkfs.ext4 >/dev/null; then
  truncate -s 64M "$work/fs.img"
  mkdir -p "$work/mnt"
  if device=$(losetup --sector-size 4096 -f --show "$work/fs.img" 2>/dev/null) &&
    mkfs.ext4 -q -F -b 4096 "$device" >/dev/null 2>&1 && mount "$device" "$work/mnt" 2>/dev/null; then
    converts_exactly "4096-byte blocks" "$work/mnt/out"
  else
    echo "note: no 4096-byte-sector loop device here; that case is not run"
  fi
fi

# Part 1 fills eleven buffers and 2048 bytes up to its marker, so a buffer
# near its start is reaped when the copy comes to fill its slot again.
image=("$((5 * MiB + 1000)),$((12 * MiB + 3000))" --marker 1:$((11 * MiB + 2048)))
# case: name | file | write reaching past this fails | errno | part named | parts left
cases=(
  "a buffer reaped while the copy goes on|/out/disk.001|$MiB|ENOSPC|001|1:$MiB"
  "the last buffer, reaped at the close|/out/disk.001|$((10 * MiB))|EIO|001|1:$((10 * MiB))"
  "the tail|/out/disk.001|$((11 * MiB + 1))|EDQUOT|001|1:$((11 * MiB))"
  "the first buffer of part 0|/out/disk.IMG|0|ENOSPC|IMG|0:0"
)
n=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name file after errno suffix left <<<"$entry"
  n=$((n + 1))
  src=$work/case$n/disc dest=$work/case$n/out/disk expected=$work/case$n/expected
  mkdir -p "$src" "$(dirname "$dest")" "$expected"
  "$mkimage" "$src" "${image[@]}" || fail "$name: mkimage failed"
  "$mkimage" --expect "$expected" disk "${image[@]}" --stop "$left" >/dev/null || fail "$name: mkimage --expect failed"
  LD_PRELOAD="$shim" WRITE_FAULT_FILE=$file WRITE_FAULT_AFTER=$after WRITE_FAULT_ERRNO=$errno \
    "$spanfetch" "$src" "$dest" </dev/null >"$work/stdout"
  rc=$?
  write_error_ended "$name ($errno)" "$rc" "$(cat "$work/stdout")" "$dest" "$suffix"
  same_files "$name ($errno)" "$expected" "$(dirname "$dest")"
  [ "$failures" = 0 ] && echo "ok: $name ($errno)"
done

finish "PASS: parts written behind the copy"
