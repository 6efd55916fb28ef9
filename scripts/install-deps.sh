#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, test and demo the project.
set -euo pipefail
pkgs=(build-essential cmake pkg-config zlib1g-dev libisal-dev qt6-base-dev libgtest-dev libgmock-dev
      libbenchmark-dev python3 zip unzip 7zip libarchive-tools xvfb xauth x11-apps clang
      clang-format libclang-rt-14-dev fonts-liberation
      # The Windows build: MinGW-w64 with POSIX threads, its zlib, GoogleTest
      # sources to build with it, Wine to run the programs, and the Russian
      # locale under which Wine's OEM and ANSI code pages are 866 and 1251.
      g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64 locales)
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
  $SUDO sed -i 's/^# *\(ru_RU\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ru_RU\.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen
fi
