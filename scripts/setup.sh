#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing brimsolet need, when any is
# missing. Uses apt-get as root, sudo otherwise. Safe to run again: it installs nothing twice.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    libssl-dev libgtk-3-dev libgtkmm-3.0-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth openbox dbus dbus-x11 at-spi2-core
    python3 python3-gi python3-pyatspi gir1.2-gtk-3.0 xdotool x11-utils
    python3-cryptography openssl wmctrl
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

echo "Installing: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
    sudo=()
else
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq "${missing[@]}"
