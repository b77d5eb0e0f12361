#!/usr/bin/env bash
# Sets up and builds what playing needs, then starts Kobble. When no game data
# exists yet, it makes the original demo data, imports it and says how to
# import your own APK.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh play
BUILD_DIR="${KBL_BUILD_DIR:-build}"
kbl="$BUILD_DIR/kbl"

# Without a display kbl can only say so; say nothing about playing before that.
have_display=1
if [ "$(uname -s)" = Linux ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${SDL_VIDEO_DRIVER:-}" ]; then
    have_display=0
fi

if ! "$kbl" --packinfo >/dev/null 2>&1; then
    if [ -x "$BUILD_DIR/kbl-demo-apk" ]; then
        echo "No game data found: making the demo data (original stand-in art, maps and sounds)."
        "$BUILD_DIR/kbl-demo-apk" "$BUILD_DIR/demo.apk" >/dev/null
        if "$kbl" --import "$BUILD_DIR/demo.apk" 2>/dev/null && [ "$have_display" = 1 ]; then
            echo "You are playing with DEMO data. For the real game, import your own APK:"
            echo "  $kbl --import /path/to/your-game.apk    (or drop the APK onto the window)"
        fi
    fi
fi
exec "$kbl" "$@"
