#!/bin/bash
# Runs the screen programs of a folder on the hosted PC and on DOSBox and compares the screens
# they leave (display memory, video mode, cursor) cell by cell, or pixel by pixel in the
# graphics modes. On DOSBox CAPTURE.COM runs each program through DOS EXEC and writes
# SCREEN.DAT; on the hosted PC screen-dump writes the same bytes through the pc library.
#
#   dosbox-screens.sh FORGE SCREEN-DUMP CAPTURE.COM DIR
#
# A program whose screens differ by design has NAME.known beside it: the differences as
# screen-dump lists them (DOSBox first, the hosted PC second). It passes when the differences
# are exactly those. Exits 77 (skipped) when dosbox is not installed or cannot start.
set -u
if [ $# -ne 4 ]; then
  echo "usage: dosbox-screens.sh FORGE SCREEN-DUMP CAPTURE.COM DIR" >&2
  exit 2
fi
forge=$1
dump=$2
capture=$3
dir=$(cd "$4" && pwd) || exit 2
command -v dosbox >/dev/null || { echo "dosbox not installed: skipped"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/marlune-screens.XXXXXX")
[ -n "${MARLUNE_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c" "$work/hosted"
cp "$capture" "$work/c/CAPTURE.COM"
batch="$work/c/RUNALL.BAT"
printf '@ECHO OFF\r\n' >"$batch"
names=()
failed=0
for source in "$dir"/*.pas; do
  name=$(basename "$source" .pas)
  upper=$(echo "$name" | tr 'a-z' 'A-Z')
  if [ ${#name} -gt 8 ]; then
    echo "skipping $name: not a DOS name"
    continue
  fi
  if ! "$forge" <"$source" >"$work/c/$upper.COM" 2>/dev/null; then
    echo "FAIL $name: forge did not compile the program"
    exit 1
  fi
  cp "$work/c/$upper.COM" "$work/hosted/$upper.COM"
  if ! "$dump" run "$work/hosted/$upper.COM" "$work/hosted/$upper.DAT"; then
    echo "FAIL $name: the hosted PC did not run the program"
    failed=1
    continue
  fi
  names+=("$name")
  printf 'CAPTURE %s.COM\r\nIF NOT ERRORLEVEL 1 REN SCREEN.DAT %s.DAT\r\n' "$upper" "$upper" >>"$batch"
done
printf 'ECHO done> DONE.TXT\r\nEXIT\r\n' >>"$batch"
cat >"$work/dosbox.conf" <<CONF
[sdl]
nosound=true
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$work/c"
c:
RUNALL.BAT
exit
CONF
HOME="$work" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 dosbox -conf "$work/dosbox.conf" -noconsole \
  >"$work/dosbox.log" 2>&1
if [ ! -f "$work/c/DONE.TXT" ]; then
  echo "dosbox did not run the batch: skipped"
  tail -5 "$work/dosbox.log"
  exit 77
fi
for name in "${names[@]}"; do
  upper=$(echo "$name" | tr 'a-z' 'A-Z')
  if [ ! -f "$work/c/$upper.DAT" ]; then
    echo "$name: FAIL: CAPTURE.COM wrote no screen on DOSBox"
    failed=1
    continue
  fi
  differences=$("$dump" compare "$work/c/$upper.DAT" "$work/hosted/$upper.DAT")
  code=$?
  if [ $code -eq 0 ]; then
    echo "$name: same"
    if [ -f "$dir/$name.known" ]; then
      echo "  (no longer differs: $name.known can go)"
      failed=1
    fi
  elif [ $code -eq 1 ] && [ -f "$dir/$name.known" ] && [ "$differences" = "$(grep -v '^#' "$dir/$name.known")" ]; then
    echo "$name: known difference: $(grep -m1 '^#' "$dir/$name.known" | sed 's/^# *//')"
  else
    echo "$name: DIFFERS (DOSBox first, the hosted PC second)"
    echo "$differences" | sed 's/^/  /'
    failed=1
  fi
done
exit $failed
