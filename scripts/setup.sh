#!/usr/bin/env bash
# Sets up a Debian 12 machine for Kobble and builds it: system packages,
# SDL3 (built once into a per-user cache when the system has none), then
# CMake + Ninja into build/. Safe to run again: it only does what is missing.
#
#   scripts/setup.sh play   what playing needs: kbl and the demo-data generator
#   scripts/setup.sh        everything: also the tests, benchmarks and the tools they call
#
# Each stage shows one line; the full output of apt and the build goes to
# build/setup.log, whose path is shown when a stage fails.
set -euo pipefail
cd "$(dirname "$0")/.."

MODE="${1:-all}"
case "$MODE" in
    play | all) ;;
    *) echo "usage: scripts/setup.sh [play|all]" >&2; exit 2 ;;
esac

BUILD_DIR="${KBL_BUILD_DIR:-build}"
mkdir -p "$BUILD_DIR"
LOG="$BUILD_DIR/setup.log"
: > "$LOG"

say() { printf 'setup: %s\n' "$*" >&2; }
# Runs one stage with its output in the log: one line on success, the log's
# path and its last lines on failure.
stage() {
    local what="$1"
    shift
    printf '\n== %s\n' "$what" >> "$LOG"
    if "$@" >> "$LOG" 2>&1; then
        say "$what: done"
    else
        say "$what: FAILED, see $LOG (last lines below)"
        tail -n 15 "$LOG" | sed 's/^/  | /' >&2
        exit 1
    fi
}
as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"
    elif command -v sudo >/dev/null 2>&1; then sudo "$@"
    else echo "need root rights to install packages (no sudo found): $*"; return 1
    fi
}

# What building and playing needs. The demo-data generator makes the
# jingle's 3GP with ffmpeg, so a new player's demo has the jingle too.
PACKAGES_PLAY=(
    build-essential cmake ninja-build pkg-config git ca-certificates
    libstb-dev libvorbis-dev ffmpeg
)
# What the tests, benchmarks and fuzz targets need besides.
PACKAGES_TEST=(
    libgtest-dev ccache
    clang libclang-rt-14-dev
    unzip dexdump aapt time
    libavcodec-dev libavformat-dev libavutil-dev
    xvfb x11-apps x11-utils imagemagick openbox xdotool libx11-dev
    weston mesa-vulkan-drivers vulkan-tools libvulkan1
    desktop-file-utils appstream
    lintian debootstrap file
)

packages=("${PACKAGES_PLAY[@]}")
[ "$MODE" = all ] && packages+=("${PACKAGES_TEST[@]}")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
apt_install() {
    as_root apt-get update -qq || echo "apt-get update failed; trying with the current lists"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
}
if [ ${#missing[@]} -gt 0 ]; then
    stage "installing ${#missing[@]} packages (${missing[*]})" apt_install "${missing[@]}"
else
    say "system packages: present"
fi

# scripts/sdl3.sh prints the prefix on its last line of standard output.
find_sdl() { bash scripts/sdl3.sh > "$BUILD_DIR/sdl3-prefix.txt"; }
if ls "${KBL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kobble}"/sdl3-*/.kobble-complete >/dev/null 2>&1 ||
    pkg-config --exists 'sdl3 >= 3.2' 2>/dev/null; then
    stage "SDL3" find_sdl
else
    stage "SDL3 (building it once into the cache: a few minutes)" find_sdl
fi
sdl_prefix=$(tail -n 1 "$BUILD_DIR/sdl3-prefix.txt")
rm -f "$BUILD_DIR/sdl3-prefix.txt"

# The real-window tests draw with Vulkan on a newer lavapipe than Debian 12's
# (scripts/lavapipe.sh says why); kept in the cache, used only by those tests.
if [ "$MODE" = all ]; then
    find_lavapipe() { bash scripts/lavapipe.sh >/dev/null; }
    stage "software Vulkan for the tests" find_lavapipe
fi

on_off() { [ "$MODE" = all ] && echo ON || echo OFF; }
cmake_args=(-S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${KBL_BUILD_TYPE:-RelWithDebInfo}"
    -DKBL_TESTS="$(on_off)" -DKBL_BENCH="$(on_off)")
# SDL3_DIR is named too: a build folder configured against an older cached
# SDL would otherwise keep finding that one.
[ -n "$sdl_prefix" ] && cmake_args+=(-DCMAKE_PREFIX_PATH="$sdl_prefix" -DSDL3_DIR="$sdl_prefix/lib/cmake/SDL3")
# A compiler cache, when installed, makes rebuilds in other clones quick: paths
# below the clone count relative to it, so every clone shares the entries.
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$PWD"
    cmake_args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
stage "configuring into $BUILD_DIR" cmake "${cmake_args[@]}"

build_targets=()
[ "$MODE" = play ] && build_targets=(--target kbl kbl-demo-apk)
stage "building$([ "$MODE" = play ] && echo " kbl and the demo-data generator" || echo " everything")" \
    cmake --build "$BUILD_DIR" "${build_targets[@]}"
say "ready: $BUILD_DIR/kbl"
