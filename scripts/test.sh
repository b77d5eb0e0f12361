#!/usr/bin/env bash
# Sets everything up and runs the whole test suite headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh all
export SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy
cd "${KBL_BUILD_DIR:-build}"
ctest --output-on-failure -j"$(nproc)" --timeout 900
