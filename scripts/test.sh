#!/bin/sh
# Builds everything and runs the whole test suite: first the normal build (build/), then the
# same suite built with AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/), then
# a Release build (build-release/). Warnings are errors in all of them.
#   scripts/test.sh           all three builds
#   scripts/test.sh --quick   the normal build only
set -eu
cd "$(dirname "$0")/.."
quick=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    -h|--help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "test.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done
scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {
  dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DMARLUNE_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  # The tests' programs keep their hand-off record in a folder of the suite's own, never in the
  # user's (nor in one another suite shares).
  mkdir -p "$dir/run" && chmod 700 "$dir/run"
  XDG_RUNTIME_DIR=$(cd "$dir/run" && pwd) ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "$quick" -eq 0 ]; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0 \
    run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" \
      -DMARLUNE_SANITIZE=ON -DMARLUNE_BENCH=OFF
  # The configuration of anyone who builds the sources (-O3, no debug information): it compiles
  # differently, so it is built and its tests run too.
  run_suite build-release -DCMAKE_BUILD_TYPE=Release
fi
