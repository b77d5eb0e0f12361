#!/usr/bin/env bash
# Sets everything up and runs the whole test suite headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh all
export SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy
cd "${KBL_BUILD_DIR:-build}"
ctest --output-on-failure -j"$(nproc)" --timeout 900
# CTest runs every unit test in a process of its own. Once more, all of them
# in one process and in a random order, so that a test which leans on what an
# earlier one left behind (a hint, a global, a file) shows up. The seed is
# printed, so that a failing order can be run again.
seed=$(( $(date +%s) % 99999 + 1 ))
echo "unit tests in one process, shuffled with seed $seed"
KBL_NO_BUNDLE=1 timeout 1200 ./kbl_tests --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1
