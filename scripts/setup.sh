#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing brimsolet need, when any is
# missing. Uses apt-get as root, sudo otherwise. Safe to run again: it installs nothing twice.
set -euo pipefail

packages=(
    build-essential cmake pkg-config clang-format clang-tidy
    libssl-dev libgtk-3-dev libgtkmm-3.0-dev libzxcvbn-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth openbox dbus dbus-x11 at-spi2-core
    python3 python3-gi python3-pyatspi gir1.2-gtk-3.0 xdotool x11-utils
    python3-cryptography openssl wmctrl imagemagick
    dpkg-dev file lintian desktop-file-utils appstream shared-mime-info hicolor-icon-theme
    xdg-utils libfile-mimeinfo-perl libgtk-3-bin man-db strace
    orca pcmanfm libfm-modules python3-nautilus
    gettext locales
)

# Without their recommended packages: a headless compositor for the Wayland test needs none of
# the video drivers and codecs that weston recommends.
bare_packages=(weston)

# missing PACKAGE...: prints those not installed.
missing() {
    local p status
    for p in "$@"; do
        status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
        [[ "$status" == "install ok installed" ]] || echo "$p"
    done
}
mapfile -t missing_packages < <(missing "${packages[@]}")
mapfile -t missing_bare < <(missing "${bare_packages[@]}")

if [[ $(id -u) -eq 0 ]]; then
    sudo=()
else
    sudo=(sudo)
fi

# The locales the translation tests run under, generated when missing: German, Arabic, and an
# English one, under which the programs' English must stay byte for byte as under C.
locales=(de_DE.UTF-8 ar_EG.UTF-8 en_US.UTF-8)
generate_locales() {
    local l wanted=()
    for l in "${locales[@]}"; do
        locale -a 2>/dev/null | grep -qix "${l%.UTF-8}.utf8" || wanted+=("$l")
    done
    ((${#wanted[@]} == 0)) && return 0
    echo "Generating the locales: ${wanted[*]}"
    for l in "${wanted[@]}"; do
        "${sudo[@]}" sed -i "s/^# *\(${l} UTF-8\)/\1/" /etc/locale.gen
        grep -qx "${l} UTF-8" /etc/locale.gen || echo "${l} UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    done
    "${sudo[@]}" locale-gen >/dev/null
}

if ((${#missing_packages[@]} + ${#missing_bare[@]} == 0)); then
    generate_locales
    exit 0
fi

echo "Installing: ${missing_packages[*]} ${missing_bare[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
if ((${#missing_packages[@]} > 0)); then
    "${sudo[@]}" apt-get install -y -qq "${missing_packages[@]}"
fi
if ((${#missing_bare[@]} > 0)); then
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing_bare[@]}"
fi
generate_locales
