#!/bin/bash
# Compiles the cases of a folder with Free Pascal in Turbo mode (16-bit INTEGER) and compares
# what the programs do with the expected results checked in beside them, which forge's programs
# must give on comrun and DOSBox. A second compiler that agrees is good evidence; one that
# disagrees shows a line a person should look at. Run by hand (ctest runs it as program.fpc
# where fpc is installed):
#
#   fpc-compare.sh [-v] DIR [NAME...]
#
#   -v     show the differences of the known cases too
#   NAME   only these cases (default: every DIR/*.pas)
#
# Before fpc sees a source, two spellings of the dialect are turned into Free Pascal's: "/"
# (which divides integers here) becomes DIV, and text in double quotes goes in single quotes.
# The string procedures COPY, CONCAT and INSERT, whose arguments the dialect orders differently
# from Free Pascal's functions of those names, come from fpccompat.pas (loaded with -Fa).
# Standard output and the files left behind (NAME.after) are compared with every CR taken out,
# since Free Pascal on Linux ends lines with LF alone; the exit code only as zero or not, since
# Free Pascal's run-time errors have numbers of their own.
#
# Exit code: 0 when every difference is a known one, 1 when a case differs or fpc rejects a
# program without a known reason, 2 wrong usage, 77 when fpc is not installed or cannot build
# programs.
set -u
verbose=0
if [ "${1:-}" = "-v" ]; then
  verbose=1
  shift
