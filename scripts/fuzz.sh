#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, stb compiled in) into build-fuzz, with the seed
# corpus the build makes from the demo data, and runs every target:
#   scripts/fuzz.sh [SECONDS] [TARGET ...]     each target for SECONDS (default 60)
#   scripts/fuzz.sh --runs N [TARGET ...]      each target for N executions
# A long run keeps what it finds new in build-fuzz/corpus-TARGET; a run of N
# executions starts from the seeds alone, so it does the same work every time.
# Prints executions, executions per second and findings per target; exits 1
# when any target found a crash, a leak or a timeout (the input is kept in
# build-fuzz/findings-TARGET/).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=""
seconds=60
if [ "${1:-}" = --runs ]; then
    runs="${2:?--runs needs a count}"
    shift 2
elif [ $# -gt 0 ]; then
    seconds="$1"
    shift
fi

sdl_prefix=$(bash scripts/sdl3.sh | tail -n 1)
args=(-S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKBL_FUZZ=ON -DKBL_TESTS=OFF -DKBL_BENCH=OFF)
[ -n "$sdl_prefix" ] && args+=(-DCMAKE_PREFIX_PATH="$sdl_prefix")
if command -v ccache >/dev/null 2>&1; then
    # Paths below the clone count relative to it, so every clone shares the cache.
    export CCACHE_BASEDIR="$PWD"
    args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake "${args[@]}" >/dev/null
cmake --build build-fuzz -j "$(nproc)" >&2

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for f in fuzz/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

# Inputs stay small: every format here has its interesting structure in its
# first few kilobytes, and a short input keeps each execution fast.
max_len() {
    case "$1" in
        fuzz_aac) echo 1024;;
        fuzz_maps) echo 512;;
        fuzz_texts) echo 2048;;
        fuzz_dex) echo 16384;;
        *) echo 4096;;
    esac
}

status=0
printf '%-12s %12s %10s %9s\n' target executions exec/s findings
for t in "${targets[@]}"; do
    seeds="build-fuzz/seeds/$t"
    findings="build-fuzz/findings-$t"
    mkdir -p "$findings"
    rm -f "$findings"/*
    log="build-fuzz/$t.log"
    opts=(-max_len="$(max_len "$t")" -rss_limit_mb=2048 -timeout=20 -print_final_stats=1
          -artifact_prefix="$findings/")
    if [ -n "$runs" ]; then
        corpus="$(mktemp -d)"
        opts+=(-runs="$runs" -seed=1)
    else
        corpus="build-fuzz/corpus-$t"
        mkdir -p "$corpus"
        opts+=(-max_total_time="$seconds")
    fi
    dirs=("$corpus")
    [ -d "$seeds" ] && dirs+=("$seeds")
    rc=0
    began=$(date +%s%N)
    ./build-fuzz/"$t" "${opts[@]}" "${dirs[@]}" >"$log" 2>&1 || rc=$?
    ms=$(( ($(date +%s%N) - began) / 1000000 ))
    [ -n "$runs" ] && rm -rf "$corpus"
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    # libFuzzer's own rate counts whole seconds only (a short run shows 0);
    # this one is over the run's wall time, loading the corpus included.
    rate="?"
    [ -n "$execs" ] && [ "$ms" -gt 0 ] && rate=$((execs * 1000 / ms))
    found=$(find "$findings" -type f ! -name "slow-unit-*" | wc -l)
    if [ "$rc" -ne 0 ] && [ "$found" -eq 0 ]; then found="error"; fi
    printf '%-12s %12s %10s %9s\n' "$t" "${execs:-?}" "$rate" "$found"
    if [ "$found" != 0 ]; then
        status=1
        grep -E 'ERROR|SUMMARY|runtime error' "$log" | head -n 5 >&2 || true
        echo "  log: $log; inputs: $findings/" >&2
    fi
done
exit $status
