#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine (packages, build) and runs
# the updater on its built-in demo: with a display the window opens; without
# one it runs under Xvfb, presses "Обновить", saves screenshots and prints
# their paths and what was extracted.
#
#   scripts/demo.sh --windows   the same with dvk-updater.exe (the Windows
#                               program, cross-built into build-win/) under Wine
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
if [ "${1:-}" = "--windows" ]; then
  if [ ! -f build-win/CMakeCache.txt ]; then
    launcher=()
    if command -v ccache >/dev/null; then
      launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
  fi
  cmake --build build-win -j"$(nproc)" --target dvk-updater
  WINDOWS=1 BUILD_DIR=$PWD/build-win app/demo/run-demo.sh
  exit
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
BUILD_DIR=$PWD/build app/demo/run-demo.sh
