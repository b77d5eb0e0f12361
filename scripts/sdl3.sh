#!/usr/bin/env bash
# Makes SDL3 available for the build. Debian 12 carries no SDL3, so when the
# system has none we build it once from the source package of the next Debian
# release and keep the result in a per-user cache, outside the repository.
# Prints the install prefix (or nothing when the system SDL3 is used) on the
# last line of standard output; everything else goes to standard error.
#
# `scripts/sdl3.sh windows` builds the same source for 64-bit Windows with the
# mingw-w64 cross compiler (SDL's own toolchain file) into its own prefix.
set -euo pipefail

script_dir=$(cd "$(dirname "$0")" && pwd)
SDL3_TARGET="${1:-native}"
case "$SDL3_TARGET" in
    native) prefix_stem="sdl3" ;;
    windows) prefix_stem="sdl3-win64" ;;
    *) printf 'sdl3: unknown target %s (native or windows)\n' "$SDL3_TARGET" >&2; exit 2 ;;
esac

SDL3_WANT="${KBL_SDL3_VERSION:-3.2}"
SDL3_SUITE="${KBL_SDL3_SUITE:-trixie}"
CACHE_ROOT="${KBL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kobble}"

say() { printf 'sdl3: %s\n' "$*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

build_packages=(build-essential cmake ninja-build pkg-config dpkg-dev ca-certificates debian-archive-keyring xz-utils)
if [ "$SDL3_TARGET" = native ]; then
    build_packages+=(libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxfixes-dev libxi-dev libxss-dev libxtst-dev
                     libxkbcommon-dev libasound2-dev libpulse-dev libgl-dev libegl-dev libgles-dev libdrm-dev
                     libwayland-dev wayland-protocols libdecor-0-dev libgbm-dev libvulkan-dev libpipewire-0.3-dev)
else
    build_packages+=(mingw-w64 wine wine64)
fi

# A system SDL3 of the 3.2 series wins.
if [ "$SDL3_TARGET" = native ] && pkg-config --exists 'sdl3 >= 3.2' 2>/dev/null; then
    say "using the system's SDL3 $(pkg-config --modversion sdl3)"
    echo ""
    exit 0
fi

# How the cached build is made; a cache made another way is built again. The
# native library keeps its frame pointers, so that the sanitizer builds' fast
# stack walks go through SDL into the program's frames (a leak report names
# who asked for the memory) and profilers see whole stacks.
#
# Both builds carry the renderers that can output HDR (Vulkan everywhere,
# Direct3D 11 on Windows). Every window system, GPU and sound library is
# loaded at run time, so the program needs none of them to start. A recipe
# gets its own folder, so caches made another way stay usable beside it.
if [ "$SDL3_TARGET" = native ]; then
    SDL3_RECIPE="frame pointers; x11 wayland kmsdrm vulkan; alsa pulseaudio pipewire"
else
    SDL3_RECIPE="direct3d11 vulkan"
fi
recipe_tag=$(printf '%s' "$SDL3_RECIPE" | sha1sum | cut -c1-8)

# A finished cache is reused at once.
for done_mark in "$CACHE_ROOT"/"$prefix_stem"-"$SDL3_WANT".*/.kobble-complete; do
    if [ -f "$done_mark" ] && [ "$(cat "$done_mark")" = "$SDL3_RECIPE" ]; then
        prefix=$(dirname "$done_mark")
        say "using cached SDL3 in $prefix"
        echo "$prefix"
        exit 0
    fi
done

say "no $SDL3_TARGET SDL3 yet: building it once from Debian's $SDL3_SUITE source package"

srcdir="$CACHE_ROOT/src"
mkdir -p "$srcdir"
# A source package fetched by an earlier run is used again.
have_dsc() { ls -1 "$srcdir"/libsdl3_"$SDL3_WANT".*.dsc 2>/dev/null | sort -V | tail -n 1; }
dsc=$(have_dsc || true)
if [ -n "$dsc" ]; then
    for part in $(awk '/^Files:/ { on = 1; next } /^[^ ]/ { on = 0 } on { print $3 }' "$dsc"); do
        [ -f "$srcdir/$part" ] || dsc=""
    done
fi
if [ -z "$dsc" ]; then

# The mirror comes from the machine's own apt sources, in either format.
mirror=""
if [ -f /etc/apt/sources.list ]; then
    mirror=$(awk '$1 == "deb" || $1 == "deb-src" {
                  for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
             /etc/apt/sources.list | grep -v -- '-security' | head -n 1 || true)
fi
if [ -z "$mirror" ]; then
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # Only stanzas that serve Debian's main archive (not security, not third parties).
        cand=$(awk 'BEGIN { RS = ""; FS = "\n" }
            {
                uris = ""; suites = ""; enabled = 1
                for (i = 1; i <= NF; i++) {
                    line = $i
                    if (line ~ /^URIs:/)    { sub(/^URIs:[ \t]*/, "", line); uris = line }
                    if (line ~ /^Suites:/)  { sub(/^Suites:[ \t]*/, "", line); suites = line }
                    if (line ~ /^Enabled:[ \t]*no/) enabled = 0
                }
                if (enabled && uris != "" && suites ~ /(bookworm|trixie|stable|testing|sid)([ \t]|$)/ && suites !~ /security/) {
                    split(uris, u, /[ \t]+/); print u[1]; exit
                }
            }' "$f")
        if [ -n "$cand" ]; then mirror="$cand"; break; fi
    done
fi
if [ -z "$mirror" ]; then
    say "could not find a Debian mirror in /etc/apt/sources.list or /etc/apt/sources.list.d/*.sources"
    exit 1
fi
mirror="${mirror%/}"
say "mirror from the system's apt sources: $mirror"

say "installing build packages with apt-get"
as_root apt-get update -qq >&2 || say "apt-get update failed; trying with the current lists"
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${build_packages[@]}" >&2

aptdir="$CACHE_ROOT/apt"
mkdir -p "$aptdir/lists/partial" "$aptdir/archives/partial" "$aptdir/etc/sources.list.d" \
         "$aptdir/etc/preferences.d"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
printf 'deb-src [signed-by=%s] %s %s main\n' "$keyring" "$mirror" "$SDL3_SUITE" > "$aptdir/etc/sources.list"
cat > "$aptdir/apt.conf" <<CONF
Dir::State "$aptdir";
Dir::State::Lists "$aptdir/lists";
Dir::State::status "$aptdir/status";
Dir::Cache "$aptdir";
Dir::Cache::archives "$aptdir/archives";
Dir::Etc::SourceList "$aptdir/etc/sources.list";
Dir::Etc::SourceParts "$aptdir/etc/sources.list.d";
Dir::Etc::Preferences "$aptdir/etc/preferences.d";
Dir::Etc::PreferencesParts "$aptdir/etc/preferences.d";
APT::Sandbox::User "root";
Debug::NoLocking "true";
CONF
: > "$aptdir/status"
export APT_CONFIG="$aptdir/apt.conf"

say "fetching the $SDL3_SUITE source index (signatures checked by apt)"
apt-get update -qq >&2
cd "$srcdir"
say "downloading the libsdl3 source package"
apt-get source --download-only libsdl3 >&2
dsc=$(ls -1 "$srcdir"/libsdl3_*.dsc | sort -V | tail -n 1)
unset APT_CONFIG
else
    say "using the source package fetched before: $(basename "$dsc")"
    missing=()
    for p in "${build_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        say "installing build packages with apt-get: ${missing[*]}"
        as_root apt-get update -qq >&2 || say "apt-get update failed; trying with the current lists"
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
    fi
fi
ver=$(basename "$dsc" .dsc); ver=${ver#libsdl3_}; upstream=${ver%%-*}; upstream=${upstream%%+*}
case "$upstream" in
    "$SDL3_WANT".*) ;;
    *) say "the source package holds SDL3 $upstream, not $SDL3_WANT.x"; exit 1 ;;
esac
say "unpacking $(basename "$dsc") (checksums verified by dpkg-source)"
tree="$srcdir/tree-$SDL3_TARGET-$recipe_tag"
build="$srcdir/build-$SDL3_TARGET-$recipe_tag"
rm -rf "$tree"
# apt has already checked every file against the signed Sources index; the
# uploader's own signature on the .dsc would need the developer keyring.
dpkg-source --no-check -x "$dsc" "$tree" >&2

prefix="$CACHE_ROOT/$prefix_stem-$upstream-$recipe_tag"
say "building SDL3 $upstream ($SDL3_TARGET) into $prefix"
rm -rf "$build" "$prefix"
if [ "$SDL3_TARGET" = windows ]; then
    # Static SDL for a program that needs nothing beside it but what Windows
    # has; the off-screen and dummy drivers let it run headless under Wine.
    # Debian's source leaves out the prebuilt Direct3D shader blobs: the
    # Direct3D 11 ones are compiled here from SDL's own HLSL. Direct3D 12 and
    # the GPU renderer would need DXIL, which nothing in Debian makes, and
    # Direct3D 9 stays off with them; Vulkan needs no generated files.
    bash "$script_dir/d3d11-shaders.sh" "$tree" >&2
    cmake -S "$tree" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$tree/build-scripts/cmake-toolchain-mingw64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST_LIBRARY=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
        -DSDL_RENDER_D3D=OFF -DSDL_RENDER_D3D11=ON -DSDL_RENDER_D3D12=OFF -DSDL_GPU=OFF -DSDL_RENDER_GPU=OFF \
        -DSDL_OFFSCREEN=ON -DSDL_DUMMYVIDEO=ON -DSDL_DUMMYAUDIO=ON -DSDL_DISKAUDIO=ON \
        -DSDL_VULKAN=ON -DSDL_RENDER_VULKAN=ON >&2
else
cmake -S "$tree" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DCMAKE_C_FLAGS="-fno-omit-frame-pointer" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST_LIBRARY=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
    -DSDL_X11=ON -DSDL_WAYLAND=ON -DSDL_WAYLAND_LIBDECOR=ON -DSDL_KMSDRM=ON -DSDL_VULKAN=ON -DSDL_RENDER_VULKAN=ON \
    -DSDL_OPENGL=ON -DSDL_OPENGLES=ON \
    -DSDL_OFFSCREEN=ON -DSDL_DUMMYVIDEO=ON -DSDL_ALSA=ON -DSDL_PULSEAUDIO=ON -DSDL_DUMMYAUDIO=ON \
    -DSDL_PIPEWIRE=ON -DSDL_JACK=OFF -DSDL_SNDIO=OFF -DSDL_IBUS=OFF -DSDL_HIDAPI_LIBUSB=OFF \
    -DSDL_DISKAUDIO=ON >&2
fi
cmake --build "$build" >&2
cmake --install "$build" >&2
printf '%s' "$SDL3_RECIPE" > "$prefix/.kobble-complete"
rm -rf "$build" "$tree"
say "SDL3 $upstream ready in $prefix"
echo "$prefix"
