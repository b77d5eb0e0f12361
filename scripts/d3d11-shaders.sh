#!/usr/bin/env bash
# Compiles the four shaders of SDL's Direct3D 11 renderer from SDL's own HLSL
# into the headers the renderer includes (Debian's SDL source leaves the
# compiled ones out), in the source tree given:
#   scripts/d3d11-shaders.sh SDL_SOURCE_TREE
#
# The compiler is the D3DCompile of Wine's d3dcompiler_47.dll, which carries
# the HLSL compiler of vkd3d-shader. Debian 12's own (Wine 8) cannot compile
# these shaders (it has no calls of one function from another), and neither
# Debian 12 nor the next release has a vkd3d that compiles HLSL by itself, so
# the DLL and the wined3d.dll it calls come from the next release's libwine
# package; Debian 12's Wine runs them next to a small program of ours
# (scripts/hlslc.c). All of it is kept in the per-user cache.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

tree="${1:?usage: scripts/d3d11-shaders.sh SDL_SOURCE_TREE}"
shaders="$tree/src/render/direct3d11"
CACHE_ROOT="${KBL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kobble}"
SUITE="${KBL_HLSL_SUITE:-trixie}"
# How the compiler in the cache was made; one made another way is made again.
RECIPE="libwine $SUITE, builtin mark cleared, hlslc"
hlsl="$CACHE_ROOT/hlsl-wine-$SUITE"
# A prefix of its own: the tests end the servers of theirs when they finish.
export WINEPREFIX="$CACHE_ROOT/wine-hlsl"
export WINEDEBUG=-all WINEDLLOVERRIDES="d3dcompiler_47,wined3d=n;mscoree,mshtml="

say() { printf 'd3d11-shaders: %s\n' "$*" >&2; }

[ -f "$shaders/D3D11_VertexShader.hlsl" ] || { say "no Direct3D 11 shader sources in $shaders"; exit 1; }
for tool in x86_64-w64-mingw32-gcc wine dpkg-deb; do
    command -v "$tool" >/dev/null || { say "$tool is missing (scripts/windows.sh installs it)"; exit 1; }
done

if ! [ -f "$hlsl/.kobble-complete" ] || [ "$(cat "$hlsl/.kobble-complete")" != "$RECIPE" ]; then
    say "fetching Wine's shader compiler from Debian's $SUITE libwine package"
    rm -rf "$hlsl" "$hlsl.new"
    aptdir="$hlsl.new/apt"
    mkdir -p "$hlsl.new/deb"
    . scripts/apt-private.sh
    apt_private "$aptdir" deb "$SUITE" >&2
    (cd "$hlsl.new/deb" && APT_CONFIG="$aptdir/apt.conf" apt-get download -qq libwine >&2)
    dpkg-deb -x "$hlsl.new"/deb/libwine_*.deb "$hlsl.new/x"
    for dll in d3dcompiler_47.dll wined3d.dll; do
        cp "$hlsl.new/x/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/$dll" "$hlsl.new/$dll"
    done
    # Wine loads a DLL that says it is one of Wine's own from its own folder
    # instead; without the mark, these two are taken from beside the program.
    for dll in d3dcompiler_47.dll wined3d.dll; do
        perl -0777 -pi -e 's/Wine builtin DLL/"\0" x 16/e or die "no builtin mark\n"' "$hlsl.new/$dll"
    done
    x86_64-w64-mingw32-gcc -O2 -Wall -o "$hlsl.new/hlslc.exe" scripts/hlslc.c -ld3dcompiler_47
    dpkg-deb -f "$hlsl.new"/deb/libwine_*.deb Version > "$hlsl.new/libwine-version"
    rm -rf "$hlsl.new/apt" "$hlsl.new/deb" "$hlsl.new/x"
    printf '%s' "$RECIPE" > "$hlsl.new/.kobble-complete"
    mv "$hlsl.new" "$hlsl"
fi
say "compiler: d3dcompiler_47 of libwine $(cat "$hlsl/libwine-version")"

# The profiles of SDL's own compile_shaders.bat.
cd "$shaders"
while read -r name profile; do
    wine "$hlsl/hlslc.exe" "$name.hlsl" "$profile" "$name.h" >&2 || { say "$name.hlsl did not compile"; exit 1; }
done <<'LIST'
D3D11_PixelShader_Colors ps_4_0_level_9_1
D3D11_PixelShader_Textures ps_4_0_level_9_1
D3D11_PixelShader_Advanced ps_5_0
D3D11_VertexShader vs_4_0_level_9_1
LIST
cd "$root"
