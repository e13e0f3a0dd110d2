#!/bin/bash
# Runs one end-to-end case: compiles DIR/NAME.pas with forge, runs the image with comrun in a
# fresh folder, and compares what it did with what the case expects.
#
#   run-case.sh FORGE COMRUN DIR NAME
#
# Files of a case, all but the source optional:
#   NAME.pas      the program (DOS text)
#   NAME.in       standard input (default: empty)
#   NAME.out      expected standard output, byte for byte (default: empty)
#   NAME.err      expected standard error, byte for byte (not compared when absent)
#   NAME.code     expected exit code (default 0)
#   NAME.handoff  expected leading bytes of the hand-off record, as hex ("AC DC 0C 00 ...")
#   NAME.files/   files put into the program's drive C: before it runs
#   NAME.after/   files that must be in drive C: afterwards, byte for byte
set -u
if [ $# -ne 4 ]; then
  echo "usage: run-case.sh FORGE COMRUN DIR NAME" >&2
  exit 2
fi
forge=$1 comrun=$2 name=$4
dir=$(cd "$3" && pwd) || exit 2
work=$(mktemp -d "${TMPDIR:-/tmp}/marlune-case.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/drive" "$work/runtime"
chmod 700 "$work/runtime"
failed=0
fail() {
  echo "FAIL $name: $1"
  failed=1
}
show() { # label file: the bytes of a file, visible
  echo "--- $1:"
  od -An -c "$2" | head -40
}

if ! "$forge" <"$dir/$name.pas" >"$work/drive/PROGRAM.COM" 2>"$work/forge.err"; then
  echo "FAIL $name: forge did not compile the program"
  cat "$work/forge.err"
  exit 1
fi
if [ -d "$dir/$name.files" ]; then
  cp -R "$dir/$name.files/." "$work/drive/"
fi
input=/dev/null
[ -f "$dir/$name.in" ] && input="$dir/$name.in"

(cd "$work/drive" && XDG_RUNTIME_DIR="$work/runtime" timeout 60 "$comrun" PROGRAM.COM \
  <"$input" >"$work/stdout" 2>"$work/stderr")
code=$?

expectedCode=0
[ -f "$dir/$name.code" ] && expectedCode=$(tr -d ' \r\n' <"$dir/$name.code")
[ "$code" = "$expectedCode" ] || fail "exit code $code, expected $expectedCode"

expectedOut="$dir/$name.out"
[ -f "$expectedOut" ] || expectedOut=/dev/null
if ! cmp -s "$work/stdout" "$expectedOut"; then
  fail "standard output differs"
  show "expected" "$expectedOut"
  show "got" "$work/stdout"
fi
if [ -f "$dir/$name.err" ] && ! cmp -s "$work/stderr" "$dir/$name.err"; then
  fail "standard error differs"
  show "expected" "$dir/$name.err"
  show "got" "$work/stderr"
fi
if [ -f "$dir/$name.handoff" ]; then
  expected=$(tr -s ' \r\n' ' ' <"$dir/$name.handoff" | sed 's/^ //; s/ $//' | tr 'a-f' 'A-F')
  count=$(echo "$expected" | wc -w)
  got=""
  if [ -f "$work/runtime/marlune/handoff" ]; then
    got=$(od -An -tx1 -N "$count" "$work/runtime/marlune/handoff" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//' | tr 'a-f' 'A-F')
  fi
  [ "$got" = "$expected" ] || fail "hand-off record is '$got', expected '$expected'"
fi
if [ -d "$dir/$name.after" ]; then
  for expectedFile in "$dir/$name.after"/*; do
    file=$(basename "$expectedFile")
    if [ ! -f "$work/drive/$file" ]; then
      fail "the program left no file $file"
    elif ! cmp -s "$work/drive/$file" "$expectedFile"; then
      fail "file $file differs"
      show "expected $file" "$expectedFile"
      show "got $file" "$work/drive/$file"
    fi
  done
fi
if [ "$failed" -ne 0 ]; then
  echo "--- standard error of the program:"
  head -c 2000 "$work/stderr"
  exit 1
fi
echo "ok $name"
