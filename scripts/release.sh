#!/usr/bin/env bash
# Makes one release of the committed source (HEAD) and writes into dist/:
#   kobble-VERSION.tar.gz                 the source, made with git archive
#   kobble_VERSION_ARCH.deb               the Debian package
#   kobble-VERSION-windows-x64.zip        the Windows program
#   SHA256SUMS                            the checksums of the three
# VERSION is the one in CMakeLists.txt's project(). Both programs are built
# from the source tarball itself, unpacked into a clean build-release/ (never
# build/), so the tarball is known to build; the Linux program with Debian's
# hardening flags. The build folders lie inside the unpacked source with the
# same names relative to it as in a clone (build-windows/), so the compiler
# cache serves what a clone's builds already compiled. At the end the artefacts are checked: every checksum
# matches, and the package, the zip, kbl.exe's version resource and the
# programs' --version all carry VERSION.
#   bash scripts/release.sh           make and check a release
#   bash scripts/release.sh --check   check what dist/ holds
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

say() { printf 'release: %s\n' "$*" >&2; }
step_start=0
step() { step_start=$SECONDS; say "$*"; }
step_done() { say "  done in $((SECONDS - step_start)) s"; }

version=$(sed -n 's/^project(kobble VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { say "no version in CMakeLists.txt's project()"; exit 1; }
arch=$(dpkg --print-architecture)
tarball="kobble-$version.tar.gz"
deb="kobble_${version}_$arch.deb"
zip="kobble-$version-windows-x64.zip"

# Checks dist/: the checksums, and VERSION in every artefact.
check() {
    local fail=0 work
    work=$(mktemp -d)
    # shellcheck disable=SC2064
    trap "rm -rf '$work'" RETURN
    bad() { echo "FAIL  $*"; fail=1; }
    good() { echo "ok    $*"; }
    cd "$root/dist"
    [ -f SHA256SUMS ] || { bad "no dist/SHA256SUMS"; return 1; }
    if sha256sum --strict -c SHA256SUMS > "$work/sums" 2>&1; then
        good "SHA256SUMS: $(wc -l < SHA256SUMS) artefacts match"
    else sed 's/^/      /' "$work/sums"; bad "SHA256SUMS does not match"; fi
    local named
    named=$(awk '{ sub(/^\*/, "", $2); print $2 }' SHA256SUMS | sort | tr '\n' ' ')
    [ "$named" = "$(printf '%s\n' "$deb" "$tarball" "$zip" | sort | tr '\n' ' ')" ] &&
        good "SHA256SUMS names the .deb, the zip and the source tarball" || bad "SHA256SUMS names: $named"

    [ "$(dpkg-deb -f "$deb" Package)" = kobble ] && [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] &&
        good "$deb: package kobble, version $version" || bad "$deb: $(dpkg-deb -f "$deb" Package Version | tr '\n' ' ')"
    dpkg-deb -x "$deb" "$work/deb"
    local first
    first=$("$work/deb/usr/games/kbl" --version 2>&1 | head -n 1)
    [ "$first" = "Kobble native v$version" ] && good "the packaged kbl says: $first" || bad "the packaged kbl says: $first"

    local top
    top=$(unzip -Z1 "$zip" | head -n 1)
    [ "$top" = "kobble-$version-windows-x64/" ] && good "$zip unpacks into $top" || bad "$zip: first entry $top"
    unzip -q -d "$work/zip" "$zip"
    local exe="$work/zip/kobble-$version-windows-x64/kbl.exe" resource
    resource=$(strings -el "$exe" 2>/dev/null | grep -A1 -xE 'FileVersion|ProductVersion' | grep -v -- '^--$' | paste -sd' ')
    [ "$resource" = "FileVersion $version ProductVersion $version" ] &&
        good "kbl.exe's version resource: $resource" || bad "kbl.exe's version resource: [$resource]"
    # The program's own version text, compiled in: the same as the package's.
    grep -qa "v$version" "$exe" && good "kbl.exe carries v$version" || bad "kbl.exe does not carry v$version"

    [ "$(tar tzf "$tarball" | head -n 1)" = "kobble-$version/" ] && tar xzf "$tarball" -C "$work" \
        "kobble-$version/CMakeLists.txt" "kobble-$version/dist/git-commit.txt" &&
        grep -q "^project(kobble VERSION $version" "$work/kobble-$version/CMakeLists.txt" &&
        good "$tarball: the source of $version, commit $(cut -d'|' -f2 "$work/kobble-$version/dist/git-commit.txt")" ||
        bad "$tarball is not the source of $version"
    cd "$root"
    [ $fail -eq 0 ] && say "dist/ checked: every artefact is version $version" || say "dist/ has faults"
    return $fail
}

if [ "${1:-}" = --check ]; then
    check
    exit
fi

out="$root/build-release"
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    say "note: the working tree has uncommitted changes; the release is made of HEAD ($(git rev-parse --short HEAD)) without them"
fi

step "source tarball $tarball (git archive of HEAD)"
rm -rf "$out"
mkdir -p "$out/src"
git archive --format=tar --prefix="kobble-$version/" HEAD | gzip -9n > "$out/$tarball"
tar xzf "$out/$tarball" -C "$out/src"
src="$out/src/kobble-$version"
step_done

step "the Debian package"
# What building and checking the package needs besides the compilers that
# scripts/setup.sh installs.
missing=()
for p in build-essential cmake ninja-build pkg-config libstb-dev libvorbis-dev dpkg-dev file lintian unzip binutils; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    say "installing with apt-get: ${missing[*]}"
    apt-get update -qq >&2 || say "apt-get update failed; trying with the current lists"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
sdl_prefix=$(bash "$src/scripts/sdl3.sh" | tail -n 1)
launcher=()
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$src"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Debian's hardening: fortified functions, stack protector, read-only
# relocations bound at start. Without Debian's own mapping of the source
# path: it names the folder the release is made in, so that every clone
# would compile anew; the build maps its folder itself.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=-fixfilepath,-fixdebugpath"
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cmake -S "$src" -B "$src/build-deb" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKBL_TESTS=OFF -DKBL_BENCH=OFF \
    -DCMAKE_PREFIX_PATH="$sdl_prefix" "${launcher[@]}" \
    -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >&2
cmake --build "$src/build-deb" -j"${KBL_JOBS:-$(nproc)}" >&2
cpack --config "$src/build-deb/CPackConfig.cmake" -B "$out/package" >&2
(cd "$out" && lintian --info "package/$deb" > lintian.txt 2>&1) || true
sed 's/^/  lintian: /' "$out/lintian.txt" >&2
if grep -q '^E: ' "$out/lintian.txt"; then say "lintian reports errors"; exit 1; fi
step_done

step "the Windows program"
made=$(cd "$src" && KBL_WIN_BUILD_DIR=build-windows bash scripts/windows.sh | tail -n 1)
made="$src/$made"
[ "$(basename "$made")" = "$zip" ] || { say "windows.sh made $made, not $zip"; exit 1; }
step_done

step "dist/"
cd "$root/dist"
rm -f kobble_*.deb kobble-*.zip kobble-*.tar.gz SHA256SUMS
cp "$out/$tarball" "$out/package/$deb" "$made" .
sha256sum "$deb" "$zip" "$tarball" > SHA256SUMS
cd "$root"
sed 's/^/  /' dist/SHA256SUMS >&2
step_done

check
