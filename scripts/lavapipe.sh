#!/usr/bin/env bash
# Makes a software Vulkan driver for the real-window tests and prints the
# path of its driver manifest (for VK_DRIVER_FILES) on the last line of
# standard output. Debian 12's own lavapipe (Mesa 22.3) crashes in its draw
# thread on the first triangles of SDL's Vulkan renderer; the lavapipe of
# Debian 12's backports (Mesa 25) draws them and also offers
# VK_EXT_swapchain_colorspace. Its driver library is unpacked once into the
# per-user cache, beside a manifest naming it: nothing of the system changes,
# and only a process given that manifest uses it.
set -euo pipefail
cd "$(dirname "$0")/.."

CACHE_ROOT="${KBL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kobble}"
SUITE="${KBL_LAVAPIPE_SUITE:-bookworm-backports}"
RECIPE="mesa-vulkan-drivers $SUITE, lavapipe only"
dir="$CACHE_ROOT/lavapipe-$SUITE"
say() { printf 'lavapipe: %s\n' "$*" >&2; }

if ! [ -f "$dir/.kobble-complete" ] || [ "$(cat "$dir/.kobble-complete")" != "$RECIPE" ]; then
    say "fetching lavapipe from Debian's $SUITE mesa-vulkan-drivers"
    rm -rf "$dir" "$dir.new"
    mkdir -p "$dir.new/deb"
    . scripts/apt-private.sh
    apt_private "$dir.new/apt" deb "$SUITE" >&2
    (cd "$dir.new/deb" && APT_CONFIG="$dir.new/apt/apt.conf" apt-get download -qq mesa-vulkan-drivers >&2)
    dpkg-deb -x "$dir.new"/deb/mesa-vulkan-drivers_*.deb "$dir.new/x"
    lib=$(find "$dir.new/x" -name 'libvulkan_lvp.so' | head -n 1)
    [ -n "$lib" ] || { say "no libvulkan_lvp.so in the package"; exit 1; }
    cp "$lib" "$dir.new/libvulkan_lvp.so"
    api=$(sed -n 's/.*"api_version": *"\([^"]*\)".*/\1/p' "$dir.new"/x/usr/share/vulkan/icd.d/lvp_icd*.json | head -n 1)
    printf '{\n    "file_format_version": "1.0.0",\n    "ICD": {\n        "library_path": "%s",\n        "api_version": "%s"\n    }\n}\n' \
        "$dir/libvulkan_lvp.so" "${api:-1.3.0}" > "$dir.new/lvp_icd.json"
    dpkg-deb -f "$dir.new"/deb/mesa-vulkan-drivers_*.deb Version > "$dir.new/version"
    rm -rf "$dir.new/apt" "$dir.new/deb" "$dir.new/x"
    printf '%s' "$RECIPE" > "$dir.new/.kobble-complete"
    mv "$dir.new" "$dir"
fi
say "lavapipe of Mesa $(cat "$dir/version") in $dir"
echo "$dir/lvp_icd.json"
