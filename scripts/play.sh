#!/usr/bin/env bash
# Sets everything up and starts Kobble. When no game data exists yet, it makes
# the original demo data, imports it and says how to import your own APK.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR="${KBL_BUILD_DIR:-build}"
kbl="$BUILD_DIR/kbl"
if ! "$kbl" --packinfo >/dev/null 2>&1; then
    if [ -x "$BUILD_DIR/kbl-demo-apk" ]; then
        echo "No game data found: making the demo data (original stand-in art, maps and sounds)."
        "$BUILD_DIR/kbl-demo-apk" "$BUILD_DIR/demo.apk"
        if "$kbl" --import "$BUILD_DIR/demo.apk"; then
            echo "You are playing with DEMO data. For the real game, import your own APK:"
            echo "  $kbl --import /path/to/your-game.apk    (or drop the APK onto the window)"
        fi
    fi
fi
exec "$kbl" "$@"
