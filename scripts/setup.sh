#!/usr/bin/env bash
# Installs what building and testing Sorvane needs on Debian 12, when missing.
#
#   scripts/setup.sh [--no-prompt] [PACKAGE...]
#
# With PACKAGEs, installs those (when missing) instead of the build's list;
# the Windows stage gives its own. --no-prompt: sudo must not ask for a
# password (it fails instead, and so does this script).
set -euo pipefail

prompt=1
if [ "${1:-}" = --no-prompt ]; then
  prompt=0
  shift
fi

packages=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth imagemagick python3 python3-pil
  qt6-qpa-plugins
  libgettextpo-dev gettext translate-toolkit
  acl scdoc dpkg-dev file lintian appstream desktop-file-utils man-db xdg-utils libfile-mimeinfo-perl
)
[ $# -gt 0 ] && packages=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
    [ "$prompt" = 0 ] && sudo=(sudo -n)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
