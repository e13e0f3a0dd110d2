#!/bin/bash
# Compiles CASES/NAME.pas with forge, runs the image with comrun in an empty folder (standard
# input from NAME.in when there is one) and compares standard output with NAME.out byte for byte,
# standard error with NAME.err when there is one, and the exit code with NAME.code (0 when
# absent).
#
#   run-program.sh FORGE COMRUN CASES NAME
set -u
if [ $# -ne 4 ]; then
  echo "usage: run-program.sh FORGE COMRUN CASES NAME" >&2
  exit 2
fi
forge=$1 comrun=$2 name=$4
cases=$(cd "$3" && pwd) || exit 2
work=$(mktemp -d "${TMPDIR:-/tmp}/marlune-compiler-case.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/drive" "$work/runtime"
chmod 700 "$work/runtime"

if ! "$forge" <"$cases/$name.pas" >"$work/drive/PROGRAM.COM" 2>"$work/forge.err"; then
  echo "FAIL $name: forge did not compile the program"
  cat "$work/forge.err"
  exit 1
fi
input=/dev/null
[ -f "$cases/$name.in" ] && input="$cases/$name.in"
(cd "$work/drive" && XDG_RUNTIME_DIR="$work/runtime" timeout 60 "$comrun" PROGRAM.COM \
  <"$input" >"$work/stdout" 2>"$work/stderr")
code=$?

failed=0
expectedCode=0
[ -f "$cases/$name.code" ] && expectedCode=$(tr -d ' \r\n' <"$cases/$name.code")
if [ "$code" != "$expectedCode" ]; then
  echo "FAIL $name: exit code $code, expected $expectedCode"
  failed=1
fi
if ! cmp -s "$work/stdout" "$cases/$name.out"; then
  echo "FAIL $name: standard output differs"
  diff <(tr -d '\r' <"$cases/$name.out") <(tr -d '\r' <"$work/stdout") | head -40
  failed=1
fi
if [ -f "$cases/$name.err" ] && ! cmp -s "$work/stderr" "$cases/$name.err"; then
  echo "FAIL $name: standard error differs"
  od -An -c "$work/stderr" | head -20
  failed=1
fi
if [ "$failed" -ne 0 ]; then
  echo "--- standard error of the program:"
  head -c 2000 "$work/stderr"
  exit 1
fi
echo "ok $name"
