#!/usr/bin/env bash
# `cmake --install` into a scratch prefix: what lands where, that the desktop
# entry and the AppStream metainfo validate, that the icons are the sizes they
# claim, and that an installed kbl whose folder it cannot write keeps its pack
# in the per-user folder.
#   tests/install.sh KBL BUILD_DIR
set -u
build="$2"
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
fail=0
ok() { echo "ok   $*"; }
bad() { echo "FAIL $*"; fail=1; }
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEO_DRIVER KBL_PACK XDG_DATA_HOME

prefix="$work/prefix"
# cmake --install leaves a list of what it installed in the build folder; a
# list that was not there before goes again.
manifest="$build/install_manifest.txt"
[ -e "$manifest" ] || trap 'rm -f "$manifest"; chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL cmake --install"
    exit 1
fi
for f in bin/kbl share/applications/org.kobble.Kobble.desktop share/metainfo/org.kobble.Kobble.metainfo.xml \
    share/doc/kobble/README.md share/doc/kobble/copyright share/doc/kobble/changelog.gz share/man/man6/kbl.6.gz; do
    [ -f "$prefix/$f" ] && ok "installs $f" || bad "installs $f"
done
[ -x "$prefix/bin/kbl" ] && [ "$("$prefix/bin/kbl" --version | head -n 1)" = "Kobble native v0.9.1" ] &&
    ok "the installed kbl runs" || bad "the installed kbl runs"

for tool in desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || bad "$tool is not installed (scripts/setup.sh installs it)"
done
out=$(desktop-file-validate "$prefix/share/applications/org.kobble.Kobble.desktop" 2>&1) &&
    [ -z "$out" ] && ok "desktop-file-validate" || bad "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net "$prefix/share/metainfo/org.kobble.Kobble.metainfo.xml" 2>&1) &&
    ok "appstreamcli validate" || bad "appstreamcli validate: $out"
grep -qx 'Exec=kbl' "$prefix/share/applications/org.kobble.Kobble.desktop" && ok "the entry starts bin/kbl" ||
    bad "the entry starts bin/kbl"

# Each icon: a PNG of its folder's size, see-through corners, an opaque middle.
for s in 48 64 128 256 512; do
    png="$prefix/share/icons/hicolor/${s}x${s}/apps/org.kobble.Kobble.png"
    if [ ! -f "$png" ]; then bad "icon ${s}x${s} missing"; continue; fi
    size=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3 * 256 + $4 "x" $7 * 256 + $8}')
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] && [ "$size" = "${s}x${s}" ] &&
        ok "icon ${s}x${s} is a PNG of that size" || bad "icon ${s}x${s}: $size"
    if command -v convert >/dev/null; then
        alpha=$(convert "$png" -format '%[fx:p{0,0}.a] %[fx:p{w/2,h/2}.a]' info: 2>&1)
        [ "$alpha" = "0 1" ] && ok "icon ${s}x${s} has a shape" || bad "icon ${s}x${s} corner/middle alpha: $alpha"
    fi
done

# An installed program in a folder it cannot write: the pack goes to
# $HOME/.local/share/quib/kbl/. The superuser writes anywhere, so then the
# program runs as the unprivileged user "nobody".
chmod -R a-w "$prefix"
chmod 755 "$work"
home="$work/home"
mkdir -p "$home"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    chown 65534:65534 "$home"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
if [ -x "$build/kbl-demo-apk" ]; then
    "$build/kbl-demo-apk" "$work/demo.apk" --no-music >/dev/null 2>&1
    chmod 644 "$work/demo.apk"
    out=$(cd "$home" && HOME="$home" "${as_user[@]}" "$prefix/bin/kbl" --import "$work/demo.apk" 2>/dev/null |
        tr '\r' '\n' | tail -n 1)
    case "$out" in "Imported "*" files from your APK.") ok "read-only install imports";;
        *) bad "read-only install import: [$out]";; esac
    [ -s "$home/.local/share/quib/kbl/kbl.pack" ] && ok "the pack is in the per-user folder" ||
        bad "no pack in $home/.local/share/quib/kbl/"
    [ ! -e "$prefix/bin/kbl.pack" ] && ok "nothing written next to the program" || bad "kbl.pack next to the program"
    out=$(cd "$home" && HOME="$home" "${as_user[@]}" "$prefix/bin/kbl" --packinfo 2>/dev/null)
    case "$out" in "pack=$home/.local/share/quib/kbl/kbl.pack files="*) ok "packinfo finds the per-user pack";;
        *) bad "packinfo: [$out]";; esac
else
    echo "skip read-only install (no kbl-demo-apk in $build)"
fi
exit $fail
