#!/bin/bash
# Runs the cases of a folder on DOSBox, a PC emulator with its own DOS, to show that the images
# forge writes rely on nothing peculiar to the hosted PC. Compares standard output, the files
# left behind and the exit code (0 or 5); standard error and the hand-off record stay with the
# comrun cases, since DOS cannot redirect the one and DOSBox does not keep the other.
#
#   dosbox-cases.sh FORGE DIR
#
# Exits 77 (skipped) when dosbox is not installed or cannot start without a display. The batch
# appends each exit code as a word: a redirection applies to the whole IF line even when its
# condition is false, and "ECHO 5 > FILE" would be read as a redirection of handle 5.
set -u
if [ $# -ne 2 ]; then
  echo "usage: dosbox-cases.sh FORGE DIR" >&2
  exit 2
fi
forge=$1
dir=$(cd "$2" && pwd) || exit 2
command -v dosbox >/dev/null || { echo "dosbox not installed: skipped"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/marlune-dosbox.XXXXXX")
[ -n "${MARLUNE_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c"
batch="$work/c/RUNALL.BAT"
printf '@ECHO OFF\r\n' >"$batch"
names=()
for source in "$dir"/*.pas; do
  name=$(basename "$source" .pas)
  upper=$(echo "$name" | tr 'a-z' 'A-Z')
  if [ ${#name} -gt 8 ]; then
    echo "skipping $name: not a DOS name"
    continue
  fi
  names+=("$name")
  mkdir -p "$work/c/$upper"
  if ! "$forge" <"$source" >"$work/c/$upper/$upper.COM" 2>/dev/null; then
    echo "FAIL $name: forge did not compile the program"
    exit 1
  fi
  [ -d "$dir/$name.files" ] && cp -R "$dir/$name.files/." "$work/c/$upper/"
  input=NUL
  if [ -f "$dir/$name.in" ]; then
    cp "$dir/$name.in" "$work/c/$upper/INPUT.TXT"
    input=INPUT.TXT
  fi
  printf 'CD \\%s\r\n%s.COM < %s > OUTPUT.TXT\r\nIF ERRORLEVEL 1 ECHO five >> CODE.TXT\r\nIF NOT ERRORLEVEL 1 ECHO zero >> CODE.TXT\r\n' \
    "$upper" "$upper" "$input" >>"$batch"
done
printf 'CD \\\r\nECHO done> DONE.TXT\r\nEXIT\r\n' >>"$batch"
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
failed=0
for name in "${names[@]}"; do
  upper=$(echo "$name" | tr 'a-z' 'A-Z')
  here="$work/c/$upper"
  expectedOut="$dir/$name.out"
  [ -f "$expectedOut" ] || expectedOut=/dev/null
  result="ok"
  if ! cmp -s "$here/OUTPUT.TXT" "$expectedOut"; then
    result="FAIL: standard output differs"
    diff <(od -An -c "$expectedOut") <(od -An -c "$here/OUTPUT.TXT") | head -10
  fi
  expectedCode=0
  [ -f "$dir/$name.code" ] && expectedCode=$(tr -d ' \r\n' <"$dir/$name.code")
  code=$(tr -d ' \r\n' <"$here/CODE.TXT" 2>/dev/null | sed 's/^zero$/0/; s/^five$/5/')
  [ "$code" = "$expectedCode" ] || result="FAIL: exit code $code, expected $expectedCode"
  if [ -d "$dir/$name.after" ]; then
    for expectedFile in "$dir/$name.after"/*; do
      file=$(basename "$expectedFile" | tr 'a-z' 'A-Z')
      cmp -s "$here/$file" "$expectedFile" || result="FAIL: file $file differs"
    done
  fi
  echo "$name: $result"
  [ "$result" = "ok" ] || failed=1
done
exit $failed
