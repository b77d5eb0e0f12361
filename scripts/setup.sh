#!/usr/bin/env bash
# Sets up a Debian 12 machine for Kobble and builds it: system packages,
# SDL3 (built once into a per-user cache when the system has none), then
# CMake + Ninja into build/. Safe to run again: it only does what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { printf 'setup: %s\n' "$*" >&2; }
as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"
    elif command -v sudo >/dev/null 2>&1; then sudo "$@"
    else say "need root rights to install packages (no sudo found): $*"; exit 1
    fi
}

PACKAGES=(
    build-essential cmake ninja-build pkg-config git ca-certificates
    libstb-dev libgtest-dev libvorbis-dev
    clang libclang-rt-14-dev
    unzip dexdump ffmpeg
    xvfb x11-apps x11-utils imagemagick openbox xdotool
)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    say "installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
else
    say "system packages present"
fi

sdl_prefix=$(bash scripts/sdl3.sh | tail -n 1)

BUILD_DIR="${KBL_BUILD_DIR:-build}"
cmake_args=(-S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${KBL_BUILD_TYPE:-RelWithDebInfo}")
[ -n "$sdl_prefix" ] && cmake_args+=(-DCMAKE_PREFIX_PATH="$sdl_prefix")
say "configuring into $BUILD_DIR"
cmake "${cmake_args[@]}" >&2
say "building"
cmake --build "$BUILD_DIR" >&2
say "built $BUILD_DIR/kbl"
