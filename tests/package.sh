#!/usr/bin/env bash
# The Debian package as a user gets it: cpack makes kobble_VERSION_ARCH.deb
# from the build's install rules, its fields and files are checked, lintian
# finds no error, the desktop entry and metainfo validate, and then it is
# installed with apt-get into a fresh Debian 12 (a throwaway overlay on the
# minimal system that scripts/debian-root.sh keeps in the per-user cache), with
# nothing but Debian's own packages for its dependencies. There an ordinary
# user runs `kbl --version`, imports the demo APK and lists the pack; then the
# package is purged and nothing of it may remain, except the user's pack.
#   tests/package.sh KBL BUILD_DIR
# Without root rights the install goes into a throwaway root with dpkg
# --instdir instead, and says so.
set -u
build=$(cd "$2" && pwd)
root_dir="$(cd "$(dirname "$0")/.." && pwd)"
work=$(mktemp -d)
mounts=()
# cpack installs from the build folder, which leaves install_manifest.txt
# there; a list that was not there before goes again.
manifest="$build/install_manifest.txt"
keep_manifest=0
[ -e "$manifest" ] && keep_manifest=1
cleanup() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}"; done
    rm -rf "$work"
    [ $keep_manifest -eq 1 ] || rm -f "$manifest"
}
trap cleanup EXIT
fail=0
# Seconds spent in each part, printed at the end.
times=""
lap_start=$SECONDS
lap() { times+=" $1 $((SECONDS - lap_start)) s,"; lap_start=$SECONDS; }
ok() { echo "ok   $*"; }
bad() { echo "FAIL $*"; fail=1; }
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEO_DRIVER KBL_PACK

if grep -qE '^KBL_(SANITIZE|TSAN|FUZZ):BOOL=ON' "$build/CMakeCache.txt"; then
    echo "skip: a sanitizer build is no package"
    exit 0
fi

# 1. The package, made in a scratch folder: nothing lands in the build folder.
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL cpack"
    exit 1
fi
deb=$(ls "$work"/cpack/kobble_*.deb 2>/dev/null | head -n 1)
[ -f "$deb" ] || { echo "FAIL no kobble_*.deb from cpack"; exit 1; }
ok "cpack made $(basename "$deb")"
lap cpack

# 2. Its fields: the version is the program's, the maintainer and home page
# are filled in, and Depends names the libraries kbl links and those SDL opens.
version=$("$1" --version | head -n 1 | sed 's/^Kobble native v//')
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kobble ] && ok "Package: kobble" || bad "Package: $(field Package)"
[ "$(field Version)" = "$version" ] && ok "Version: $version, as kbl --version says" ||
    bad "Version: $(field Version), kbl says $version"
[ "$(basename "$deb")" = "kobble_${version}_$(dpkg --print-architecture).deb" ] && ok "file name" ||
    bad "file name $(basename "$deb")"
for f in Maintainer Homepage Section Description; do
    [ -n "$(field $f)" ] && ok "$f: $(field $f | head -n 1)" || bad "no $f"
done
depends=$(field Depends)
depends_names=$(sed -e 's/ *([^)]*)//g' -e 's/, */\n/g' <<<"$depends")
for d in libc6 libstdc++6 libstb0 libx11-6 libxext6 libasound2; do
    grep -qxF "$d" <<<"$depends_names" && ok "Depends names $d" || bad "Depends lacks $d: $depends"
done
grep -q zenity <<<"$(field Recommends)" && ok "Recommends zenity (the file picker)" || bad "Recommends: $(field Recommends)"

# 3. Its files, and the texts that carry the version.
dpkg-deb -x "$deb" "$work/x"
for f in usr/games/kbl usr/share/applications/org.kobble.Kobble.desktop \
    usr/share/metainfo/org.kobble.Kobble.metainfo.xml usr/share/man/man6/kbl.6.gz \
    usr/share/doc/kobble/README.md usr/share/doc/kobble/copyright usr/share/doc/kobble/changelog.gz \
    usr/share/icons/hicolor/48x48/apps/org.kobble.Kobble.png usr/share/icons/hicolor/512x512/apps/org.kobble.Kobble.png; do
    [ -f "$work/x/$f" ] && ok "carries /$f" || bad "does not carry /$f"
