# Sourced by the scripts that fetch one package from another Debian suite
# than the machine's: a private apt configuration in a folder of its own,
# with the machine's own Debian mirror and Debian's keyring (apt checks every
# download against the signed index). Nothing of the system's apt changes.
#
#   apt_private DIR "deb|deb-src" SUITE    sets APT_CONFIG up in DIR and fetches the index
#   APT_CONFIG=DIR/apt.conf apt-get download PACKAGE

# The machine's main Debian mirror, as apt itself reads it from either format of its sources.
apt_private_mirror() {
    apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' |
        awk '$1 !~ /security/ && $2 !~ /security|updates|backports/ { print $1; exit }'
}

apt_private() {
    local dir=$1 kind=$2 suite=$3 mirror
    mirror=$(apt_private_mirror)
    [ -n "$mirror" ] || { echo "no Debian mirror in the machine's apt sources" >&2; return 1; }
    mkdir -p "$dir/lists/partial" "$dir/archives/partial" "$dir/etc/sources.list.d" "$dir/etc/preferences.d"
    printf '%s [arch=%s signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' \
        "$kind" "$(dpkg --print-architecture)" "$mirror" "$suite" > "$dir/etc/sources.list"
    cat > "$dir/apt.conf" <<CONF
Dir::State "$dir";
Dir::State::Lists "$dir/lists";
Dir::State::status "$dir/status";
Dir::Cache "$dir";
Dir::Cache::archives "$dir/archives";
Dir::Etc::SourceList "$dir/etc/sources.list";
Dir::Etc::SourceParts "$dir/etc/sources.list.d";
Dir::Etc::Preferences "$dir/etc/preferences.d";
Dir::Etc::PreferencesParts "$dir/etc/preferences.d";
APT::Sandbox::User "root";
Debug::NoLocking "true";
CONF
    : > "$dir/status"
    APT_CONFIG="$dir/apt.conf" apt-get update -qq
}
