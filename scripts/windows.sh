#!/usr/bin/env bash
# Builds the Windows program on Debian 12 and packs it: installs mingw-w64
# and Wine, builds SDL3 and stb for 64-bit Windows once into the per-user
# cache, builds kbl.exe and kbl_tests.exe with the C and C++ runtimes linked
# in, and writes kobble-VERSION-windows-x64.zip (program, README, licence
# texts), VERSION being the project's version in CMakeLists.txt.
# Safe to run again: the cached libraries are reused.
set -euo pipefail
cd "$(dirname "$0")/.."

CACHE_ROOT="${KBL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kobble}"
BUILD_DIR="${KBL_WIN_BUILD_DIR:-build-windows}"

say() { printf 'windows: %s\n' "$*" >&2; }
as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"
    elif command -v sudo >/dev/null 2>&1; then sudo "$@"
    else say "need root rights to install packages (no sudo found): $*"; exit 1
    fi
}
step_start=0
step() { step_start=$(date +%s); say "$*"; }
step_done() { say "  done in $(($(date +%s) - step_start)) s"; }

# 1. The cross compiler, Wine, and the sources of stb and GoogleTest.
step "system packages"
PACKAGES=(mingw-w64 wine wine64 libstb-dev libstb0 libgtest-dev cmake ninja-build pkg-config zip ccache)
missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    say "installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
step_done

# 2. SDL3 for Windows, from the same Debian source package as the Linux build.
step "SDL3 for Windows"
sdl_prefix=$(bash scripts/sdl3.sh windows | tail -n 1)
step_done

# 3. stb's implementation compiled for the target from Debian's headers, with
# a pkg-config file so that the project's build finds it the usual way.
step "stb for Windows"
stb_version=$(dpkg-query -W -f='${Version}' libstb-dev | tr -c 'A-Za-z0-9.+\n' '_')
stb_prefix="$CACHE_ROOT/stb-win64-$stb_version"
if [ ! -f "$stb_prefix/.kobble-complete" ]; then
    rm -rf "$stb_prefix"
    mkdir -p "$stb_prefix/include/stb" "$stb_prefix/lib/pkgconfig" "$stb_prefix/src"
    for h in stb_image.h stb_image_write.h stb_vorbis.h; do cp "/usr/include/stb/$h" "$stb_prefix/include/stb/"; done
    cat > "$stb_prefix/src/stb.c" <<'C'
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <stb/stb_vorbis.h>
C
    x86_64-w64-mingw32-gcc -O2 -w -I"$stb_prefix/include" -c "$stb_prefix/src/stb.c" -o "$stb_prefix/src/stb.o"
    x86_64-w64-mingw32-ar rcs "$stb_prefix/lib/libstb.a" "$stb_prefix/src/stb.o"
    cat > "$stb_prefix/lib/pkgconfig/stb.pc" <<PC
prefix=$stb_prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: stb
Description: stb image, image writer and vorbis decoder for 64-bit Windows
Version: 0.0
Libs: -L\${libdir} -lstb
Cflags: -I\${includedir}/stb -I\${includedir}
PC
    touch "$stb_prefix/.kobble-complete"
fi
step_done

# 4. GoogleTest for the test executable, from Debian's source copy.
step "GoogleTest for Windows"
gtest_version=$(dpkg-query -W -f='${Version}' libgtest-dev | tr -c 'A-Za-z0-9.+\n' '_')
gtest_prefix="$CACHE_ROOT/gtest-win64-$gtest_version"
if [ ! -f "$gtest_prefix/.kobble-complete" ]; then
    rm -rf "$gtest_prefix" "$CACHE_ROOT/src/gtest-win64-build"
    cmake -S /usr/src/googletest -B "$CACHE_ROOT/src/gtest-win64-build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$gtest_prefix" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=ON >&2
    cmake --build "$CACHE_ROOT/src/gtest-win64-build" >&2
    cmake --install "$CACHE_ROOT/src/gtest-win64-build" >&2
    rm -rf "$CACHE_ROOT/src/gtest-win64-build"
    touch "$gtest_prefix/.kobble-complete"
fi
step_done

# 5. The program and its tests, linked statically: nothing but Windows' own
# libraries needs to sit beside kbl.exe.
step "kbl.exe and kbl_tests.exe"
launcher=()
if command -v ccache >/dev/null 2>&1; then
    # Paths relative to the clone, so that another clone hits the same cache.
    export CCACHE_BASEDIR="$PWD"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# SDL3_DIR is named too: a build folder configured against an older cached
# SDL would otherwise keep it, and lose the renderers built in since.
PKG_CONFIG_LIBDIR="$stb_prefix/lib/pkgconfig" PKG_CONFIG_PATH="" \
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${KBL_BUILD_TYPE:-Release}" \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/mingw-w64-x86_64.cmake" \
    -DCMAKE_PREFIX_PATH="$sdl_prefix;$gtest_prefix" -DSDL3_DIR="$sdl_prefix/lib/cmake/SDL3" \
    -DCMAKE_EXE_LINKER_FLAGS="-static -static-libgcc -static-libstdc++" \
    -DKBL_BENCH=OFF "${launcher[@]}" >&2
PKG_CONFIG_LIBDIR="$stb_prefix/lib/pkgconfig" PKG_CONFIG_PATH="" \
cmake --build "$BUILD_DIR" -j"${KBL_JOBS:-$(nproc)}" --target kbl kbl_tests >&2
for exe in kbl.exe kbl_tests.exe; do
    # Only system libraries may be imported.
    bad=$(x86_64-w64-mingw32-objdump -p "$BUILD_DIR/$exe" | awk '/DLL Name:/ { print $3 }' |
          grep -viE '^(kernel32|user32|gdi32|winmm|imm32|ole32|oleaut32|version|setupapi|shell32|advapi32|msvcrt|ws2_32|cfgmgr32|shlwapi|dwmapi|uxtheme|hid|comdlg32|winspool)\.dll$' || true)
    if [ -n "$bad" ]; then say "$exe needs libraries Windows does not have: $bad"; exit 1; fi
done
step_done

# 6. The zip for Windows users, named with the version kbl.exe carries.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
ZIP_NAME="kobble-$version-windows-x64"
step "$ZIP_NAME.zip"
stage="$BUILD_DIR/$ZIP_NAME"
rm -rf "$stage" "$BUILD_DIR"/kobble-*windows-x64.zip
mkdir -p "$stage/licenses"
cp "$BUILD_DIR/kbl.exe" "$stage/"
sed 's/$/\r/' README.md > "$stage/README.txt"
sdl_licence=$(find "$sdl_prefix" -name 'LICENSE.txt' | head -n 1)
if [ -n "$sdl_licence" ]; then cp "$sdl_licence" "$stage/licenses/SDL3.txt"; fi
cp /usr/share/doc/libstb0/copyright "$stage/licenses/stb.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$stage/licenses/mingw-w64-runtime.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licenses/gcc-runtime.txt"
(cd "$BUILD_DIR" && cmake -E tar cf "$ZIP_NAME.zip" --format=zip "$ZIP_NAME")
say "wrote $BUILD_DIR/$ZIP_NAME.zip"
step_done
echo "$BUILD_DIR/$ZIP_NAME.zip"