done
others=$(cd "$work/x" && find . -type f | grep -vE '^\./usr/(games/kbl|share/(applications|metainfo|man/man6|doc/kobble|icons/hicolor/[0-9]+x[0-9]+/apps)/)')
[ -z "$others" ] && ok "nothing else" || bad "unexpected files: $others"
grep -q "<release version=\"$version\"" "$work/x/usr/share/metainfo/org.kobble.Kobble.metainfo.xml" &&
    ok "the metainfo's release is $version" || bad "the metainfo has no release $version"
[ "$(zcat "$work/x/usr/share/doc/kobble/changelog.gz" | head -n 1)" = "kobble ($version) stable; urgency=medium" ] &&
    ok "the changelog's entry is $version" || bad "changelog: $(zcat "$work/x/usr/share/doc/kobble/changelog.gz" | head -n 1)"
out=$(desktop-file-validate "$work/x/usr/share/applications/org.kobble.Kobble.desktop" 2>&1) && [ -z "$out" ] &&
    ok "desktop-file-validate" || bad "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net "$work/x/usr/share/metainfo/org.kobble.Kobble.metainfo.xml" 2>&1) &&
    ok "appstreamcli validate" || bad "appstreamcli validate: $out"

# 4. lintian: no errors; warnings are shown.
if command -v lintian >/dev/null; then
    (cd "$work" && lintian --info "$deb" > lintian.txt 2>&1)
    tags=$(grep -E '^[EWIP]: ' "$work/lintian.txt" | sort -u)
    [ -n "$tags" ] && sed 's/^/     lintian: /' <<<"$tags"
    grep -q '^E: ' <<<"$tags" && bad "lintian reports errors" || ok "lintian: no errors"
else
    bad "lintian is not installed (scripts/setup.sh installs it)"
fi
lap "checks and lintian"

# 5. Installed as a user installs it.
"$build/kbl-demo-apk" "$work/demo.apk" --no-music >/dev/null 2>&1 || bad "the demo APK"
chmod 644 "$work/demo.apk" "$deb"
base=""
if [ "$(id -u)" -eq 0 ]; then
    base=$(bash "$root_dir/scripts/debian-root.sh" 2>"$work/debian-root.log" | tail -n 1)
    [ -n "$base" ] || { sed 's/^/     /' "$work/debian-root.log"; echo "note: no Debian 12 root; trying dpkg --instdir"; }
    lap "Debian 12 root"
fi

