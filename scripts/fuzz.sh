#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a while.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
sdl_prefix=$(bash scripts/sdl3.sh | tail -n 1)
args=(-S . -B build-fuzz -G Ninja -DKBL_FUZZ=ON -DKBL_TESTS=OFF -DKBL_BENCH=OFF)
[ -n "$sdl_prefix" ] && args+=(-DCMAKE_PREFIX_PATH="$sdl_prefix")
CC=clang CXX=clang++ cmake "${args[@]}" >/dev/null
cmake --build build-fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for f in fuzz/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
for t in "${targets[@]}"; do
    corpus="build-fuzz/corpus-$t"
    mkdir -p "$corpus"
    echo "== $t ($seconds s)"
    ./build-fuzz/"$t" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 "$corpus" 2>&1 | tail -n 1
done
