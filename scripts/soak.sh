#!/usr/bin/env bash
# The long form of the monkey soak (tests/monkey_soak.sh): random real X input
# for MINUTES (30) in a window under Xvfb, then the resident-memory figures.
# Passes when the program runs to the end and its memory grew by less than
# 1 MiB a minute after the first minute.
#   scripts/soak.sh [BUILD_DIR] [MINUTES]
# KBL_SOAK_SEED picks another random sequence; SDL_RENDER_DRIVER=software
# measures with the software renderer.
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
minutes="${2:-30}"
# bash reads a script as it runs it: the run uses copies, so that the tests
# may be edited meanwhile.
copy="$(mktemp -d "${TMPDIR:-/tmp}/kbl-soak.XXXXXX")"
trap 'rm -rf "$copy"' EXIT
cp -r tests/monkey_soak.sh tests/helpers "$copy/"
samples="$copy/rss.txt"
: >"$samples"
KBL_SOAK_SECONDS=$((minutes * 60)) KBL_SOAK_MARGIN_KIB=$((minutes * 1024)) KBL_SOAK_RSS_LOG="$samples" \
    bash "$copy/monkey_soak.sh" "$build/kbl" "$build"
status=$?
# Samples are "seconds:KiB", one every 10 s.
awk -F: -v minutes="$minutes" '
    $1 >= 60 && first == "" { first = $2; first_t = $1 }
    { last = $2; last_t = $1; if ($2 > peak) peak = $2 }
    END {
        if (first == "" || last_t <= first_t) { print "soak: too short for a figure"; exit 1 }
        rate = (last - first) / ((last_t - first_t) / 60)
        printf "soak: %d min; resident memory %d KiB at 1 min, %d KiB at the end, peak %d KiB\n",
            minutes, first, last, peak
        printf "soak: growth after the first minute: %.1f KiB a minute (goal: under 1024)\n", rate
        exit !(rate < 1024)
    }' "$samples" || status=1
exit $status
