#!/bin/sh
# The quick start: installs the Debian packages the build needs, builds every program into
# build/ (executables in build/bin/), then compiles and runs examples/hello.pas with them.
#   scripts/quickstart.sh          (set CMAKE_BUILD_PARALLEL_LEVEL to limit the build's jobs)
set -eu
cd "$(dirname "$0")/.."
case "${1:-}" in
    -h | --help) sed -n '2,4p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    "") ;;
    *) echo "quickstart.sh: unknown option $1" >&2; exit 2 ;;
esac

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build

for program in marlune forge quill comrun; do
    if [ ! -x "build/bin/$program" ]; then
        echo "quickstart: build/bin/$program was not built" >&2
        exit 1
    fi
done

# The example runs in a folder of its own, so its program is written there and not beside the
# example's source.
mkdir -p build/quickstart
cp examples/hello.pas build/quickstart/hello.pas
echo
echo "quickstart: compiling and running examples/hello.pas"
build/bin/marlune run build/quickstart/hello.pas
echo
echo "quickstart: everything is built. Start the workbench on a program with, for example,"
echo "    mkdir -p ~/pascal && cp examples/sieve.pas ~/pascal/ && build/bin/marlune ~/pascal/sieve.pas"
echo "and read README.md and docs/language.md for the cycle, the keys and the language."
