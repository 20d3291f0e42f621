#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, when any is missing.
# Runs apt-get as root, or through sudo for a normal user.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools qt6-serialport-dev
          libqcustomplot-dev libsodium-dev libgtest-dev libgmock-dev libbenchmark-dev libgl-dev libx11-dev
          xvfb xauth xdotool
          libmosquitto-dev mosquitto mosquitto-clients openssl libsystemd-dev systemd
          lintian desktop-file-utils appstream dpkg-dev fakeroot file python3 help2man strace)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "Missing packages (${missing[*]}) and neither root nor sudo is available." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q || true
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
