#!/usr/bin/env bash
# Differential check of the UDF reader against other readers, over the fuzz
# seeds (whole images, with data) and mutations of them: wherever the reader
# reads KORVADIS.IMG whole and says so (udf_cat status 0), the bytes an
# independent reader extracts from the same image, where it extracts any,
# are the same. A reader that refuses an image is no disagreement (it may
# check more, or not know the form); one that delivers other bytes is,
# unless a row of KNOWN below says whose fault it is and why.
# usage: udf_differential_test.sh UDF_CAT UDF_SEEDS UDF_MUTATE WORK_DIR [MUTATIONS_PER_SEED]
set -u
udf_cat=$1 udf_seeds=$2 udf_mutate=$3 work=$4 per_seed=${5:-25}

skip() { echo "SKIPPED: $*"; exit 77; }
command -v 7zz >/dev/null || skip "7zz (7zip) is not installed"
command -v udfclient >/dev/null || skip "udfclient is not installed"

# Which oracle reads which seed (the forms each one knows):
#   udfclient: every partition kind; no extended allocation descriptors.
#   7zz: plain and metadata partitions; no sparable or virtual partitions,
#        no extended descriptors, no allocation extent (continuation) blocks.
oracles_for() {
  case $1 in
    *extended-ads*) echo "" ;;
    *chained*|sparable-*|vat-*) echo "udfclient" ;;
    *) echo "udfclient 7zz" ;;
  esac
}

# Disagreements explained, by class: explain ORACLE OURS THEIRS prints why
# the oracle's bytes are not the file's, or nothing.
explain() {
  local oracle=$1 ours=$2 theirs=$3 size
  size=$(stat -c %s "$ours")
  # udfclient extracts every extent the allocation descriptors list, past the
  # entry's information length, which is the file's size (ECMA 167 4/14.9.10).
  if [ "$oracle" = udfclient ] && [ "$(stat -c %s "$theirs")" -gt "$size" ] &&
     cmp -s -n "$size" "$ours" "$theirs"; then
    echo "udfclient reads past the information length"
  fi
}

failures=0 compared=0 refused=0 ours_whole=0 inputs=0 explained=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work/seeds" "$work/mutated" "$work/ours" "$work/udfclient" "$work/7zz"
"$udf_seeds" --expected "$work/seeds" || { echo "FAIL: udf_seeds"; exit 1; }

# 1. Our reader over each seed and its mutations; what it reads whole is kept.
n=0
: >"$work/whole.txt"
for seed in "$work"/seeds/*.udf; do
  name=$(basename "$seed" .udf)
  "$udf_mutate" "$seed" "$per_seed" $((n++)) "$work/mutated/$name" || fail "udf_mutate $name"
  for image in "$seed" "$work"/mutated/"$name"-*.udf; do
    inputs=$((inputs + 1))
    label=$(basename "$image" .udf)
    "$udf_cat" --udf-only "$image" "" KORVADIS.IMG >"$work/ours/$label" 2>/dev/null || { rm -f "$work/ours/$label"; continue; }
    ours_whole=$((ours_whole + 1))
    if [ "$image" = "$seed" ] && ! cmp -s "$work/ours/$label" "${seed%.udf}.expected"; then
      fail "$label: the reader's bytes are not the seed's file"
    fi
    echo "$image $label $name" >>"$work/whole.txt"
  done
done

# 2. The oracles on the same images. udfclient takes a second a run, most of
# it waiting: several run at once. The file set's folder is the seed's.
cat >"$work/udfclient.sh" <<'SCRIPT'
image=$1 out=$2 set=$3 got=$2.d
mkdir -p "$got"
printf 'cd %s\nlcd %s\nget KORVADIS.IMG\nquit\n' "$set" "$got" | timeout 30 udfclient -b 2048 "$image" >/dev/null 2>&1 || true
[ -f "$got/KORVADIS.IMG" ] && mv "$got/KORVADIS.IMG" "$out"
rm -rf "$got"
SCRIPT
declare -A file_set
while read -r image label name; do
  for oracle in $(oracles_for "$name"); do
    case $oracle in
      7zz) 7zz e -tudf -so "$image" KORVADIS.IMG >"$work/7zz/$label" 2>/dev/null || rm -f "$work/7zz/$label" ;;
      udfclient)
        if [ -z "${file_set[$name]:-}" ]; then
          file_set[$name]=$(printf 'ls\nquit\n' | timeout 30 udfclient -b 2048 "$work/seeds/$name.udf" 2>/dev/null |
                            awk '/^d/ { print $NF; exit }')
        fi
        echo "$image $work/udfclient/$label ${file_set[$name]}" ;;
    esac
  done
done <"$work/whole.txt" | xargs -r -P 12 -n 3 bash "$work/udfclient.sh" 2>/dev/null  # udfclient aborts on some

# 3. Wherever an oracle gave bytes, they are ours.
while read -r image label name; do
  for oracle in $(oracles_for "$name"); do
    theirs=$work/$oracle/$label ours=$work/ours/$label
    if [ ! -f "$theirs" ]; then
      refused=$((refused + 1))
      continue
    fi
    compared=$((compared + 1))
    cmp -s "$ours" "$theirs" && continue
    why=$(explain "$oracle" "$ours" "$theirs")
    if [ -n "$why" ]; then
      explained=$((explained + 1))
      echo "explained: $label, $why"
    else
      fail "$label: $oracle extracts other bytes ($(stat -c %s "$theirs") against our $(stat -c %s "$ours"))"
    fi
  done
done <"$work/whole.txt"

echo "inputs $inputs, read whole by us $ours_whole, compared $compared, oracle refused $refused, explained $explained"
[ "$compared" -gt 0 ] || fail "no image was compared"
if [ "$failures" != 0 ]; then
  echo "FAIL: $failures disagreements (images kept in $work)"
  exit 1
fi
echo "PASS: the UDF reader agrees with udfclient and 7zz wherever both read a file whole"
