#!/bin/sh
# Builds the fuzz targets with clang and libFuzzer (build-fuzz/) and runs each for a while.
#   scripts/fuzz.sh [SECONDS]     default 60 seconds per target
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARLUNE_FUZZ=ON -DMARLUNE_SANITIZE=ON -DMARLUNE_BENCH=OFF
cmake --build build-fuzz -j "$(nproc)"
for target in build-fuzz/bin/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  # An absolute corpus folder: some targets work in a folder of their own.
  corpus="$(pwd)/build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  echo "fuzz: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 "$corpus"
done
