#!/bin/bash
# Checks screen-dump without DOSBox: the screen the hosted PC leaves is read from the right
# places, and a compare finds a changed character, attribute, pixel or cursor and names it.
#
#   compare-check.sh FORGE SCREEN-DUMP DIR
set -u
if [ $# -ne 3 ]; then
  echo "usage: compare-check.sh FORGE SCREEN-DUMP DIR" >&2
  exit 2
fi
forge=$1
dump=$2
dir=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/marlune-screen-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

for name in corners draw6; do
  "$forge" <"$dir/$name.pas" >"$work/$name.COM" 2>/dev/null || { echo "FAIL: forge did not compile $name"; exit 1; }
  "$dump" run "$work/$name.COM" "$work/$name.DAT" || { echo "FAIL: screen-dump did not run $name"; exit 1; }
done

# corners writes A at the top left, B at the top right, C at the bottom left, D before the
# bottom right corner, then E at column 10 of row 5, where the cursor stays.
shown=$("$dump" show "$work/corners.DAT")
echo "$shown" | sed -n 1p | grep -q '^mode 3, 80 x 25, cursor at column 11 row 5, exit code 0$' || fail "corners: header: $(echo "$shown" | sed -n 1p)"
echo "$shown" | sed -n 2p | grep -q '^|A \{78\}B| 07' || fail "corners: top row"
echo "$shown" | sed -n 26p | grep -q '^|C \{77\}D | 07' || fail "corners: bottom row"
echo "$shown" | sed -n 6p | grep -q '^| \{9\}E \{70\}| 07' || fail "corners: row 5"

# change FILE OFFSET BYTE: a copy of FILE with one byte replaced (the header is 16 bytes)
change() {
  cp "$1" "$work/changed.DAT"
  printf "\\x$3" | dd of="$work/changed.DAT" bs=1 seek="$2" conv=notrunc status=none
}
expect() { # expect CODE TEXT FIRST SECOND
  local out code
  out=$("$dump" compare "$3" "$4" 2>&1)
  code=$?
  [ "$code" = "$1" ] || fail "compare exit code $code, expected $1 (wanted: $2)"
  [ "$out" = "$2" ] || fail "compare said \"$out\", expected \"$2\""
}
expect 0 "" "$work/corners.DAT" "$work/corners.DAT"
change "$work/corners.DAT" 16 5A
expect 1 "row 1 column 1: 'A' 07 | 'Z' 07
1 cells differ" "$work/corners.DAT" "$work/changed.DAT"
change "$work/corners.DAT" $((16 + 3999)) 4F
expect 1 "row 25 column 80: ' ' 07 | ' ' 4F
1 cells differ" "$work/corners.DAT" "$work/changed.DAT"
change "$work/corners.DAT" 11 17
expect 1 "cursor row: 5 | 24" "$work/corners.DAT" "$work/changed.DAT"

# draw6 draws from (639, 199) to (0, 0) among others: the last byte of the odd rows' bank
# (row 199, pixels 632 to 639) has pixel 639 lit; clearing the byte leaves it and its row
# neighbours out.
byte=$(od -An -tx1 -j $((16 + 0x2000 + 99 * 80 + 79)) -N1 "$work/draw6.DAT" | tr -d ' ')
[ $((0x$byte & 1)) = 1 ] || fail "draw6: pixel (639, 199) is not lit (byte $byte)"
change "$work/draw6.DAT" $((16 + 0x2000 + 99 * 80 + 79)) 00
out=$("$dump" compare "$work/draw6.DAT" "$work/changed.DAT")
[ $? = 1 ] || fail "draw6: a cleared byte is not found"
echo "$out" | grep -q '^pixel (639, 199): 1 | 0$' || fail "draw6: pixel (639, 199) not named: $out"

head -c 100 "$work/corners.DAT" >"$work/short.DAT"
"$dump" compare "$work/corners.DAT" "$work/short.DAT" >/dev/null 2>&1
[ $? = 2 ] || fail "a cut screen file is not refused"

[ $failed = 0 ] && echo "screen-dump checks: ok"
exit $failed
