# shellcheck shell=bash
# Sourced by CI stages. A stage names the Debian packages it needs beyond
# a bare Debian 12 machine (g++, CMake, Ninja, GoogleTest, Google Benchmark,
# libpng), so that a clean machine runs the same stages as a stocked one.

# install_missing PACKAGE...: installs those dpkg does not list as installed;
# PACKAGE:ARCH names another architecture's package.
install_missing() {
    local package missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' \
            || missing+=("$package")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    echo "-- installing ${missing[*]}"
    # A package named for another architecture (libpng-dev:i386) comes
    # through Debian's multiarch, which must know that architecture first.
    local arch
    for package in "${missing[@]}"; do
        arch=${package##*:}
        [ "$arch" != "$package" ] || continue
        dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
    done
    local apt=(apt-get -o DPkg::Lock::Timeout=600)
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" update -qq
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}
