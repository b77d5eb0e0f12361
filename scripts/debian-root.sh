#!/usr/bin/env bash
# Makes a minimal Debian 12 system (debootstrap's minbase: only what every
# Debian machine has) once into the per-user cache, with apt set up for the
# machine's own mirrors and its package lists fetched, and prints its folder
# on the last line of standard output. The package test installs kobble's
# .deb into a throwaway copy of it: a fresh machine with Debian's own
# packages and nothing else. Needs root; run again, it reuses the cache.
set -euo pipefail

CACHE_ROOT="${KBL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kobble}"
SUITE=bookworm
arch=$(dpkg --print-architecture)
root="$CACHE_ROOT/debian12-root-$arch"
# How the root is made; a root made another way is made again.
RECIPE="minbase $SUITE, apt lists"

say() { printf 'debian-root: %s\n' "$*" >&2; }

if [ -f "$root/.kobble-complete" ] && [ "$(cat "$root/.kobble-complete")" = "$RECIPE" ]; then
    say "using the cached root in $root"
    echo "$root"
    exit 0
fi
[ "$(id -u)" -eq 0 ] || { say "making the root needs root rights"; exit 1; }
if ! command -v debootstrap >/dev/null; then
    say "installing debootstrap with apt-get"
    apt-get update -qq >&2 || say "apt-get update failed; trying with the current lists"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >&2
fi

# The machine's own Debian mirrors, as apt itself reads them from either
# format of its sources: "URI SUITE" of every main index, the main archive first.
sources=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' "Architecture: $arch" |
          sort -u | awk -v s="$SUITE" '$2 == s || $2 == s "-updates" || $2 == s "-security"')
mirror=$(awk -v s="$SUITE" '$2 == s { print $1; exit }' <<<"$sources")
[ -n "$mirror" ] || { say "no $SUITE mirror in the machine's apt sources"; exit 1; }

say "debootstrap $SUITE (minbase) from $mirror into $root"
rm -rf "$root" "$root.new"
debootstrap --variant=minbase "$SUITE" "$root.new" "$mirror" >&2
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
while read -r uri suite; do
    printf 'deb [signed-by=%s] %s %s main\n' "$keyring" "$uri" "$suite"
done <<<"$sources" > "$root.new/etc/apt/sources.list"
# The package lists, fetched once; downloaded packages are kept for later runs.
cp /etc/resolv.conf "$root.new/etc/resolv.conf"
rm -f "$root.new/etc/apt/apt.conf.d/docker-clean"
chroot "$root.new" apt-get update -qq >&2
chroot "$root.new" apt-get clean >&2
printf '%s' "$RECIPE" > "$root.new/.kobble-complete"
mv "$root.new" "$root"
say "ready: $root"
echo "$root"
