# Shared by the tools/ scripts; source it, do not run it.

# Installs whichever of the given Debian packages are missing.
install_packages() {
    local pkg missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}" >&2
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The packages of tools/debian-packages.txt, one a line.
listed_packages() {
    grep -v -E '^\s*(#|$)' "$(dirname "${BASH_SOURCE[0]}")/debian-packages.txt"
}

# Installs whichever packages of tools/debian-packages.txt are missing.
install_missing() {
    local wanted
    mapfile -t wanted < <(listed_packages)
    install_packages "${wanted[@]}"
}

# Builds configured from here on go through ccache, which then shares
# objects between checkouts of the same sources: paths under ROOT are
# hashed relative to the build folder, and the build folder itself is left
# out of the hash. An object built elsewhere is the same code; only the
# folder its debug information names is the other checkout's.
use_ccache() {
    install_missing # ccache among them
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR=$1
    export CCACHE_NOHASHDIR=true
}
