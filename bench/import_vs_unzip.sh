#!/usr/bin/env bash
# Times the APK import against unzip on the same archive: both read the whole
# archive, inflate every entry they keep and write the result to disk.
#
#   bench/import_vs_unzip.sh [BUILD_DIR] [APK] [RUNS]
#
# BUILD_DIR defaults to ./build (it must hold kbl, and kbl-demo-apk when no APK
# is given); RUNS defaults to 7. The two commands run in turn, A B A B ..., so
# a drift in the machine's speed touches both alike; the median of each and
# the median of the per-pair ratios are printed.
set -euo pipefail

build=${1:-build}
apk=${2:-}
runs=${3:-7}
kbl="$build/kbl"
work=$(mktemp -d "${TMPDIR:-/tmp}/kbl-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

[ -x "$kbl" ] || { echo "no $kbl: build first" >&2; exit 2; }
command -v unzip >/dev/null || { echo "unzip is not installed" >&2; exit 2; }
if [ -z "$apk" ]; then
    gen="$build/kbl-demo-apk"
    [ -x "$gen" ] || { echo "no APK given and no $gen to make one" >&2; exit 2; }
    apk="$work/demo.apk"
    "$gen" "$apk" >/dev/null
fi

now_ns() { date +%s%N; }
median() { sort -n | awk '{v[NR]=$1} END {if (NR % 2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }

run_import() { KBL_NO_BUNDLE=1 "$kbl" --import "$apk" --out "$work/bench.pack" >/dev/null 2>&1; }
run_unzip() { rm -rf "$work/unzipped"; unzip -q -o "$apk" -d "$work/unzipped"; }

# One warm-up of each, so both start from a warm page cache.
run_import
run_unzip

: >"$work/a"; : >"$work/b"; : >"$work/r"
for ((i = 0; i < runs; i++)); do
    t0=$(now_ns); run_import; t1=$(now_ns)
    run_unzip; t2=$(now_ns)
    a=$((t1 - t0)); b=$((t2 - t1))
    echo "$a" >>"$work/a"; echo "$b" >>"$work/b"
    awk -v a="$a" -v b="$b" 'BEGIN {printf "%.4f\n", a / b}' >>"$work/r"
done

size=$(stat -c %s "$apk")
printf 'archive: %s (%d bytes), %d runs each\n' "$apk" "$size" "$runs"
printf 'kbl --import  median %8.1f ms\n' "$(median <"$work/a" | awk '{print $1 / 1e6}')"
printf 'unzip -o      median %8.1f ms\n' "$(median <"$work/b" | awk '{print $1 / 1e6}')"
printf 'ratio import/unzip, median of pairs: %s\n' "$(median <"$work/r")"