fi
if [ $# -lt 1 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
  echo "usage: fpc-compare.sh [-v] DIR [NAME...]" >&2
  exit 2
fi
command -v fpc >/dev/null || { echo "fpc not installed: skipped"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
dir=$(cd "$1" && pwd) || exit 2
shift

# Cases whose results differ from Free Pascal's by design, each with the reason, by the name of
# their folder and their own. A known case that differs is listed as known; one that no longer
# differs is listed so that its entry can go.
declare -A known=(
  [cases/ansi]="CLS, CURSOR and the colour routines are this dialect's own"
  [cases/console]="a number ends at the first character that is not a digit, which it takes (12x is 12; Free Pascal stops with its error 106); a line longer than 80 characters fills one STRING and leaves the rest"
  [cases/divzero]="a run-time error prints \"error on line #\", the line and the message, and the output of the failing statement is not written"
  [cases/funcres]="inside a function its name is the result variable, which starts at 0 and may be read, passed as a VAR argument and used as a FOR control variable; Free Pascal takes the name followed by no assignment as a call"
  [cases/files]="CLOSE of a closed file is no error; Ctrl-Z ends a file; RESET of a missing file is no error and leaves EOF TRUE"
  [cases/formats]="without a width an integer takes 10 columns and a boolean 5"
  [cases/index]="indices are checked at run time (error 13); Free Pascal does not check without {\$R+}"
  [cases/keys]="KEYPRESSED and INKEY are this dialect's own"
  [cases/longstr]="a STRING holds 80 characters and a longer CONCAT stops with error 12 (a short string of Free Pascal holds 255)"
  [cases/nodir]="a REWRITE that DOS refuses stops with error 5; on Linux a backslash is part of the file name, so Free Pascal creates the file"
  [cases/notopen]="writing to a file that was never opened stops with error 1"
  [cases/overflow]="more output in one statement than the console buffer holds drops what was held, by design of the buffer"
  [cases/pastend]="reading past the end of a file stops with error 8; a boolean without a width takes 5 columns"
  [cases/rewrite]="the program's own name is no identifier here, so PROGRAM Rewrite does not hide REWRITE as it does for Free Pascal"
  [cases/strings]="strings compare by length first ('Z' < 'AA'); a boolean without a width takes 5 columns"
  [cases/toolarge]="an integer beyond 32767 in the input stops with error 9; Free Pascal takes 32768 as -32768"
  [examples/picture]="SETMODE and DRAW are this dialect's own"
  [examples/tune]="TONE is this dialect's own"
)

work=$(mktemp -d "${TMPDIR:-/tmp}/marlune-fpc.XXXXXX")
[ -n "${MARLUNE_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
if ! fpc -Mtp -FE"$work" "$here/fpccompat.pas" >"$work/compat.log" 2>&1; then
  echo "fpc cannot build programs here (fpccompat.pas did not compile): skipped"
  tail -5 "$work/compat.log"
  exit 77
fi

# The dialect's source as Free Pascal reads it: "/" outside comments and quoted text becomes
# DIV, "text" becomes 'text'.
translate() {
  awk '
    BEGIN { state = "code" }
    {
      out = ""
      n = length($0)
      for (i = 1; i <= n; i++) {
        c = substr($0, i, 1)
        d = substr($0, i + 1, 1)
        if (state == "code") {
          if (c == "{") state = "brace"
          else if (c == "(" && d == "*") { out = out "(*"; i++; state = "paren"; continue }
          else if (c == "\x27") state = "single"
          else if (c == "\"") { out = out "\x27"; state = "double"; continue }
          else if (c == "/") { out = out " DIV "; continue }
        } else if (state == "brace") {
          if (c == "}") state = "code"
        } else if (state == "paren") {
          if (c == "*" && d == ")") { out = out "*)"; i++; state = "code"; continue }
        } else if (state == "single") {
          if (c == "\x27") {
            if (d == "\x27") { out = out "\x27\x27"; i++; continue }
            state = "code"
          }
        } else if (state == "double") {
          if (c == "\"") {
            if (d == "\"") { out = out "\""; i++; continue }
            out = out "\x27"; state = "code"; continue
          }
          if (c == "\x27") { out = out "\x27\x27"; continue }
        }
        out = out c
      }
      # quoted text ends with its line
      if (state == "single" || state == "double") state = "code"
      print out
    }'
}

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for source in "$dir"/*.pas; do
    names+=("$(basename "$source" .pas)")
  done
fi

differ=0 same=0 knownCount=0
for name in "${names[@]}"; do
  source="$dir/$name.pas"
  [ -f "$source" ] || { echo "$name: no $source"; differ=$((differ + 1)); continue; }
  case_dir="$work/$name"
  mkdir -p "$case_dir/build" "$case_dir/drive"
  tr -d '\r' <"$source" | translate >"$case_dir/build/$name.pas"
  problems=()
  details="$case_dir/details"
  : >"$details"
  if ! fpc -Mtp -Fafpccompat -Fu"$work" -FE"$case_dir/build" "$case_dir/build/$name.pas" \
    >"$case_dir/fpc.log" 2>&1; then
    problems+=("fpc did not compile it")
    grep -E '(Error|Fatal):' "$case_dir/fpc.log" | head -5 >"$details"
  else
    [ -d "$dir/$name.files" ] && cp -R "$dir/$name.files/." "$case_dir/drive/"
    input=/dev/null
    [ -f "$dir/$name.in" ] && input="$dir/$name.in"
    # The shell's own report of a crashed program is left out: the exit code tells it.
    (cd "$case_dir/drive" && timeout 20 "$case_dir/build/$name" <"$input" >"$case_dir/stdout" 2>"$case_dir/stderr") 2>/dev/null
    code=$?
    expectedCode=0
    [ -f "$dir/$name.code" ] && expectedCode=$(tr -d ' \r\n' <"$dir/$name.code")
    # Free Pascal's run-time errors have numbers of their own: any failure stands for ours.
    if [ "$expectedCode" = 0 ] && [ "$code" != 0 ]; then
      problems+=("exit code $code, expected 0")
      head -3 "$case_dir/stderr" >>"$details"
    elif [ "$expectedCode" != 0 ] && [ "$code" = 0 ]; then
      problems+=("exit code 0, expected $expectedCode")
    fi
    expectedOut="$dir/$name.out"
    [ -f "$expectedOut" ] || expectedOut=/dev/null
    if ! diff <(tr -d '\r' <"$expectedOut") <(tr -d '\r' <"$case_dir/stdout") >"$case_dir/out.diff"; then
      problems+=("standard output differs")
      { echo "--- standard output (< expected, > fpc):"; head -20 "$case_dir/out.diff"; } >>"$details"
    fi
    if [ -d "$dir/$name.after" ]; then
      for expectedFile in "$dir/$name.after"/*; do
        file=$(basename "$expectedFile")
        if [ ! -f "$case_dir/drive/$file" ]; then
          problems+=("no file $file")
        elif ! diff <(tr -d '\r' <"$expectedFile") <(tr -d '\r' <"$case_dir/drive/$file") >"$case_dir/file.diff"; then
          problems+=("file $file differs")
          { echo "--- $file (< expected, > fpc):"; head -10 "$case_dir/file.diff"; } >>"$details"
        fi
      done
    fi
  fi
  reason=${known[$(basename "$dir")/$name]:-}
  if [ ${#problems[@]} -eq 0 ]; then
    same=$((same + 1))
    if [ -n "$reason" ]; then
      echo "$name: same as fpc, though listed as a known difference ($reason)"
    else
      echo "$name: same"
    fi
  elif [ -n "$reason" ]; then
    knownCount=$((knownCount + 1))
    echo "$name: known difference: $reason"
    [ "$verbose" = 1 ] && sed 's/^/    /' "$details"
  else
    differ=$((differ + 1))
    summary=$(printf '%s; ' "${problems[@]}")
    echo "$name: DIFFERS: ${summary%; }"
    sed 's/^/    /' "$details"
  fi
done
echo "$same same, $knownCount known differences, $differ to look at"
[ "$differ" -eq 0 ]
