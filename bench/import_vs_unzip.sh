#!/usr/bin/env bash
# Times the APK import against unzip on the same archive and the same
# entries: `kbl --import` reads the archive, inflates every entry it takes and
# writes the pack; `unzip -p` inflates the same entries into one file. Also
# the peak memory (resident set) of each.
#
#   bench/import_vs_unzip.sh [BUILD_DIR] [APK] [RUNS]
#
# BUILD_DIR defaults to ./build (it must hold kbl, and kbl-demo-apk when no APK
# is given); RUNS defaults to 7. Without an APK the demo APK is made with
# 52 MiB of other entries the import passes over (about 60 MB in all, as a
# real APK carries native libraries and assets besides the game's data).
# The two commands run in turn, A B A B ..., so a drift in the machine's
# speed touches both alike; the median of each and the median of the
# per-pair ratios are printed, and the goals are checked: the import at most
# 1.0 times unzip's time, its peak memory at most the pack's size + 64 MiB.
set -euo pipefail

build=${1:-build}
apk=${2:-}
runs=${3:-7}
kbl="$build/kbl"
work=$(mktemp -d "${TMPDIR:-/tmp}/kbl-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

[ -x "$kbl" ] || { echo "no $kbl: build first" >&2; exit 2; }
command -v unzip >/dev/null || { echo "unzip is not installed" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "GNU time is not installed (Debian package time)" >&2; exit 2; }
if [ -z "$apk" ]; then
    gen="$build/kbl-demo-apk"
    [ -x "$gen" ] || { echo "no APK given and no $gen to make one" >&2; exit 2; }
    apk="$work/demo.apk"
    "$gen" "$apk" --padding 52 >/dev/null 2>&1
fi

# The entries the import takes: the manifest, the sheets, the raw maps,
# sounds and jingle, the language texts and the code.
unzip -Z1 "$apk" | grep -E '^(AndroidManifest\.xml|classes\.dex|res/drawable-hdpi/[^/]*\.png|res/raw/.*|assets/language\..*)$' \
    >"$work/entries"
mapfile -t entries <"$work/entries"

now_ns() { date +%s%N; }
median() { sort -n | awk '{v[NR]=$1} END {if (NR % 2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }

run_import() { KBL_NO_BUNDLE=1 "$@" "$kbl" --import "$apk" --out "$work/bench.pack" >/dev/null 2>&1; }
run_unzip() { "$@" unzip -p "$apk" "${entries[@]}" >"$work/unzipped.bin"; }
# The same under GNU time, which writes the peak resident size in KiB.
peak_of() { "$1" /usr/bin/time -q -f %M -o "$work/peak"; tail -n 1 "$work/peak"; }

# One warm-up of each, so both start from a warm page cache.
run_import
run_unzip

: >"$work/a"; : >"$work/b"; : >"$work/r"; : >"$work/ma"; : >"$work/mb"
for ((i = 0; i < runs; i++)); do
    t0=$(now_ns); run_import; t1=$(now_ns)
    run_unzip; t2=$(now_ns)
    a=$((t1 - t0)); b=$((t2 - t1))
    echo "$a" >>"$work/a"; echo "$b" >>"$work/b"
    awk -v a="$a" -v b="$b" 'BEGIN {printf "%.4f\n", a / b}' >>"$work/r"
    peak_of run_import >>"$work/ma"
    peak_of run_unzip >>"$work/mb"
done

size=$(stat -c %s "$apk")
pack=$(stat -c %s "$work/bench.pack")
ratio=$(median <"$work/r")
peak_import=$(median <"$work/ma")
peak_unzip=$(median <"$work/mb")
limit_kib=$(( pack / 1024 + 64 * 1024 ))
printf 'archive: %s (%d bytes, %d entries taken), %d runs each\n' "$apk" "$size" "${#entries[@]}" "$runs"
printf 'kbl --import  median %8.1f ms   peak %7.1f MiB\n' "$(median <"$work/a" | awk '{print $1 / 1e6}')" \
    "$(awk -v k="$peak_import" 'BEGIN {print k / 1024}')"
printf 'unzip -p      median %8.1f ms   peak %7.1f MiB\n' "$(median <"$work/b" | awk '{print $1 / 1e6}')" \
    "$(awk -v k="$peak_unzip" 'BEGIN {print k / 1024}')"
printf 'pack: %d bytes (%.1f MiB)\n' "$pack" "$(awk -v p="$pack" 'BEGIN {print p / 1048576}')"
printf 'ratio import/unzip, median of pairs: %s (goal: at most 1.0) %s\n' "$ratio" \
    "$(awk -v r="$ratio" 'BEGIN {print (r <= 1.0) ? "met" : "MISSED"}')"
printf 'peak memory of the import: %.1f MiB (goal: at most the pack + 64 MiB = %.1f MiB) %s\n' \
    "$(awk -v k="$peak_import" 'BEGIN {print k / 1024}')" "$(awk -v k="$limit_kib" 'BEGIN {print k / 1024}')" \
    "$( [ "$peak_import" -le "$limit_kib" ] && echo met || echo MISSED)"