if [ -n "$base" ]; then
    # A copy of the cached system on which this run's changes stay apart.
    r="$work/root"
    mkdir -p "$work/upper" "$work/ovl" "$r"
    if ! mount -t overlay overlay -o "lowerdir=$base,upperdir=$work/upper,workdir=$work/ovl" "$r"; then
        echo "FAIL overlay mount"; exit 1
    fi
    mounts+=("$r")
    mount -t proc proc "$r/proc" && mounts+=("$r/proc")
    cp /etc/resolv.conf "$r/etc/resolv.conf"
    cp "$deb" "$work/demo.apk" "$r/tmp/"
    in_root() { chroot "$r" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
    # The package lists may be older than the mirror: fetched again when an
    # install cannot find what they name.
    # Without the recommended packages: what Depends names must be enough.
    install_deb() {
        in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
            -o Dpkg::Options::=--force-unsafe-io "/tmp/$(basename "$deb")"
    }
    if install_deb > "$work/apt.log" 2>&1 || { in_root apt-get update -qq >> "$work/apt.log" 2>&1 && install_deb >> "$work/apt.log" 2>&1; }; then
        ok "apt-get install ./$(basename "$deb") in a fresh Debian 12 ($(grep -c '^Setting up' "$work/apt.log") packages set up)"
    else
        tail -n 20 "$work/apt.log"; bad "apt-get install in a fresh Debian 12"
    fi
    lap "apt-get install"
    # Keep what apt downloaded for the next run, so it need not fetch it again.
    cp -n "$work/upper/var/cache/apt/archives/"*.deb "$base/var/cache/apt/archives/" 2>/dev/null
    in_root dpkg -L kobble > "$work/owned.txt"
    in_root useradd -m player
    # The user's own login shell: kbl is found on the PATH Debian gives users.
    as_player() { chroot --userspec=player:player "$r" env -i HOME=/home/player LANG=C.UTF-8 /bin/sh -lc "cd && $1"; }
    out=$(as_player 'kbl --version' 2>&1)
    [ "$(head -n 1 <<<"$out")" = "Kobble native v$version" ] && ok "the user runs kbl: $(tr '\n' '|' <<<"$out")" ||
        bad "the user's kbl --version: [$out]"
    out=$(as_player 'kbl --import /tmp/demo.apk' 2>"$work/import.err" | tr '\r' '\n' | tail -n 1)
    case "$out" in "Imported "*" files from your APK.") ok "the user imports the demo APK: $out";;
        *) sed 's/^/     /' "$work/import.err"; bad "the user's import: [$out]";; esac
    out=$(as_player 'kbl --packinfo' 2>/dev/null)
    case "$out" in "pack=/home/player/.local/share/quib/kbl/kbl.pack files="*) ok "packinfo: $out";;
        *) bad "packinfo: [$out]";; esac
    out=$(as_player 'kbl --selftest 400 --seed 3 --stage 2 --bmp shot.bmp' 2>/dev/null)
    [ -s "$r/home/player/shot.bmp" ] && ok "the self-test draws: $out" || bad "self-test: [$out]"

    if in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q kobble > "$work/purge.log" 2>&1; then
        ok "apt-get purge kobble"
    else
        tail -n 20 "$work/purge.log"; bad "apt-get purge kobble"
    fi
    left=""
    while read -r p; do
        [ "$p" = /. ] && continue
        if [ -d "$r$p" ] && [ ! -L "$r$p" ]; then
            # An empty folder stays only when another package owns it.
            [ -z "$(ls -A "$r$p")" ] && ! in_root dpkg-query -S "$p" >/dev/null 2>&1 && left+=" $p"
        elif [ -e "$r$p" ]; then left+=" $p"; fi
    done < "$work/owned.txt"
    [ -s "$work/owned.txt" ] && [ -z "$left" ] && ok "nothing of the package remains ($(wc -l < "$work/owned.txt") paths checked)" ||
        bad "left after purge:$left"
    in_root dpkg-query -W kobble >/dev/null 2>&1 && bad "dpkg still knows kobble" || ok "dpkg no longer knows kobble"
    [ -s "$r/home/player/.local/share/quib/kbl/kbl.pack" ] && ok "the user's pack stays in ~/.local/share/quib/kbl/" ||
        bad "the user's pack went with the package"
else
    # No root rights: dpkg installs into a throwaway root; the host's
    # libraries stand in for the dependencies.
    echo "note: not root: installing with dpkg --instdir, not apt-get in a fresh Debian 12"
    r="$work/instroot"
    mkdir -p "$r/var/lib/dpkg/updates" "$r/var/lib/dpkg/info"
    : > "$r/var/lib/dpkg/status"
    dpkgr=(dpkg --force-not-root --force-depends --force-script-chrootless --instdir="$r" --admindir="$r/var/lib/dpkg")
    "${dpkgr[@]}" -i "$deb" > "$work/dpkg.log" 2>&1 && ok "dpkg -i into a throwaway root" ||
        { cat "$work/dpkg.log"; bad "dpkg -i"; }
    mkdir -p "$work/home"
    out=$(HOME="$work/home" "$r/usr/games/kbl" --version | head -n 1)
    [ "$out" = "Kobble native v$version" ] && ok "the installed kbl runs" || bad "installed kbl: [$out]"
    out=$(cd "$work/home" && HOME="$work/home" "$r/usr/games/kbl" --import "$work/demo.apk" 2>/dev/null | tr '\r' '\n' | tail -n 1)
    case "$out" in "Imported "*" files from your APK.") ok "imports: $out";; *) bad "import: [$out]";; esac
    "${dpkgr[@]}" --purge kobble > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; bad "dpkg --purge"; }
    left=$(cd "$r" && find . -mindepth 1 -not -path './var*' | head)
    [ -z "$left" ] && ok "nothing of the package remains" || bad "left after purge: $left"
fi
lap "run and remove"
echo "time:${times%,}"
exit $fail
